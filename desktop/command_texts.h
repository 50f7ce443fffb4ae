#pragma once
// The texts a failed command answers with, as the page receives them: the argument readers' refusals and the
// messages of CommandError. The page recognises two of them (a refused settings record, the autostart that did
// not follow a save); its copy, ui/src/generated/nativeRules.ts, is written from this header by
// tools/write_page_rules. `{}` are the parts each text is filled with.

#include <string_view>

namespace orvane {

// The key, the command's name and the reader's reason.
inline constexpr std::string_view kArgRefusalText = "invalid args `{}` for command `{}`: {}";
// The reasons of the two refusals that every reader shares: the command's name and the key in both.
inline constexpr std::string_view kMissingKeyReason = "command {} missing required key {}";
inline constexpr std::string_view kRawPayloadReason =
    "command {} expected a value for key {} but the IPC call used a bytes payload";

inline constexpr std::string_view kBusyText = "дождитесь завершения подключения или обновления приложения";
// The shell's own error text.
inline constexpr std::string_view kShellErrorText = "ошибка приложения: {}";
// The autostart failure's message.
inline constexpr std::string_view kAutostartAfterSaveText =
    "настройки сохранены, но автозапуск изменить не удалось: {}";

}  // namespace orvane
