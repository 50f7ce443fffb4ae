#include "core/connection/core_output.h"

#include <fmt/format.h>

#include <array>

#include "core/base/char_prefix.h"
#include "core/base/text.h"
#include "core/base/unicode_case.h"

namespace vpn_core {
namespace {

constexpr std::array<std::string_view, 8> kRoutinePhrases = {
    "connection upload closed",
    "connection download closed",
    "forcibly closed by the remote host",
    "aborted by the software in your host machine",
    "use of closed network connection",
    "connection reset by peer",
    "context canceled",
    "broken pipe",
};

// How a failed bind reads when another socket holds the address: Linux, Windows in English and in Russian.
constexpr std::array<std::string_view, 3> kAddressInUsePhrases = {
    "address already in use",
    "only one usage of each socket address",
    "обычно разрешается только одно использование",
};

struct HintGroup {
  std::vector<std::string_view> phrases;
  std::string_view hint;
};

const std::vector<HintGroup>& hint_groups() {
  static const std::vector<HintGroup> groups = {
      {{"access is denied", "отказано в доступе"},
       "нет прав на создание сетевого адаптера — запустите Orvane от имени администратора"},
      {{kAddressInUsePhrases.begin(), kAddressInUsePhrases.end()}, "порт уже занят другой программой"},
      {{"geoip.dat", "geosite.dat"}, "не найдены файлы geoip.dat/geosite.dat"},
      {{"unknown field"}, "эта версия ядра не понимает конфиг — обновите ядро в настройках"},
      {{"has been removed"}, "профиль использует возможность, удалённую из новой версии Xray"},
  };
  return groups;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Leading Unicode white space of valid UTF-8 text.
std::string_view trim_start(std::string_view text) {
  std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return trimmed;
  std::size_t offset = static_cast<std::size_t>(trimmed.data() - text.data());
  return text.substr(offset);
}

std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// First pass of the explanation: a line saying outright that the core could not start or panicked.
bool is_fatal_line(std::string_view line) {
  std::string head = ascii_upper(trim_start(line));
  return head.starts_with("FATAL") || head.starts_with("PANIC") || line.starts_with("panic:") ||
         contains(line, "Failed to start");
}

// Second pass: any error line, leaving out the per-connection noise of a running core.
bool is_error_line(std::string_view line) {
  if (contains(line, "connection: ") || contains(line, "open connection to")) return false;
  return classify_core_line(line) == LogLevel::Error || contains(line, "Failed") || contains(line, "failed");
}

// The port of Go's "listen tcp 127.0.0.1:10808: " (any network word, an IPv6 address in brackets).
std::optional<std::uint16_t> listened_port(std::string_view line) {
  for (std::size_t at = line.rfind("listen "); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : line.rfind("listen ", at - 1)) {
    std::string_view rest = line.substr(at + 7);
    const std::size_t network_end = rest.find(' ');
    if (network_end == std::string_view::npos || (!rest.starts_with("tcp") && !rest.starts_with("udp"))) continue;
    rest.remove_prefix(network_end + 1);
    const std::size_t address_end = rest.find(": ");
    if (address_end == std::string_view::npos) continue;
    const std::string_view address = rest.substr(0, address_end);
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) continue;
    unsigned port = 0;
    bool number = true;
    for (char c : digits) {
      number = number && is_ascii_digit(c);
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (number && port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

}  // namespace

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\x1b') {
      out.push_back(text[index]);
      continue;
    }
    if (index + 1 < text.size() && text[index + 1] == '[') {
      std::size_t final = index + 2;
      while (final < text.size() && !(text[final] >= 0x40 && text[final] <= 0x7E)) ++final;
      index = final;  // the final character, or the end: dropped with the sequence
    }
  }
  return out;
}

std::optional<std::string> clean_core_line(std::string_view raw) {
  std::string valid = to_valid_utf8(raw);
  std::string stripped = strip_ansi_escapes(trim_end(valid));
  if (trim_whitespace(stripped).empty()) return std::nullopt;
  return stripped;
}

LogLevel classify_core_line(std::string_view line) {
  std::string head = ascii_upper(first_chars(trim_start(line), 8));
  std::string lower = ascii_lower(line);
  for (std::string_view phrase : kRoutinePhrases) {
    if (contains(lower, phrase)) return LogLevel::Debug;
  }
  if (contains(line, "[Error]") || contains(line, "Failed to start") || line.starts_with("panic:") ||
      (head.size() >= 5 && (head.starts_with("ERROR") || head.starts_with("FATAL") || head.starts_with("PANIC")))) {
    return LogLevel::Error;
  }
  if (contains(line, "[Warning]") || (head.size() >= 4 && head.starts_with("WARN"))) return LogLevel::Warning;
  if (contains(line, "[Debug]")) return LogLevel::Debug;
  if (head.size() < 5) return LogLevel::Info;
  if (head.starts_with("DEBUG") || head.starts_with("TRACE")) return LogLevel::Debug;
  return LogLevel::Info;
}

std::string shorten_core_line(std::string_view line) {
  std::string_view trimmed = trim_whitespace(line);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t separator = trimmed.find(" > ", start);
    pieces.push_back(trimmed.substr(start, separator == std::string_view::npos ? separator : separator - start));
    if (separator == std::string_view::npos) break;
    start = separator + 3;
  }
  std::string text;
  if (pieces.size() >= 3) {
    text = fmt::format("{} > {}", pieces[pieces.size() - 2], pieces.back());
  } else {
    text = std::string(trimmed);
  }
  std::string_view head = first_chars(text, kShortCoreLineChars);
  if (head.size() < text.size()) return std::string(head) + "…";
  return text;
}

LogLine make_core_log_line(std::string source, LogLevel level, std::string text) {
  return make_log_line(std::move(source), level, std::move(text));
}

void CoreOutputTail::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= kCoreTailLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> CoreOutputTail::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void CoreOutputTail::end_stream() {
  {
    std::lock_guard lock(mutex_);
    ++ended_streams_;
  }
  ended_.notify_all();
}

bool CoreOutputTail::wait_for_streams_ended(std::size_t streams, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [&] { return ended_streams_ >= streams; });
}

