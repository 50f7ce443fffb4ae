// The basic URL parser of the URL Standard for an absolute URL: no base URL and no state override, so the states and
// branches that only serve those are left out. Each state reads one byte at a time; every byte of a non-ASCII
// character is in every percent-encode set, so encoding byte by byte equals encoding code point by code point.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/base/text.h"
#include "core/base/url.h"
#include "core/base/url_host.h"

namespace vpn_core {
namespace {

constexpr int end_of_input = -1;

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  for (const std::string_view form : {"..", ".%2e", "%2e.", "%2e%2e"}) {
    if (equals_ignoring_ascii_case(segment, form)) return true;
  }
  return false;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere; the rest is made valid UTF-8.
std::string preprocess(std::string_view input) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string kept;
  kept.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return to_valid_utf8(kept);
}

class Parser {
 public:
  explicit Parser(std::string_view input) : input_(input) {}

  std::optional<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (pointer_ = 0;; ++pointer_) {
      const int c =
          pointer_ < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]) : end_of_input;
      if (!step(c)) return std::nullopt;
      if (pointer_ >= size) break;
    }
    if (!url_.has_opaque_path) {
      for (const std::string& segment : path_) url_.path += '/' + segment;
    }
    return std::move(url_);
  }

 private:
  bool step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::Scheme:
        return scheme(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::PathOrAuthority:
        return path_or_authority(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::File:
        return file(c);
      case State::FileSlash:
        return file_slash(c);
      case State::FileHost:
        return file_host(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::OpaquePath:
        return opaque_path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    return false;
  }

  std::string_view remaining() const { return input_.substr(static_cast<std::size_t>(pointer_) + 1); }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_authority(int c) const { return c == end_of_input || is_slash(c) || c == '?' || c == '#'; }

  bool scheme_start(int c) {
    // Without a base URL, input that does not start with a scheme is not a URL.
    if (!is_ascii_alpha(c)) return false;
    buffer_ += to_lower(c);
    state_ = State::Scheme;
    return true;
  }

  bool scheme(int c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += to_lower(c);
      return true;
    }
    if (c != ':') return false;
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = url_.is_special();
    if (url_.scheme == "file") {
      state_ = State::File;
    } else if (special_) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      state_ = State::OpaquePath;
    }
    return true;
  }

  bool special_authority_slashes(int c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      --pointer_;
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      --pointer_;
    }
    return true;
  }

  // Collects up to the last "@" as userinfo, then goes back to read the rest as the host.
  bool authority(int c) {
    if (c == '@') {
      std::string* target = password_token_seen_ ? &url_.password : &url_.username;
      if (at_sign_seen_) *target += "%40";
      at_sign_seen_ = true;
      for (const char byte : buffer_) {
        if (byte == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          target = &url_.password;
          continue;
        }
        append_percent_encoded(*target, byte, PercentEncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool set_host(std::string_view text) {
    auto parsed = parse_url_host(text, special_);
    if (!parsed) return false;
    url_.host = std::move(parsed->serialized);
    url_.host_kind = parsed->kind;
    buffer_.clear();
    return true;
  }

  bool host(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      state_ = State::Port;
      return set_host(buffer_);
    }
    if (ends_authority(c)) {
      --pointer_;
      if (special_ && buffer_.empty()) return false;
      state_ = State::PathStart;
      return set_host(buffer_);
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c);
    return true;
  }

  bool port(int c) {
    if (is_ascii_digit(c)) {
      // Saturates just past the largest port so that any run of digits stays cheap.
      port_value_ = std::min(port_value_ * 10 + static_cast<unsigned>(c - '0'), 65536u);
      port_digits_seen_ = true;
      return true;
    }
    if (!ends_authority(c)) return false;
    if (port_digits_seen_) {
      if (port_value_ > 65535) return false;
      const auto value = static_cast<std::uint16_t>(port_value_);
      if (value != default_port(url_.scheme)) url_.port = value;
    }
    state_ = State::PathStart;
    --pointer_;
    return true;
  }

  bool file(int c) {
    url_.host = "";
    url_.host_kind = HostKind::Empty;
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
    } else {
      state_ = State::Path;
      --pointer_;
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
    } else {
      state_ = State::Path;
      --pointer_;
    }
    return true;
  }

  bool file_host(int c) {
    if (c != end_of_input && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_ += static_cast<char>(c);
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the drive letter stays in the buffer to become the first path segment.
      state_ = State::Path;
      return true;
    }
    state_ = State::PathStart;
    if (buffer_.empty()) return true;
    if (!set_host(buffer_)) return false;
    if (url_.host == "localhost") {
      url_.host = "";
      url_.host_kind = HostKind::Empty;
    }
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      url_.query = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
    } else if (c != end_of_input) {
      state_ = State::Path;
      if (c != '/') --pointer_;
    }
    return true;
  }

  void shorten_path() {
    if (url_.scheme == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) return;
    if (!path_.empty()) path_.pop_back();
  }

  bool path(int c) {
    const bool slash = is_slash(c);
    if (c != end_of_input && !slash && c != '?' && c != '#') {
      append_percent_encoded(buffer_, static_cast<char>(c), PercentEncodeSet::Path);
      return true;
    }
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) path_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) path_.emplace_back();
    } else {
      if (url_.scheme == "file" && path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      path_.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
    }
    return true;
  }

  // Spaces stay as written, as Node 20 has it; later revisions of the standard encode one right before "?" or "#".
  bool opaque_path(int c) {
    if (c == '?') {
      url_.query = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
    } else if (c != end_of_input) {
      append_percent_encoded(url_.path, static_cast<char>(c), PercentEncodeSet::C0Control);
    }
    return true;
  }

  bool query(int c) {
    if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
    } else if (c != end_of_input) {
      append_percent_encoded(*url_.query, static_cast<char>(c),
                             special_ ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
    }
    return true;
  }

  bool fragment(int c) {
    if (c != end_of_input) append_percent_encoded(*url_.fragment, static_cast<char>(c), PercentEncodeSet::Fragment);
    return true;
  }

  std::string_view input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::SchemeStart;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
  unsigned port_value_ = 0;
  bool port_digits_seen_ = false;
  std::vector<std::string> path_;
  Url url_;
};

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
  const std::string text = preprocess(input);
  return Parser(text).run();
}

}  // namespace vpn_core
