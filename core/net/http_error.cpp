#include "core/net/http_error.h"

#include <fmt/format.h>

namespace vpn_core {

namespace {

std::string sentence_for(const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::TimedOut:
      return "сервер не ответил вовремя";
    case HttpError::Kind::Connect:
      return "не удалось установить соединение";
    case HttpError::Kind::Body:
    case HttpError::Kind::BodyTooLarge:
      return "ответ сервера оборвался";
    case HttpError::Kind::Redirect:
      return "слишком много перенаправлений";
    case HttpError::Kind::Status:
      return fmt::format("сервер ответил кодом {}", error.status);
    case HttpError::Kind::Builder:
    case HttpError::Kind::Cancelled:
    case HttpError::Kind::Request:
      break;
  }
  return "запрос не удался";
}

}  // namespace

CoreError describe_http_error(const HttpError& error) {
  std::string text = sentence_for(error);
  const std::string cause = error.innermost_cause();
  if (!cause.empty() && cause.find("://") == std::string::npos) text = fmt::format("{} ({})", text, cause);
  return errors::Network{std::move(text)};
}

}  // namespace vpn_core
