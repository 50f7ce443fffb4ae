/*
 * Runs one HTTP request per send() through libcurl and blocks until it has ended. send() checks
 * the request, configures a fresh handle and lets curl feed the response to on_header_line and
 * on_body_bytes, which gather it in a Transfer on send()'s stack. The callbacks can only tell curl
 * to stop, so they leave the reason in Transfer's flags, and kind_of and causes_of combine these
 * with curl's code into an HttpError. An HTTP error status is still a response for send();
 * error_for_status turns it into an error. Clients come from build_http_client, which initialises
 * curl first.
 */
#include "core/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/base/io_error.h"
#include "core/base/log.h"

namespace vpn_core {

namespace {

// A response head larger than this is refused: no honest server sends one, and it would be kept in memory.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
// Frees the whole chain, so the owner must hold the head of the list and nothing else may own a
// later node.
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;

CURLcode global_init() {
  // A function-local static runs the initialisation once, even if several threads arrive together,
  // and keeps its result, a failure included, for the rest of the process.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

HttpError failure(HttpError::Kind kind, std::vector<std::string> causes) {
  HttpError error;
  error.kind = kind;
  error.causes = std::move(causes);
  return error;
}

HttpError builder_error(std::string cause) { return failure(HttpError::Kind::Builder, {std::move(cause)}); }

std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text has to leave here: substr() throws when it is given npos as the start.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What one request's callbacks collect while curl runs it.
struct Transfer {
  // Both pointers are borrowed and must stay valid until curl_easy_perform() has returned.
  const HttpRequest* request = nullptr;
  CURL* easy = nullptr;
  int status = 0;  // of the response whose head is being read or was read last
  std::vector<HttpHeader> headers;
  std::size_t header_bytes = 0;
  bool head_complete = false;  // the final response's head has been read; what follows is its body
  // curl reports any refusal by a header or body callback as CURLE_WRITE_ERROR; this flag and the
  // next two tell the causes apart afterwards.
  bool headers_too_large = false;
  bool body_too_large = false;
  bool stopped_after_head = false;
  // Stays empty if the request has its own receiver.
  std::string body;
  std::uint64_t streamed = 0;  // body bytes that arrived for the request's own receiver
};

// Each response of a redirect chain (and any 1xx interim answer) starts with its status line; only the last
// response's headers are kept.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // curl does not end the line with a NUL, so the length must bound every access.
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // A new status line discards what the previous response left, the byte count included, so the
  // size limit applies to each head separately.
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();
    transfer.header_bytes = 0;
    transfer.head_complete = false;
    const auto space = line.find(' ');
    transfer.status = 0;
    if (space != std::string_view::npos) {
      // "HTTP/1.1 301 Moved" gives 301. At most three characters are read, so the number cannot
      // overflow, and the first non-digit ends it.
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') break;
        transfer.status = transfer.status * 10 + (c - '0');
      }
    }
  }
  transfer.header_bytes += length;
  // Counts raw bytes with their line ends. Exactly 262144 bytes still pass; one more stops the
  // transfer.
  if (transfer.header_bytes > kMaxHeaderBytes) {
    transfer.headers_too_large = true;
    return 0;
  }
  // The status line had to be counted towards the limit first, but it must not reach the header
  // parsing below.
  if (line.starts_with("HTTP/")) return length;
  if (line.empty()) {
    // The blank line ends a head, yet a 1xx answer is only interim: after 100 this stays false,
    // after 200 it turns true.
    transfer.head_complete = transfer.status >= 200;
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation of the previous value
    if (!transfer.headers.empty()) transfer.headers.back().value += " " + std::string(trim_spaces(line));
    return length;
  }
  // Only the first colon separates, so a value may contain more of them, as a URL does. Repeated
  // names become separate entries in order of arrival.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;  // not a header line; ignored
  transfer.headers.push_back({std::string(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1)))});
  return length;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The first body bytes end a head-only request by a deliberate failure, which send() recognises
  // by the flag and turns into a normal response. Without a body this is never reached and curl
  // finishes by itself.
  if (transfer.request->head_only) {
    transfer.stopped_after_head = true;
    return 0;
  }
  const std::size_t cap = transfer.request->body_cap;
  std::string& body = transfer.body;
  // A streamed body is not stored, so its size must come from the separate counter.
  const std::uint64_t held = transfer.request->on_body ? transfer.streamed : body.size();
  // Written as a subtraction so that no sum can overflow. It cannot go below zero, as every
  // accepted chunk passed this same test: with a cap of 100 and 90 held, 10 bytes pass and 11 are
  // refused.
  if (length > cap - held) {
    transfer.body_too_large = true;
    return 0;  // anything but `length` makes curl fail the transfer with CURLE_WRITE_ERROR
  }

  // Remains -1 when the server gave no length; progress is then reported without a total.
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const auto report_progress = [&](std::uint64_t received) {
    if (!transfer.request->on_progress) return;
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    transfer.request->on_progress(received, total);
  };

  if (transfer.request->on_body) {
    transfer.streamed += length;
    // The body of a non-2xx answer is withheld from the receiver but consumed, so the transfer can
    // end normally and the caller sees the status. It still counts towards the cap.
    if (transfer.status < 200 || transfer.status >= 300) return length;
    // A receiver returning false stops the transfer with no flag set, so kind_of reports it as
    // Body.
    if (!transfer.request->on_body(std::string_view(data, length))) return 0;
    report_progress(transfer.streamed);
    return length;
  }
  const std::size_t needed = body.size() + length;
  if (needed > body.capacity()) {
    // Grow by doubling, or to the announced length at once when it fits, but never past the cap. A fresh string
    // gets exactly the capacity asked for; reserve() on a used one may round it up to twice the old capacity.
    std::size_t target = std::max(needed, body.capacity() * 2);
    // An announced 500000 bytes under a cap of 1000000 are reserved at the first chunk. The
    // maximum with `needed` covers a body that outgrows its announcement.
    if (announced > 0 && static_cast<std::uint64_t>(announced) <= cap) {
      target = std::max(needed, static_cast<std::size_t>(announced));
    }
    std::string grown;
    // Limiting to the cap still leaves room for this chunk, because the test above guarantees
    // needed <= cap.
    grown.reserve(std::min(target, cap));
    grown.append(body);
    body.swap(grown);
  }
  body.append(data, length);
  report_progress(body.size());
  return length;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  // curl calls this repeatedly, also while no data flows, so a stop request is noticed on an idle
  // connection. A non-zero result aborts with CURLE_ABORTED_BY_CALLBACK, which kind_of maps to
  // Cancelled.
  return transfer.request->stop.stop_requested() ? 1 : 0;
}

