#include "core/base/core_error.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

struct MessageCase {
  CoreError error;
  CoreErrorKind kind;
  std::string message;
};

TEST(CoreError, EveryKindRendersItsMessage) {
  using namespace errors;
  const std::vector<MessageCase> cases = {
      {BinaryNotFound{"sing-box", "/data/bin/sing-box.exe"}, CoreErrorKind::BinaryNotFound,
       "не найден исполняемый файл «sing-box» по пути /data/bin/sing-box.exe — установите ядро в настройках"},
      {ProfileParse{"нет порта"}, CoreErrorKind::ProfileParse, "не удалось разобрать ссылку на сервер: нет порта"},
      {UnsupportedProtocol{"wireguard"}, CoreErrorKind::UnsupportedProtocol,
       "протокол «wireguard» пока не поддерживается"},
      {UnsupportedTransport{"kcp"}, CoreErrorKind::UnsupportedTransport, "транспорт «kcp» не поддерживается"},
      {UnusableProfile{"готовое предложение"}, CoreErrorKind::UnusableProfile, "готовое предложение"},
      {UnusableProfile{""}, CoreErrorKind::UnusableProfile, ""},
      {ProfileNotFound{}, CoreErrorKind::ProfileNotFound, "сервер не найден — возможно, он был удалён"},
      {NoProfileSelected{}, CoreErrorKind::NoProfileSelected, "сервер не выбран"},
      {NoServerResponded{}, CoreErrorKind::NoServerResponded,
       "автовыбор: ни один сервер не ответил — проверьте доступ в интернет или обновите подписку"},
      {SubscriptionNotFound{}, CoreErrorKind::SubscriptionNotFound, "подписка не найдена — возможно, она была удалена"},
      {Subscription{"сервер ответил 404"}, CoreErrorKind::Subscription, "подписка: сервер ответил 404"},
      {AlreadyConnected{}, CoreErrorKind::AlreadyConnected, "соединение уже установлено, сначала отключитесь"},
      {NotConnected{}, CoreErrorKind::NotConnected, "соединение не установлено"},
      {ElevationRequired{}, CoreErrorKind::ElevationRequired,
       "для режима TUN нужны права администратора: перезапустите Orvane от имени администратора или выберите "
       "режим «Прокси»"},
      {PortBusy{10808}, CoreErrorKind::PortBusy,
       "порт 10808 уже занят другой программой (часто это другой VPN-клиент — Happ, v2rayN) — закройте её или "
       "смените порт в настройках"},
      {PortTaken{"xray", 10808, PortTaken::Use::Socks, false}, CoreErrorKind::PortTaken,
       "порт SOCKS из настроек (127.0.0.1:10808) занят другой программой — ядро «xray» не смогло его открыть; "
       "закройте её или смените порт в настройках"},
      {PortTaken{"xray", 10809, PortTaken::Use::Http, false}, CoreErrorKind::PortTaken,
       "порт HTTP из настроек (127.0.0.1:10809) занят другой программой — ядро «xray» не смогло его открыть; "
       "закройте её или смените порт в настройках"},
      {PortTaken{"xray", 41234, PortTaken::Use::Statistics, true}, CoreErrorKind::PortTaken,
       "порт статистики 127.0.0.1:41234, выбранный Orvane, занят другой программой — ядро «xray» не смогло его "
       "открыть, и повторная попытка с новым портом тоже не удалась"},
      {PortTaken{"xray", 41235, PortTaken::Use::Socks, true}, CoreErrorKind::PortTaken,
       "порт SOCKS 127.0.0.1:41235, выбранный Orvane, занят другой программой — ядро «xray» не смогло его открыть, "
       "и повторная попытка с новым портом тоже не удалась"},
      {Resolve{"example.com", "DNS не ответил вовремя"}, CoreErrorKind::Resolve,
       "не удалось определить IP-адрес сервера «example.com»: DNS не ответил вовремя"},
      {ProcessDied{"xray", "код выхода 1"}, CoreErrorKind::ProcessDied,
       "процесс «xray» неожиданно завершился: код выхода 1"},
      {Network{"время ожидания истекло"}, CoreErrorKind::Network, "ошибка сети: время ожидания истекло"},
      {Download{"ядро уже загружается"}, CoreErrorKind::Download, "загрузка ядра: ядро уже загружается"},
      {ChecksumMismatch{"Xray-windows-64.zip"}, CoreErrorKind::ChecksumMismatch,
       "контрольная сумма «Xray-windows-64.zip» не совпала — файл повреждён или подменён, установка отменена"},
      {InvalidSettings{"порт должен быть от 1 до 65535"}, CoreErrorKind::InvalidSettings,
       "некорректные настройки: порт должен быть от 1 до 65535"},
      {Platform{"не удалось создать объект задания"}, CoreErrorKind::Platform, "не удалось создать объект задания"},
      {Platform{""}, CoreErrorKind::Platform, ""},
      {io_error("чтение /data/profiles.json",
                IoError::from_error_code(std::make_error_code(std::errc::permission_denied))),
       CoreErrorKind::Io, "ошибка файловой системы (чтение /data/profiles.json): Permission denied (os error 13)"},
      {io_error("поиск свободного порта", IoError::custom("нет свободного порта")), CoreErrorKind::Io,
       "ошибка файловой системы (поиск свободного порта): нет свободного порта"},
      {json_error(JsonError{"missing field `id`", std::nullopt}), CoreErrorKind::Json,
       "ошибка JSON: missing field `id`"},
      {json_error(JsonError{"expected value", JsonPosition{3, 7}}), CoreErrorKind::Json,
       "ошибка JSON: expected value at line 3 column 7"},
  };
  for (const auto& [error, kind, message] : cases) {
    EXPECT_EQ(error.kind(), kind) << message;
    EXPECT_EQ(error.message(), message);
  }
}

TEST(CoreError, KindsAreNumberedInDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(CoreError(errors::BinaryNotFound{}).kind()), 0);
  EXPECT_EQ(static_cast<int>(CoreError(errors::PortBusy{1}).kind()), 13);
  EXPECT_EQ(static_cast<int>(CoreError(errors::PortTaken{}).kind()), 14);
  EXPECT_EQ(static_cast<int>(CoreError(json_error({})).kind()), 23);
  EXPECT_EQ(std::variant_size_v<CoreError::Variant>, 24u);
}

TEST(CoreError, DiagnosticFormNamesKindAndFields) {
  EXPECT_EQ(CoreError(errors::PortBusy{10808}).diagnostic(), "PortBusy { port: 10808 }");
  EXPECT_EQ(CoreError(errors::Resolve{"a.b", "x"}).diagnostic(), "Resolve { host: \"a.b\", details: \"x\" }");
  EXPECT_EQ(CoreError(errors::PortTaken{"xray", 41234, errors::PortTaken::Use::Statistics, true}).diagnostic(),
            "PortTaken { core: \"xray\", port: 41234, use: Statistics, chosen: true }");
  EXPECT_EQ(CoreError(errors::NotConnected{}).diagnostic(), "NotConnected");
  EXPECT_EQ(CoreError(errors::Network{"t"}).diagnostic(), "Network(\"t\")");
}

}  // namespace
}  // namespace vpn_core

namespace vpn_core {
namespace {

TEST(CoreErrorTest, MessagesAreValidUtf8WhateverTheirPartsHeld) {
  const CoreError error = errors::UnsupportedProtocol{"ht\xB4tps"};
  EXPECT_EQ(error.message(), "протокол «ht\xEF\xBF\xBDtps» пока не поддерживается");
}

}  // namespace
}  // namespace vpn_core
