import { describe, expect, it } from "vitest";
import { importHint } from "./importHint";

const vless = (n: number) =>
  `vless://00000000-0000-4000-8000-00000000000${n}@203.0.113.${n}:443?security=reality#S${n}`;

describe("importHint", () => {
  it.each([
    ["", undefined, "info", "Добавить"],
    ["   \n\t ", undefined, "info", "Добавить"],
    [
      "  HTTPS://Panel.Example/sub/abc  ",
      "Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами",
      "link",
      "Загрузить подписку",
    ],
    [
      "http://10.0.0.1:2096/sub/x",
      "Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами",
      "link",
      "Загрузить подписку",
    ],
    [
      "happ://add/https%3A%2F%2Fpanel.example%2Fsub%2Fabc",
      "Ссылка из приложения-клиента — внутри найдётся адрес подписки",
      "link",
      "Загрузить подписку",
    ],
    [
      "v2raytun://import/HTTPS:panel.example",
      "Ссылка из приложения-клиента — внутри найдётся адрес подписки",
      "link",
      "Загрузить подписку",
    ],
    [[vless(1), vless(2), vless(3)].join("\n"), "Найдено ключей: 3", "server", "Добавить серверы"],
    [`${vless(1)}\nвот мой ключ, добавьте пожалуйста`, "Найдено ключей: 1", "server", "Добавить сервер"],
    [
      "hysteria2://secret@203.0.113.9:443?sni=example.org#H",
      "Похоже на содержимое подписки — попробуем разобрать",
      "info",
      "Добавить",
    ],
    [
      "dmxlc3M6Ly8wMDAwMDAwMC0wMDAwLTQwMDAtODAwMC0wMDAwMDAwMDAwMDFAMjAzLjAuMTEzLjE6NDQz",
      "Похоже на содержимое подписки — попробуем разобрать",
      "info",
      "Добавить",
    ],
    [
      '{"outbounds": [{"protocol": "vless"}]}',
      "Похоже на содержимое подписки — попробуем разобрать",
      "info",
      "Добавить",
    ],
  ])("%j", (text, label, icon, action) => {
    const hint = importHint(text);
    expect(hint).toMatchObject({ icon, action });
    expect(hint.label).toBe(label);
    expect(hint.warn).toBeUndefined();
  });

  it("an encrypted Happ link is refused with a warning, whatever the letter case", () => {
    for (const text of ["happ://crypt3/AbCdEf", "HAPP://CRYPT/xyz"]) {
      expect(importHint(text)).toEqual({
        label: "Зашифрованные ссылки Happ не поддерживаются — нужна обычная ссылка https://…",
        icon: "alert",
        action: "Добавить",
        warn: true,
      });
    }
  });

  it("a share link that carries an address inside is counted as a link, not as a client's link", () => {
    const link = "vless://id@host:443?type=ws&path=https%3A%2F%2Fx#name";
    expect(importHint(link)).toMatchObject({ label: "Найдено ключей: 1", action: "Добавить сервер" });
    expect(importHint("SS://YWVzLTEyOC1nY206eA@h:1#a http://x")).toMatchObject({ label: "Найдено ключей: 1" });
  });

  it("only words that begin with a scheme count", () => {
    expect(importHint(`ключи:${vless(1)} и trojan://p@h:443`).label).toBe("Найдено ключей: 1");
  });

  it("a body of several megabytes is read in one pass", () => {
    const lines = Array.from({ length: 40000 }, (_, i) => vless(i % 10)).join("\n");
    expect(lines.length).toBeGreaterThan(3_000_000);
    expect(importHint(lines).label).toBe("Найдено ключей: 40000");
    const blob = "A".repeat(5 * 1024 * 1024);
    expect(importHint(blob).label).toBe("Похоже на содержимое подписки — попробуем разобрать");
  });
});
