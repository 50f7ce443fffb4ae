import { describe, expect, it } from "vitest";
import type { AppSettings } from "../bridge";
import { nativeTexts } from "../generated/nativeRules";
import { errorText } from "../store/format";
import { filledTemplate } from "../store/nativeText";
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

  // The refusals as the native side builds them from its texts, and as the page shows them: whatever the native
  // side says, the page recognises it as long as the native texts are the ones it was built with.
  const shown = (template: string, ...parts: string[]) => errorText(filledTemplate(template, ...parts));
  const judged = (sentence: string) => shown(nativeTexts.invalidSettings, sentence);
  const unread = (key: string, reason: string) =>
    shown(
      nativeTexts.argRefusal,
      "settings",
      "save_settings",
      filledTemplate(nativeTexts.settingsKeyRefusal, key, reason),
    );

  it.each([
    [{ socksPort: 0 }, judged(nativeTexts.zeroPort), "Порт SOCKS5: введите целое число от 1 до 65535"],
    [{ httpPort: 0 }, judged(nativeTexts.zeroPort), "Порт HTTP-прокси: введите целое число от 1 до 65535"],
    [
      { httpPort: 1080, socksPort: 1080 },
      judged(nativeTexts.equalPorts),
      "Порт HTTP-прокси: введите номер, отличный от порта SOCKS5",
    ],
    [{ mtu: 1000 }, judged(nativeTexts.mtuRange), "MTU: введите целое число от 1280 до 65535"],
    [
      { httpPort: 65536 },
      unread("httpPort", "invalid value: integer out of range, expected u16"),
      "Порт HTTP-прокси: введите целое число от 1 до 65535",
    ],
    [
      { mtu: 2 ** 32 },
      unread("mtu", "invalid value: integer out of range, expected u32"),
      "MTU: введите целое число от 1280 до 65535",
    ],
  ])("the native side's own text for %j is read: %j", (extra, message, title) => {
    expect(saveRefusal(sent(extra), message)).toEqual({ title, text: message });
  });

  it.each([
    // A judgement quoted inside another one is the other one.
    judged("DNS через туннель: не удалось разобрать «порт не может быть нулевым»"),
    judged(`${nativeTexts.mtuRange}, и ещё что-то`),
    // A refusal of the record as a whole, or of a key that is no number field.
    unread("dnsLocal", "invalid type: integer `3`, expected a string"),
    shown(nativeTexts.argRefusal, "settings", "save_settings", 'invalid type: string "x", expected struct AppSettings'),
    shown(nativeTexts.autostartAfterSave, "нет прав администратора"),
  ])("only the whole native text counts: %j keeps the ordinary toast", (message) => {
    expect(saveRefusal(sent({ mtu: -5 }), message)).toBeNull();
  });
});
