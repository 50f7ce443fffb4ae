/*
 * Turns a CoreError into text in two forms: a Russian sentence for the user and a compact form for
 * developers. Both visit the same variant with one handler per kind, so the two lists have to grow
 * together when a kind is added. Outside text inside an error is handled differently in each: the
 * sentence is repaired as a whole once it is built, while the developer form quotes and escapes
 * each string field.
 */
#include "core/base/core_error.h"

#include <fmt/format.h>

#include "core/base/text.h"

namespace vpn_core {
namespace {

// Merges a set of lambdas into one visitor by inheriting from each and exposing all their call
// operators. Overload resolution then picks the handler by the kind's type. There is no catch-all
// handler, so a kind added to the variant without one here fails to compile instead of producing
// an empty text.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

// Parts of a message can come from outside input (a link's scheme, a core's output line): the text the user reads
// is always valid UTF-8.
std::string CoreError::message() const {
  using namespace errors;
  // The repair wraps the result of the visit, so it covers every field of every kind and a new
  // handler needs no repair of its own. UnusableProfile and Platform pass their text on with
  // nothing around it, so whoever creates them must supply a complete sentence for the user.
  return to_valid_utf8(std::visit(
      Overloaded{
          [](const BinaryNotFound& e) {
            return fmt::format("не найден исполняемый файл «{}» по пути {} — установите ядро в настройках", e.name,
                               e.path.string());
          },
          [](const ProfileParse& e) { return fmt::format("не удалось разобрать ссылку на сервер: {}", e.text); },
          [](const UnsupportedProtocol& e) { return fmt::format("протокол «{}» пока не поддерживается", e.text); },
          [](const UnsupportedTransport& e) { return fmt::format("транспорт «{}» не поддерживается", e.text); },
          [](const UnusableProfile& e) { return e.text; },
          [](const ProfileNotFound&) { return std::string("сервер не найден — возможно, он был удалён"); },
          [](const NoProfileSelected&) { return std::string("сервер не выбран"); },
          [](const NoServerResponded&) {
            // std::visit needs the same return type from every handler, so fixed texts are built
            // as std::string to match what fmt::format returns.
            return std::string(
                "автовыбор: ни один сервер не ответил — проверьте доступ в интернет или обновите подписку");
          },
          [](const SubscriptionNotFound&) { return std::string("подписка не найдена — возможно, она была удалена"); },
          [](const Subscription& e) { return fmt::format("подписка: {}", e.text); },
          [](const AlreadyConnected&) { return std::string("соединение уже установлено, сначала отключитесь"); },
          [](const NotConnected&) { return std::string("соединение не установлено"); },
          [](const ElevationRequired&) {
            return std::string(
                "для режима TUN нужны права администратора: перезапустите Orvane от имени администратора или "
                "выберите режим «Прокси»");
          },
          [](const PortBusy& e) {
            return fmt::format(
                "порт {} уже занят другой программой (часто это другой VPN-клиент — Happ, v2rayN) — закройте её или "
                "смените порт в настройках",
                e.port);
          },
          [](const PortTaken& e) {
            const std::string_view what = port_use_word(e.use);
            if (!e.chosen) {
              return fmt::format(
                  "порт {} из настроек (127.0.0.1:{}) занят другой программой — ядро «{}» не смогло его открыть; "
                  "закройте её или смените порт в настройках",
                  what, e.port, e.core);
            }
            // The user never set this port, so the sentence gives no advice about settings and
            // reports the failed second attempt instead. Set chosen only after that retry has been
            // made, or the text is untrue.
            return fmt::format(
                "порт {} 127.0.0.1:{}, выбранный Orvane, занят другой программой — ядро «{}» не смогло его открыть, "
                "и повторная попытка с новым портом тоже не удалась",
                what, e.port, e.core);
          },
          [](const Resolve& e) {
            return fmt::format("не удалось определить IP-адрес сервера «{}»: {}", e.host, e.details);
          },
          [](const ProcessDied& e) { return fmt::format("процесс «{}» неожиданно завершился: {}", e.name, e.details); },
          [](const Network& e) { return fmt::format("ошибка сети: {}", e.text); },
          [](const Download& e) { return fmt::format("загрузка ядра: {}", e.text); },
          [](const ChecksumMismatch& e) {
            // The sentence tells the user that the installation was cancelled, so this kind fits
            // only where the file has not been installed.
            return fmt::format("контрольная сумма «{}» не совпала — файл повреждён или подменён, установка отменена",
                               e.file);
          },
          [](const InvalidSettings& e) { return fmt::format(kInvalidSettingsText, e.text); },
          [](const Platform& e) { return e.text; },
          [](const Io& e) { return fmt::format("ошибка файловой системы ({}): {}", e.context, e.source.text()); },
          [](const errors::Json& e) { return fmt::format("ошибка JSON: {}", e.error.text()); },
      },
      value_));
}

// Kinds with one text field print as Name("text"), kinds with named fields as Name { field: value
// }, and kinds without data as the bare name.
std::string CoreError::diagnostic() const {
  using namespace errors;
  return std::visit(
      Overloaded{
          [](const BinaryNotFound& e) {
            // Doubled braces print as single ones, and {:?} puts a string in quotes with its
            // control characters escaped, so a line break inside a field does not split the
            // diagnostic over several lines.
            return fmt::format("BinaryNotFound {{ name: {:?}, path: {:?} }}", e.name, e.path.string());
          },
          [](const ProfileParse& e) { return fmt::format("ProfileParse({:?})", e.text); },
          [](const UnsupportedProtocol& e) { return fmt::format("UnsupportedProtocol({:?})", e.text); },
          [](const UnsupportedTransport& e) { return fmt::format("UnsupportedTransport({:?})", e.text); },
          [](const UnusableProfile& e) { return fmt::format("UnusableProfile({:?})", e.text); },
          [](const ProfileNotFound&) { return std::string("ProfileNotFound"); },
          [](const NoProfileSelected&) { return std::string("NoProfileSelected"); },
          [](const NoServerResponded&) { return std::string("NoServerResponded"); },
          [](const SubscriptionNotFound&) { return std::string("SubscriptionNotFound"); },
          [](const Subscription& e) { return fmt::format("Subscription({:?})", e.text); },
          [](const AlreadyConnected&) { return std::string("AlreadyConnected"); },
          [](const NotConnected&) { return std::string("NotConnected"); },
          [](const ElevationRequired&) { return std::string("ElevationRequired"); },
          [](const PortBusy& e) { return fmt::format("PortBusy {{ port: {} }}", e.port); },
          [](const PortTaken& e) {
            // Indexed by the numeric value of Use, so the order must match the enum: Http is 1 and
            // picks "Http". A new Use needs its name here as well, or the index runs past the end
            // of the array.
            constexpr std::string_view kUses[] = {"Socks", "Http", "Statistics"};
            return fmt::format("PortTaken {{ core: {:?}, port: {}, use: {}, chosen: {} }}", e.core, e.port,
                               kUses[static_cast<int>(e.use)], e.chosen);
          },
          [](const Resolve& e) { return fmt::format("Resolve {{ host: {:?}, details: {:?} }}", e.host, e.details); },
          [](const ProcessDied& e) {
            return fmt::format("ProcessDied {{ name: {:?}, details: {:?} }}", e.name, e.details);
          },
          [](const Network& e) { return fmt::format("Network({:?})", e.text); },
          [](const Download& e) { return fmt::format("Download({:?})", e.text); },
          [](const ChecksumMismatch& e) { return fmt::format("ChecksumMismatch {{ file: {:?} }}", e.file); },
          [](const InvalidSettings& e) { return fmt::format("InvalidSettings({:?})", e.text); },
          [](const Platform& e) { return fmt::format("Platform({:?})", e.text); },
          [](const Io& e) { return fmt::format("Io {{ context: {:?}, source: {:?} }}", e.context, e.source.text()); },
          [](const errors::Json& e) { return fmt::format("Json({:?})", e.error.text()); },
      },
      value_);
}

// The returned views point at string literals, so callers may keep them for as long as they like.
std::string_view port_use_word(errors::PortTaken::Use use) {
  switch (use) {
    case errors::PortTaken::Use::Socks:
      return "SOCKS";
    case errors::PortTaken::Use::Http:
      return "HTTP";
    case errors::PortTaken::Use::Statistics:
      return "статистики";
  }
  // Reached only by a value that matches no enumerator; it gives the function a result on that
  // path too.
  return "статистики";
}

// The Io value becomes a CoreError through the implicit constructor template. Both arguments are
// taken by value and moved on, so a caller passing temporaries pays for no extra copy of the
// context.
CoreError io_error(std::string context, IoError source) { return errors::Io{std::move(context), std::move(source)}; }

}  // namespace vpn_core