HttpError::Kind kind_of(CURLcode code, const Transfer& transfer) {
  // A proxy that refused to open the tunnel is a failed connection, whatever curl calls it.
  long tunnel_status = 0;
  // Stays 0 if no tunnel was attempted. A proxy answering 407 gives Connect, while a timeout keeps
  // its own kind even then.
  curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
  const bool tunnel_refused = tunnel_status != 0 && (tunnel_status < 200 || tunnel_status >= 300);
  if (tunnel_refused && code != CURLE_OPERATION_TIMEDOUT) return HttpError::Kind::Connect;

  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpError::Kind::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError::Kind::Redirect;
    // curl raises this itself when the announced length is above the cap; bodies without an
    // announced length are caught by on_body_bytes and arrive as a write error.
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::Kind::BodyTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpError::Kind::Cancelled;
    case CURLE_WRITE_ERROR:
      if (transfer.body_too_large) return HttpError::Kind::BodyTooLarge;
      // An oversized head stops before its closing blank line and so counts as Request; a stop
      // during the body counts as Body.
      return transfer.head_complete ? HttpError::Kind::Body : HttpError::Kind::Request;
    // These codes can occur at any stage, so head_complete decides whether the exchange or only
    // the body broke.
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
      return transfer.head_complete ? HttpError::Kind::Body : HttpError::Kind::Request;
    default:
      return HttpError::Kind::Request;
  }
}

