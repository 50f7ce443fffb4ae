#pragma once
// HttpError: why an HTTP request failed, as the client reports it, and describe_http_error, which turns it into
// the short Russian sentence the user sees.

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/core_error.h"
#include "core/net/http_headers.h"

namespace vpn_core {

struct HttpError {
  enum class Kind {
    Builder,       // the request could not be made: bad URL, method or header; nothing was sent
    Connect,       // no connection: refused, unreachable, lookup failed, TLS refused, the proxy refused a tunnel
    TimedOut,      // the connect limit or the whole-request limit ran out
    Body,          // the response body broke off or could not be read
    BodyTooLarge,  // the response body passed the request's size cap (`body_cap` holds it)
    Redirect,      // too many redirects
    Status,        // made by error_for_status from a response that was not a success (`status` holds the code)
    Cancelled,     // the request's stop token was triggered
    Request,       // any other failure while sending the request or reading the response head
  };

  Kind kind = Kind::Request;
  // The causes from the outermost to the innermost (library and operating-system texts); may be empty.
  std::vector<std::string> causes;
  int status = 0;            // the response status when one arrived before the failure
  HttpHeaders headers;       // the response headers when they arrived before the failure
  std::size_t body_cap = 0;  // BodyTooLarge only

  // The innermost cause, or "" when there is none.
  std::string innermost_cause() const { return causes.empty() ? std::string() : causes.back(); }
};

// CoreError Network with a sentence chosen by the kind ("сервер не ответил вовремя", "не удалось установить
// соединение", "ответ сервера оборвался", "слишком много перенаправлений", "сервер ответил кодом {}",
// "запрос не удался"), followed by " (<innermost cause>)" unless the cause is missing or holds "://" (an
// address, which may carry a secret, is never shown).
CoreError describe_http_error(const HttpError& error);

}  // namespace vpn_core
