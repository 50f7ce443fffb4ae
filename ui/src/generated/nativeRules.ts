// Written by tools/write_page_rules from core/storage/settings_rules.h, core/base/core_error.h and
// desktop/command_texts.h. Change those headers and run it on this file (docs/architecture.md names the
// command); never edit this file by hand. In the texts, {} stands for a part the native side fills in.

/** The numbers the settings take, inclusive. */
export const settingsLimits = {
  port: { min: 1, max: 65535 },
  mtu: { min: 1280, max: 65535 },
} as const;

/** The defaults of the settings the page shows. */
export const settingsDefaults = {
  socksPort: 10808,
  httpPort: 10809,
  mtu: 9000,
} as const;

/** The native side's texts that the page recognises, before the page upper-cases them. */
export const nativeTexts = {
  argRefusal: "invalid args `{}` for command `{}`: {}",
  settingsKeyRefusal: "`{}`: {}",
  invalidSettings: "некорректные настройки: {}",
  zeroPort: "порт не может быть нулевым",
  equalPorts: "порты SOCKS и HTTP должны различаться",
  mtuRange: "MTU должен быть от 1280 до 65535",
  autostartAfterSave: "настройки сохранены, но автозапуск изменить не удалось: {}",
} as const;
