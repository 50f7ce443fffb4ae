import { describe, expect, it } from "vitest";
import type { AppSettings } from "../bridge";
import { settingsFixture } from "../test/scriptedBridge";
import { saveRefusal } from "./saveRefusal";

const sent = (extra: Partial<AppSettings>) => ({ ...(settingsFixture as AppSettings), ...extra });
const readRefusal = (key: string, reason: string) =>
  `Invalid args \`settings\` for command \`save_settings\`: \`${key}\`: ${reason}`;

describe("a refused save names the number field", () => {
  it.each([
    [
      { mtu: -5 },
      readRefusal("mtu", "invalid value: negative integer, expected u32"),
      "MTU: введите целое число от 1280 до 65535",
    ],
    [
      { mtu: 1e21 },
      readRefusal("mtu", "invalid type: floating point `1e21`, expected u32"),
      "MTU: введите целое число от 1280 до 65535",
    ],
    [
      { mtu: 70000 },
      "Некорректные настройки: MTU должен быть от 1280 до 65535",
      "MTU: введите целое число от 1280 до 65535",
    ],
    [
      { socksPort: 0 },
      "Некорректные настройки: порт не может быть нулевым",
      "Порт SOCKS5: введите целое число от 1 до 65535",
    ],
    [
      { httpPort: 0 },
      "Некорректные настройки: порт не может быть нулевым",
      "Порт HTTP-прокси: введите целое число от 1 до 65535",
    ],
    [
      { socksPort: 70000 },
      readRefusal("socksPort", "invalid value: integer out of range, expected u16"),
      "Порт SOCKS5: введите целое число от 1 до 65535",
    ],
    [
      { socksPort: 1080, httpPort: 1080 },
      "Некорректные настройки: порты SOCKS и HTTP должны различаться",
      "Порт HTTP-прокси: введите номер, отличный от порта SOCKS5",
    ],
  ])("%j refused with %j", (extra, message, title) => {
    expect(saveRefusal(sent(extra), message)).toEqual({ title, text: message });
  });

  it.each([
    readRefusal("logLevel", "invalid type: integer `3`, expected a string"),
    "Некорректные настройки: DNS через туннель: не адрес",
    "Настройки сохранены, но автозапуск не изменился: нет доступа к планировщику",
  ])("a refusal over anything else keeps the ordinary toast: %j", (message) => {
    expect(saveRefusal(sent({ mtu: -5 }), message)).toBeNull();
  });
});