std::optional<std::uint16_t> port_in_use(const std::vector<std::string>& tail) {
  for (auto line = tail.rbegin(); line != tail.rend(); ++line) {
    const std::string lower = unicode_lower(*line);
    bool in_use = false;
    for (std::string_view phrase : kAddressInUsePhrases) in_use = in_use || contains(lower, phrase);
    if (!in_use) continue;
    if (auto port = listened_port(*line)) return port;
  }
  return std::nullopt;
}

std::string explain_core_failure(std::optional<int> exit_code, const std::vector<std::string>& tail) {
  const std::string* selected = nullptr;
  for (auto line = tail.rbegin(); line != tail.rend() && !selected; ++line) {
    if (is_fatal_line(*line)) selected = &*line;
  }
  for (auto line = tail.rbegin(); line != tail.rend() && !selected; ++line) {
    if (is_error_line(*line)) selected = &*line;
  }
  std::optional<std::string> hinted;
  if (selected) {
    std::string lower = unicode_lower(*selected);
    std::string short_line = shorten_core_line(*selected);
    hinted = short_line;
    for (const HintGroup& group : hint_groups()) {
      bool matched = false;
      for (std::string_view phrase : group.phrases) matched = matched || contains(lower, phrase);
      if (matched) {
        hinted = fmt::format("{} ({})", group.hint, short_line);
        break;
      }
    }
  }
  if (exit_code && hinted) return fmt::format("код выхода {}: {}", *exit_code, *hinted);
  if (exit_code) return fmt::format("код выхода {}. Подробности — в журнале", *exit_code);
  if (hinted) return *hinted;
  return "подробности — в журнале";
}

}  // namespace vpn_core
