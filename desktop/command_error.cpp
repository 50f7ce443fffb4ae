#include "desktop/command_error.h"

namespace orvane {

std::string CommandError::message() const {
  struct Visitor {
    std::string operator()(const command_errors::Busy&) const {
      return "дождитесь завершения подключения или обновления приложения";
    }
    std::string operator()(const vpn_core::CoreError& error) const { return error.message(); }
    std::string operator()(const command_errors::Shell& error) const { return "ошибка приложения: " + error.text; }
    std::string operator()(const command_errors::AutostartAfterSave& error) const {
      return "настройки сохранены, но автозапуск изменить не удалось: " + error.text;
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace orvane
