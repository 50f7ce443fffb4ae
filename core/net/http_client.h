#pragma once
// The program's one HTTP(S) client. Every request carries the user agent "Orvane/<version>", is limited to 10 s
// for connecting and 30 s as a whole (a request may set its own whole limit), verifies TLS certificates, follows
// up to 10 redirects between http and https addresses, and keeps at most its size cap of the response body in
// memory. Without a proxy port the client connects directly and ignores the system's proxy settings and the
// proxy environment variables; with one, every request goes through the HTTP proxy "http://127.0.0.1:<port>".
//
// An HttpClient is immutable and may be used from several threads at once; each request has its own transfer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/net/http_error.h"
#include "core/net/http_headers.h"

namespace vpn_core {

inline constexpr std::string_view kUserAgent = "Orvane/" ORVANE_VERSION;
inline constexpr std::chrono::milliseconds kHttpConnectLimit = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kHttpRequestLimit = std::chrono::seconds(30);
inline constexpr std::size_t kHttpDefaultBodyCap = 64 * 1024 * 1024;
inline constexpr long kHttpMaxRedirects = 10;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;  // sent when not empty
  // Replaces the client's whole-request limit for this request.
  std::optional<std::chrono::milliseconds> time_limit;
  // The most body bytes the response may have; more fails the request with BodyTooLarge before they are kept.
  std::size_t body_cap = kHttpDefaultBodyCap;
  // Called as body bytes arrive with the count so far and the announced length, when known.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  // Receives the body of a successful (2xx) final response piece by piece instead of keeping it: the response's
  // body stays empty, and the body of any other status is dropped. `body_cap` still bounds what arrives.
  // Returning false ends the transfer with Body.
  std::function<bool(std::string_view piece)> on_body;
  // Ends the transfer as soon as the final response's head has arrived: the body is neither read nor kept.
  bool head_only = false;
  // A stop request aborts the transfer with Cancelled.
  std::stop_token stop;
};

// A GET of the URL. The URL is checked when the request is sent.
HttpRequest http_get(std::string url);
// Adds one header value beside any existing ones of that name. Names and values are checked when the request is
// sent: an invalid one fails it with Builder and nothing goes out.
HttpRequest with_header(HttpRequest request, std::string name, std::string value);

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final response, after redirects
  std::string body;

  bool is_success() const { return status >= 200 && status < 300; }
};

// The response when its status is 2xx; otherwise an HttpError of kind Status carrying the code and headers.
std::expected<HttpResponse, HttpError> error_for_status(HttpResponse response);

struct HttpClientOptions {
  std::optional<std::uint16_t> proxy_port;
  std::chrono::milliseconds connect_limit = kHttpConnectLimit;
  std::chrono::milliseconds request_limit = kHttpRequestLimit;
  // Trusts only the certificate authorities of this PEM file instead of the system's (tests only).
  std::optional<std::filesystem::path> ca_file;
};

class HttpClient {
 public:
  const HttpClientOptions& options() const { return options_; }

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

 private:
  friend Result<HttpClient> build_http_client(HttpClientOptions options);
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  HttpClientOptions options_;
};

// Failure: Network "не удалось создать HTTP-клиент ({})" with the HTTP library's own text.
Result<HttpClient> build_http_client(std::optional<std::uint16_t> proxy_port);
Result<HttpClient> build_http_client(HttpClientOptions options);

}  // namespace vpn_core
