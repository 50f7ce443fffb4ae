#pragma once
// HTTP header lists as requests carry them and responses deliver them: in order, repeated names kept, names
// compared without regard to ASCII case. Values are the bytes as sent (not necessarily UTF-8).

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vpn_core {

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

class HttpHeaders {
 public:
  using const_iterator = std::vector<HttpHeader>::const_iterator;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<HttpHeader> headers) : headers_(headers) {}
  explicit HttpHeaders(std::vector<HttpHeader> headers) : headers_(std::move(headers)) {}

  // Appends a value; earlier values of the same name stay.
  void add(std::string name, std::string value);

  // The first value of the name, if any.
  std::optional<std::string_view> find(std::string_view name) const;
  std::vector<std::string_view> find_all(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

  std::size_t size() const { return headers_.size(); }
  bool empty() const { return headers_.empty(); }
  const_iterator begin() const { return headers_.begin(); }
  const_iterator end() const { return headers_.end(); }
  void clear() { headers_.clear(); }

  bool operator==(const HttpHeaders&) const = default;

 private:
  std::vector<HttpHeader> headers_;
};

// A header name is a non-empty token (letters, digits and !#$%&'*+-.^_`|~).
bool is_valid_header_name(std::string_view name);
// A header value holds no control characters other than horizontal tab (so no line break and no NUL).
bool is_valid_header_value(std::string_view value);

}  // namespace vpn_core