// The cause texts of a failed transfer, outermost first. The innermost is the most specific text available that
// does not repeat the address: the operating system's error for a failed connection, else curl's detail message.
std::vector<std::string> causes_of(CURLcode code, const Transfer& transfer, const char* detail, std::string_view host) {
  std::vector<std::string> causes{curl_easy_strerror(code)};
  // The flags are examined first because curl's own text would only speak of a failed write.
  if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    causes.push_back(fmt::format("response body exceeds {} bytes", transfer.request->body_cap));
    return causes;
  }
  if (transfer.headers_too_large) {
    causes.push_back(fmt::format("response head exceeds {} bytes", kMaxHeaderBytes));
    return causes;
  }
  long os_error = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &os_error);
  if (code == CURLE_COULDNT_CONNECT && os_error != 0) {
    causes.push_back(
        IoError::from_error_code(std::error_code(static_cast<int>(os_error), std::system_category())).text());
    return causes;
  }
  const std::string_view detail_text(detail);
  // A detail such as "Could not resolve host: example.com" contains the host and is dropped,
  // leaving only curl's general text for the code.
  const bool names_host = !host.empty() && detail_text.find(host) != std::string_view::npos;
  if (!detail_text.empty() && !names_host && detail_text != causes.front()) causes.emplace_back(detail_text);
  return causes;
}

// curl_easy_setopt() is variadic and converts nothing, so each value must already have the type
// curl reads: long, curl_off_t or a pointer. That is why callers write 1L and explicit casts.
template <typename Option, typename Value>
void set(CURL* easy, Option option, Value value) {
  curl_easy_setopt(easy, option, value);
}

}  // namespace

HttpRequest http_get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest with_header(HttpRequest request, std::string name, std::string value) {
  request.headers.add(std::move(name), std::move(value));
  return request;
}

