import { describe, expect, it } from "vitest";
import {
  errorText,
  formatAgo,
  formatBytes,
  formatDate,
  formatDateTime,
  formatElapsed,
  formatHostPort,
  formatSpeed,
  formatTime,
  once,
  pluralRu,
} from "./format";

// The Russian locale separates decimals with a comma and groups thousands with a no-break space.
const nb = "\u00a0";
describe("formatBytes", () => {
  it.each([
    [0, "0 Б"],
    [-1, "0 Б"],
    [NaN, "0 Б"],
    [Infinity, "0 Б"],
    [1, "1 Б"],
    [512, "512 Б"],
    [1023, `1${nb}023 Б`],
    [1024, "1 КБ"],
    [1536, "1,5 КБ"],
    [1075, "1 КБ"], // 1.05 rounds to one fraction digit: 1,0 is written 1
    [153600, "150 КБ"],
    [102400, "100 КБ"],
    [101888, "99,5 КБ"],
    [1048575, `1${nb}024 КБ`],
    [1048576, "1 МБ"],
    [5 * 1024 ** 3, "5 ГБ"],
    [1024 ** 4 * 2048, `2${nb}048 ТБ`],
  ])("%s → %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it("speeds are bytes per second", () => {
    expect(formatSpeed(1536)).toBe("1,5 КБ/с");
    expect(formatSpeed(NaN)).toBe("0 Б/с");
  });
});

describe("pluralRu", () => {
  const word = (n: number) => pluralRu(n, "сервер", "сервера", "серверов");
  it.each([
    [0, "серверов"],
    [1, "сервер"],
    [2, "сервера"],
    [4, "сервера"],
    [5, "серверов"],
    [11, "серверов"],
    [12, "серверов"],
    [14, "серверов"],
    [21, "сервер"],
    [22, "сервера"],
    [25, "серверов"],
    [101, "сервер"],
    [111, "серверов"],
    [112, "серверов"],
    [1001, "сервер"],
  ])("%s %s", (n, form) => {
    expect(word(n)).toBe(form);
  });

  it("agrees with the rule by remainders for every count up to 1000", () => {
    for (let n = 0; n <= 1000; n++) {
      const [d, h] = [n % 10, n % 100];
      const expected = d === 1 && h !== 11 ? "one" : d >= 2 && d <= 4 && (h < 12 || h > 14) ? "few" : "many";
      expect(pluralRu(n, "one", "few", "many")).toBe(expected);
    }
  });
});

describe("formatAgo", () => {
  const now = 1_700_000_000_000;
  const ago = (seconds: number) => formatAgo(now / 1000 - seconds, now);
  it.each([
    [0, "только что"],
    [59, "только что"],
    [59.4, "только что"],
    [59.5, "1 мин назад"],
    [60, "1 мин назад"],
    [3599, "59 мин назад"],
    [3600, "1 ч назад"],
    [23 * 3600 + 3599, "23 ч назад"],
    [24 * 3600, "1 день назад"],
    [49 * 3600, "2 дня назад"],
    [5 * 86400, "5 дней назад"],
    [21 * 86400, "21 день назад"],
    [-3600, "только что"], // a time in the future
  ])("%s s → %s", (seconds, text) => {
    expect(ago(seconds)).toBe(text);
  });

  it("an unreadable time gives a dash", () => {
    expect(formatAgo(NaN, now)).toBe("—");
  });
});

describe("formatElapsed", () => {
  it.each([
    [0, "00:00:00"],
    [-5000, "00:00:00"],
    [999, "00:00:00"],
    [309_000, "00:05:09"],
    [86_399_999, "23:59:59"],
    [90_061_000, "1 д 01:01:01"],
    [NaN, "00:00:00"],
  ])("%s ms → %s", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    ["ядро уже загружается", "Ядро уже загружается"],
    [new Error("сервер не найден"), "Сервер не найден"],
    [{ code: 1 }, "Неизвестная ошибка"],
    [undefined, "Неизвестная ошибка"],
    ["", ""],
    ["Command foo not found", "Command foo not found"],
  ])("%s", (input, text) => {
    expect(errorText(input)).toBe(text);
  });
});

describe("dates and times in the Russian locale", () => {
  // 16 December 2025, 04:30 UTC: the same calendar day in every time zone from UTC-4 to UTC+19.
  const seconds = 1765859400;
  it("a date has the day, the month as a word and the year", () => {
    expect(formatDate(seconds)).toMatch(/^16 декабря 2025/);
  });
  it("a date and time has the day, the month and two-digit hours and minutes", () => {
    expect(formatDateTime(seconds)).toMatch(/^16 декабря\D+\d{2}:\d{2}$/);
  });
  it("a time of day has hours, minutes and seconds", () => {
    expect(formatTime(seconds * 1000 + 123)).toMatch(/^\d{2}:\d{2}:00$/);
  });
});

describe("once", () => {
  it("makes its value at the first call, not before, and gives that same value after", () => {
    let made = 0;
    const format = once(() => ({ number: ++made }));
    expect(made).toBe(0);
    const first = format();
    expect(format()).toBe(first);
    expect(made).toBe(1);
  });
});

describe("formatHostPort", () => {
  it.each([
    ["203.0.113.7", 443, "203.0.113.7:443"],
    ["2001:db8::1", 443, "[2001:db8::1]:443"],
    ["::ffff:127.0.0.1", 26289, "[::ffff:127.0.0.1]:26289"],
    ["::1", 1080, "[::1]:1080"],
    ["de.example", 8443, "de.example:8443"],
    ["[2001:db8::1]", 443, "[2001:db8::1]:443"],
  ])("%s and %s → %s", (host, port, text) => {
    expect(formatHostPort(host, port)).toBe(text);
  });
});
