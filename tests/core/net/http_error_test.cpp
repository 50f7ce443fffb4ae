#include "core/net/http_error.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(DescribeHttpError, ChoosesTheSentenceByKindAndAppendsTheInnermostCause) {
  struct Case {
    HttpError::Kind kind;
    std::vector<std::string> causes;
    int status;
    std::string expected;
  };
  using Kind = HttpError::Kind;
  const std::vector<Case> cases = {
      {Kind::TimedOut,
       {"Timeout was reached", "Operation timed out after 2000 milliseconds"},
       0,
       "сервер не ответил вовремя (Operation timed out after 2000 milliseconds)"},
      {Kind::TimedOut, {}, 0, "сервер не ответил вовремя"},
      {Kind::Connect,
       {"Couldn't connect to server", "Connection refused (os error 111)"},
       0,
       "не удалось установить соединение (Connection refused (os error 111))"},
      {Kind::Body, {"Transferred a partial file"}, 200, "ответ сервера оборвался (Transferred a partial file)"},
      {Kind::BodyTooLarge,
       {"Failed writing received data", "response body exceeds 10 bytes"},
       200,
       "ответ сервера оборвался (response body exceeds 10 bytes)"},
      {Kind::Redirect,
       {"Number of redirects hit maximum amount"},
       302,
       "слишком много перенаправлений (Number of redirects hit maximum amount)"},
      {Kind::Status, {}, 404, "сервер ответил кодом 404"},
      {Kind::Builder, {"invalid HTTP header value"}, 0, "запрос не удался (invalid HTTP header value)"},
      {Kind::Request, {"Empty reply from server"}, 0, "запрос не удался (Empty reply from server)"},
      {Kind::Cancelled, {"Callback aborted"}, 0, "запрос не удался (Callback aborted)"},
      // A cause that shows an address is left out; only the innermost cause counts.
      {Kind::Connect, {"outer", "failed for https://panel.example/sub/SECRET"}, 0, "не удалось установить соединение"},
      {Kind::Connect, {"outer http://x", "inner"}, 0, "не удалось установить соединение (inner)"},
  };
  for (const Case& c : cases) {
    HttpError error;
    error.kind = c.kind;
    error.causes = c.causes;
    error.status = c.status;
    const CoreError described = describe_http_error(error);
    ASSERT_TRUE(described.is<errors::Network>());
    EXPECT_EQ(described.get_if<errors::Network>()->text, c.expected);
  }
}

}  // namespace
}  // namespace vpn_core