// The error keeps status and headers, while the body is dropped.
std::expected<HttpResponse, HttpError> error_for_status(HttpResponse response) {
  if (response.is_success()) return response;
  HttpError error = failure(HttpError::Kind::Status, {});
  error.status = response.status;
  error.headers = std::move(response.headers);
  return std::unexpected(std::move(error));
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  // Checked before curl sees anything, since it sends method and header lines as given. A method
  // follows the same token rule as a header name.
  if (!is_valid_header_name(request.method)) return std::unexpected(builder_error("invalid HTTP method"));
  for (const HttpHeader& header : request.headers) {
    if (!is_valid_header_name(header.name)) return std::unexpected(builder_error("invalid HTTP header name"));
    if (!is_valid_header_value(header.value)) return std::unexpected(builder_error("invalid HTTP header value"));
  }

  // Declared before the easy handle and therefore destroyed after it; the handle uses this parsed
  // URL instead of parsing the string again.
  const Url url(curl_url());
  if (!url) return std::unexpected(builder_error("out of memory"));
  if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); parsed != CURLUE_OK) {
    return std::unexpected(builder_error(curl_url_strerror(parsed)));
  }
  std::string host;
  {
    char* scheme = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    // Evaluated before curl_free(), because the views point into the string curl allocated.
    const bool web = scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
    curl_free(scheme);
    if (!web) return std::unexpected(builder_error("URL scheme is not http or https"));
    char* host_part = nullptr;
    // Needed only for causes_of, which keeps texts naming the host out of the error.
    if (curl_url_get(url.get(), CURLUPART_HOST, &host_part, 0) == CURLUE_OK && host_part) host = host_part;
    curl_free(host_part);
  }

  const Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(failure(HttpError::Kind::Request, {"out of memory"}));
  CURL* handle = easy.get();
  Transfer transfer;
  transfer.request = &request;
  transfer.easy = handle;
  // Zero-filled, so it reads as empty text if curl writes no detail.
  char detail[CURL_ERROR_SIZE] = {};

  HeaderList header_list;
  const auto append_header = [&](const std::string& line) {
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    // On a non-empty list curl returns the same head, so the old pointer is released first;
    // reset() alone would free the list just extended. On failure curl returns null and the
    // existing list stays owned.
    if (extended) {
      (void)header_list.release();
      header_list.reset(extended);
    }
    return extended != nullptr;
  };
  for (const HttpHeader& header : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value; "Name:" would remove it.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append_header(line)) return std::unexpected(builder_error("out of memory"));
  }
  // A bare "Expect:" removes the header curl may add by itself, so the body is sent without
  // waiting for a 100 answer.
  if (!request.body.empty() && !append_header("Expect:")) return std::unexpected(builder_error("out of memory"));

  set(handle, CURLOPT_CURLU, url.get());
  set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set(handle, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): a view of a string literal, so it ends in a NUL.
  set(handle, CURLOPT_USERAGENT, kUserAgent.data());
  set(handle, CURLOPT_NOSIGNAL, 1L);
  // curl reads a limit of 0 as "no limit"; the shortest limit here is 1 ms.
  const auto milliseconds = [](std::chrono::milliseconds limit) { return std::max<long>(1, limit.count()); };
  set(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options_.connect_limit));
  set(handle, CURLOPT_TIMEOUT_MS, milliseconds(request.time_limit.value_or(options_.request_limit)));
  set(handle, CURLOPT_ERRORBUFFER, detail);

  // An empty proxy string turns proxies off, including those the environment names; NOPROXY "" keeps the
  // environment's exception list from bypassing the given proxy.
  const std::string proxy =
      options_.proxy_port ? fmt::format("http://127.0.0.1:{}", *options_.proxy_port) : std::string();
  set(handle, CURLOPT_PROXY, proxy.c_str());
  set(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  set(handle, CURLOPT_NOPROXY, "");
  set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = options_.ca_file ? options_.ca_file->string() : std::string();
  // The CA directory is unset as well, so that it adds no certificates beside the given file.
  if (options_.ca_file) {
    set(handle, CURLOPT_CAINFO, ca_file.c_str());
    set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }

  if (request.method == "HEAD") {
    set(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    // An empty POST also needs these options, or curl would ask a read callback for the body. The
    // explicit size allows NUL bytes, and curl does not copy the data, so request.body must
    // outlive the transfer.
    if (request.method == "POST" || !request.body.empty()) {
      set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    }
    // Replaces only the method word: PUT with a body runs as a POST named PUT, and DELETE without
    // one as a GET named DELETE.
    if (request.method != "POST") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // curl keeps the pointer without copying the list, so header_list has to live until the transfer
  // is over.
  if (header_list) set(handle, CURLOPT_HTTPHEADER, header_list.get());

  set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_cap));
  set(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
  set(handle, CURLOPT_HEADERDATA, &transfer);
  set(handle, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  set(handle, CURLOPT_WRITEDATA, &transfer);
  if (request.stop.stop_possible()) {
    set(handle, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    set(handle, CURLOPT_XFERINFODATA, &transfer);
    set(handle, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = curl_easy_perform(handle);
  const bool ended_after_head = code == CURLE_WRITE_ERROR && transfer.stopped_after_head;
  if (code != CURLE_OK && !ended_after_head) {
    HttpError error = failure(kind_of(code, transfer), causes_of(code, transfer, detail, host));
    // Status 0 means no status line was read. Otherwise the error carries what did arrive, for
    // example 200 and its headers when the body broke off.
    if (transfer.status != 0) {
      error.status = transfer.status;
      error.headers = HttpHeaders(std::move(transfer.headers));
    }
    if (error.kind == HttpError::Kind::BodyTooLarge) error.body_cap = request.body_cap;
    return std::unexpected(std::move(error));
  }

  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{static_cast<int>(status), HttpHeaders(std::move(transfer.headers)), std::move(transfer.body)};
}

Result<HttpClient> build_http_client(std::optional<std::uint16_t> proxy_port) {
  HttpClientOptions options;
  options.proxy_port = proxy_port;
  return build_http_client(std::move(options));
}

Result<HttpClient> build_http_client(HttpClientOptions options) {
  const CURLcode init = global_init();
  // A throwaway handle that shows whether curl can work at all, so the failure appears here and
  // not at the first request; it is freed on return.
  const Easy probe(init == CURLE_OK ? curl_easy_init() : nullptr);
  if (!probe) {
    const std::string library_text = init != CURLE_OK ? curl_easy_strerror(init) : "curl_easy_init failed";
    log::target("vpn_core::http")->warn("HTTP-клиент не создан: {}", library_text);
    return std::unexpected(errors::Network{fmt::format("не удалось создать HTTP-клиент ({})", library_text)});
  }
  return HttpClient(std::move(options));
}

}  // namespace vpn_core
