// The settings, logs, update and preview views and the windowed long lists in a real Chromium against the stand-in
// bridge, with screenshots at the window's two sizes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { profile as fixtureProfile, replies, settings, subscription, updateSnapshot } from "./fixtures.mjs";
import { frameShown, holdPageClock, pageSuite, sentByPage } from "./harness.mjs";

const sizes = [
  [1120, 740],
  [920, 600],
];
const { open, shot } = pageSuite();
const noHorizontalScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth);
const profile = fixtureProfile("p1", "Германия");
// One selected server, measured at once.
const oneServer = () => ({
  ...replies(),
  get_library: { profiles: [profile], subscriptions: [], selectedId: "p1", autoSelect: false },
  ping_profiles: [],
});

describe("the views in Chromium", () => {
  for (const size of sizes) {
    it(`settings at ${size.join(" x ")}: every section, the save bar over the workspace, typed port clamped`, async () => {
      const script = {
        replies: {
          ...oneServer(),
          get_app_update: updateSnapshot({ version: "0.3.0", checkedAt: Date.UTC(2026, 4, 7, 10, 30) }),
          save_settings: { ...settings, socksPort: 65535 },
        },
      };
      const { page, context, log } = await open(script, { width: size[0], height: size[1] });
      await page.getByRole("button", { name: "Настройки" }).click();
      for (const title of [
        "Обновления приложения",
        "Приложение",
        "Подключение",
        "Маршрутизация",
        "Подписки",
        "Режим «Весь трафик»",
        "DNS",
        "Ядра",
        "Диагностика",
      ]) {
        await page.getByRole("region", { name: title, exact: true }).waitFor();
      }
      const socks = page.getByRole("textbox", { name: "Порт SOCKS5" });
      await socks.fill("70000");
      assert.equal(await socks.inputValue(), "65535");
      const bar = page.getByRole("region", { name: "Несохранённые изменения" });
      await bar.waitFor();
      const box = await bar.boundingBox();
      assert.ok(box.x + box.width <= size[0] && box.y + box.height <= size[1] - 19, "the bar floats inside the window");
      assert.ok(await noHorizontalScroll(page));
      await shot(page, "settings", size);
      await page.getByRole("button", { name: "Сохранить" }).click();
      await page.getByText("Настройки сохранены").waitFor();
      await bar.waitFor({ state: "detached" });
      const save = (await sentByPage(page)).find((s) => s.name === "save_settings");
      assert.deepEqual(save.args, { settings: { ...settings, socksPort: 65535 } });
      assert.deepEqual(log.errors, []);
      await context.close();
    });

    it(`logs at ${size.join(" x ")}: lines as plain text, the newest 1,000 kept, filters`, async () => {
      const { page, context, log } = await open({ replies: replies() }, { width: size[0], height: size[1] });
      await page.getByRole("button", { name: /^Журнал/ }).click();
      await page.getByText("Пока пусто. Здесь появится вывод ядер после подключения.").waitFor();
      await page.evaluate(() => {
        const at = Date.UTC(2026, 0, 5, 9, 4, 7);
        const emit = (source, level, text) =>
          window.__standIn.emit("vpn://log", { source, level, text, timestampMs: at });
        for (let i = 0; i < 1500; i++) emit("xray", "info", `строка ${i} accepted tcp:10.0.0.${i % 256}:443`);
        emit("app", "info", "Подключено: Германия");
        emit("xray", "warning", '<img src=x onerror="window.__hit=1"> DNS timeout');
        emit("sing-box", "error", "\u001b[31mtun: не удалось открыть адаптер\u001b[0m " + "x".repeat(64 * 1024));
      });
      const newest = page.locator(".log-line__text", { hasText: "tun: не удалось открыть адаптер" });
      await newest.waitFor();
      // Of the newest 1,000 lines only those near the visible part are drawn; the oldest kept is line 503.
      assert.ok((await page.locator(".log-line").count()) < 200);
      await page.locator(".logs__list").evaluate((list) => (list.scrollTop = 0));
      await page.getByText("строка 503 accepted tcp:10.0.0.247:443", { exact: true }).waitFor();
      assert.equal(await page.getByText("строка 502 accepted tcp:10.0.0.246:443", { exact: true }).count(), 0);
      // Away from the end, a new line does not move the list (seen once it has pushed the oldest line out).
      await page.evaluate(() =>
        window.__standIn.emit("vpn://log", {
          source: "app",
          level: "info",
          text: "ещё одна строка",
          timestampMs: Date.now(),
        }),
      );
      await page.getByText("строка 503 accepted tcp:10.0.0.247:443", { exact: true }).waitFor({ state: "detached" });
      await page.getByText("строка 504 accepted tcp:10.0.0.248:443", { exact: true }).waitFor();
      assert.equal(await page.locator(".logs__list").evaluate((list) => list.scrollTop), 0);
      await page.getByRole("button", { name: "К последним строкам" }).click();
      await page.locator(".log-line__text", { hasText: "ещё одна строка" }).waitFor();
      await page.waitForFunction(() => {
        const list = document.querySelector(".logs__list");
        return list.scrollHeight - list.scrollTop - list.clientHeight < 24;
      });
      assert.equal(await page.getByRole("button", { name: "К последним строкам" }).count(), 0);
      assert.equal(await page.evaluate(() => window.__hit), undefined);
      assert.equal(await page.locator(".logs__list img").count(), 0);
      assert.ok(await noHorizontalScroll(page));
      await shot(page, "logs", size);
      await page.getByRole("tab", { name: "Ошибки" }).click();
      assert.equal(await page.locator(".log-line").count(), 2);
      await page.getByRole("searchbox", { name: "Поиск по журналу" }).fill("  АДАПТЕР ");
      assert.equal(await page.locator(".log-line").count(), 1);
      assert.deepEqual(log.errors, []);
      await context.close();
    });

    it(`update banner and dialog at ${size.join(" x ")}; Escape does nothing while it downloads`, async () => {
      const notes = "Исправления:\n- быстрее подключение\n- " + "очень-длинное-слово-".repeat(20);
      const script = { replies: { ...replies(), get_app_update: updateSnapshot({ version: "0.3.0", notes }) } };
      const { page, context, log } = await open(script, { width: size[0], height: size[1] });
      const banner = page.getByRole("region", { name: "Обновление приложения" });
      await banner.getByRole("button", { name: "Подробнее" }).click();
      const dialog = page.getByRole("dialog", { name: "Обновление до 0.3.0" });
      await dialog.waitFor();
      await page.evaluate(
        (s) => window.__standIn.emit("vpn://app-update", s),
        updateSnapshot({
          revision: 2,
          version: "0.3.0",
          notes,
          phase: "downloading",
          downloaded: 1572864,
          total: 31457280,
        }),
      );
      await dialog.getByText("Загружено 1,5 МБ из 30 МБ").waitFor();
      await page.keyboard.press("Escape");
      assert.ok(await dialog.isVisible());
      assert.ok(await noHorizontalScroll(page));
      await shot(page, "update-dialog", size);
      assert.deepEqual(log.errors, []);
      await context.close();
    });

    it(`configuration preview at ${size.join(" x ")}: a 1 MB document stays responsive and readable`, async () => {
      const big = JSON.stringify(
        {
          outbounds: Array.from({ length: 9000 }, (_, i) => ({
            tag: `proxy-${i}`,
            protocol: "vless",
            settings: { address: "203.0.113.7", port: 443, id: "0".repeat(36) },
          })),
        },
        null,
        2,
      );
      assert.ok(big.length > 1_000_000);
      const script = {
        replies: {
          ...oneServer(),
          preview_config: { xray: big, singbox: '{\n  "inbounds": []\n}' },
        },
      };
      const { page, context, log } = await open(script, { width: size[0], height: size[1] });
      await page.getByRole("button", { name: "Настройки" }).click();
      await page.getByRole("button", { name: "Показать" }).click();
      const dialog = page.getByRole("dialog", { name: "Конфиг ядер" });
      await dialog.waitFor();
      // The page still answers a click while the document is shown.
      await dialog.getByRole("radio", { name: "sing-box" }).click();
      await dialog.getByText('"inbounds": []').waitFor();
      await dialog.getByRole("radio", { name: "Xray" }).click();
      assert.ok(await noHorizontalScroll(page));
      await shot(page, "preview", size);
      // The toast of the dialog's own button stands clear of its footer and of its close button. It closes by
      // itself after a few seconds, so the boxes are measured in the page as it appears, not after a round trip.
      const measured = page.evaluate(
        () =>
          new Promise((resolve) => {
            const box = (element) => {
              const r = element.getBoundingClientRect();
              return { x: r.x, y: r.y, width: r.width, height: r.height };
            };
            const measure = () => {
              const toast = document.querySelector(".toast");
              if (!toast) return false;
              const dialog = document.querySelector('[role="dialog"]');
              const close = [...dialog.querySelectorAll("button")].find(
                (b) => b.getAttribute("aria-label") === "Закрыть",
              );
              resolve({ toast: box(toast), parts: [box(dialog.querySelector(".modal__footer")), box(close)] });
              return true;
            };
            if (measure()) return;
            const watch = new MutationObserver(() => measure() && watch.disconnect());
            watch.observe(document.body, { childList: true, subtree: true });
          }),
      );
      await dialog.getByRole("button", { name: "Копировать" }).click();
      const { toast: toastBox, parts } = await measured;
      const apart = (a, b) =>
        a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      for (const part of parts) {
        assert.ok(apart(toastBox, part), `the toast at ${JSON.stringify(toastBox)} covers ${JSON.stringify(part)}`);
      }
      await shot(page, "preview-toast", size);
      assert.deepEqual(log.errors, []);
      await context.close();
    });
  }
});

describe("a toast that comes under a press", () => {
  // At 920 x 600 the toasts' corner holds the right end of the Settings rows near the window's bottom edge, where
  // "Показать" stands once scrolled there, and the save's toast comes as a press right after "Сохранить" is on its
  // way. Its entrance is held at the start here, as a busy machine holds it before the toast is first drawn.
  it("while a toast moves in, a press where it stands reaches the button beneath; once in place, the toast's own", async () => {
    const size = [920, 600];
    const script = {
      replies: {
        ...oneServer(),
        save_settings: { ...settings, trafficStats: false },
        preview_config: { xray: '{\n  "inbounds": []\n}', singbox: null },
      },
    };
    const { page, context, log } = await open(script, { width: size[0], height: size[1] });
    const cdp = await context.newCDPSession(page);
    await frameShown(page);
    await holdPageClock(page);
    await page.getByRole("button", { name: "Настройки" }).click();
    await page.getByRole("switch", { name: "Статистика трафика" }).click();
    await cdp.send("Animation.enable");
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
    await page.getByRole("button", { name: "Сохранить" }).click();
    const toast = page.locator(".toast", { hasText: "Настройки сохранены" });
    await toast.waitFor();
    const overlap = await page.evaluate(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Показать");
      button.scrollIntoView({ block: "end" });
      const [a, b] = [document.querySelector(".toast").getBoundingClientRect(), button.getBoundingClientRect()];
      const [left, right] = [Math.max(a.left, b.left), Math.min(a.right, b.right)];
      const [top, bottom] = [Math.max(a.top, b.top), Math.min(a.bottom, b.bottom)];
      if (left >= right || top >= bottom) return null;
      const [x, y] = [(left + right) / 2, (top + bottom) / 2];
      return { x, y, reachesButton: button.contains(document.elementFromPoint(x, y)) };
    });
    assert.ok(overlap, "the save's toast comes over Показать");
    assert.equal(overlap.reachesButton, true, "a press under the arriving toast reaches the button");
    await page.mouse.click(overlap.x, overlap.y);
    await page.getByRole("dialog", { name: "Конфиг ядер" }).getByText('"inbounds": []').waitFor();
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
    const dialog = page.getByRole("dialog", { name: "Конфиг ядер" });
    await dialog.getByRole("button", { name: "Закрыть" }).click();
    await dialog.waitFor({ state: "detached" });
    // In place, the toast takes presses again: Playwright clicks only what a press at its middle would reach.
    await toast.getByRole("button", { name: "Закрыть" }).click();
    await toast.waitFor({ state: "detached" });
    assert.deepEqual(log.errors, []);
    await context.close();
  });
});

describe("long lists drawn windowed", () => {
  it("2,000 servers: a part of them in the document, none overlapping, the last section reached by scrolling", async () => {
    const subscriptions = Array.from({ length: 20 }, (_, s) => subscription(`sub-${s}`, `Провайдер ${s + 1}`));
    const countries = [
      "Германия",
      "Нидерланды",
      "Финляндия",
      "Франция",
      "Польша",
      "Швеция",
      "Япония",
      "Турция",
      "Латвия",
      "Канада",
    ];
    const profiles = subscriptions.flatMap((sub) =>
      countries.flatMap((country) =>
        Array.from({ length: 10 }, (_, v) =>
          fixtureProfile(`${sub.id}-${country}-${v}`, `${country} • вариант ${v}`, { subscriptionId: sub.id }),
        ),
      ),
    );
    const script = {
      replies: {
        ...replies(),
        get_library: { profiles, subscriptions, selectedId: profiles[0].id, autoSelect: false },
        ping_profiles: [],
      },
    };
    const { page, context, log } = await open(script, { width: 1120, height: 740 });
    await page.getByRole("button", { name: "Локации" }).click();
    await page.getByText("Провайдер 1", { exact: true }).waitFor();
    const drawn = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".section-window__row")].map((row) => {
          const box = row.getBoundingClientRect();
          return { top: box.top, bottom: box.bottom };
        }),
      );
    const disjoint = (rows) => rows.every((row, i) => i === 0 || row.top >= rows[i - 1].bottom - 0.5);
    const first = await drawn();
    assert.ok(first.length > 0 && first.length < 60, `${first.length} rows drawn`);
    assert.ok(disjoint(first));
    // At the end (rows measured on the way in change the height, so it is scrolled until it stays): the last row of
    // the list is drawn and holds the last section's last card, its tenth country.
    await page.waitForFunction(
      () => {
        const view = document.querySelector(".workspace__view");
        const end = view.scrollHeight - view.clientHeight;
        if (Math.abs(view.scrollTop - end) > 1) {
          view.scrollTop = end;
          return false;
        }
        const rows = [...document.querySelectorAll(".section-window__row")];
        const list = document.querySelector(".section-window").getBoundingClientRect();
        return rows.length > 0 && Math.abs(rows.at(-1).getBoundingClientRect().bottom - list.bottom) < 1;
      },
      null,
      { polling: 100 },
    );
    assert.equal(
      await page
        .locator(".section-window__row")
        .last()
        .locator(".location")
        .last()
        .locator(".location__title")
        .textContent(),
      "Канада",
    );
    assert.ok(disjoint(await drawn()));
    assert.equal(await page.getByText("Провайдер 1", { exact: true }).count(), 0);
    assert.ok(await noHorizontalScroll(page));
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("a log buffered before Журнал opens is drawn at once, at its end", async () => {
    const { page, context, log } = await open({ replies: replies() }, { width: 1120, height: 740 });
    await frameShown(page);
    await page.evaluate(() => {
      for (let i = 0; i < 400; i++) {
        const level = i === 399 ? "error" : "info";
        window.__standIn.emit("vpn://log", { source: "xray", level, text: `строка ${i}`, timestampMs: Date.now() });
      }
    });
    // The error line's mark on the tab shows that the store holds the lines before the view opens.
    await page.getByRole("img", { name: "есть ошибки" }).waitFor();
    await page.getByRole("button", { name: /^Журнал/ }).click();
    await page.getByText("строка 399", { exact: true }).waitFor();
    assert.ok((await page.locator(".log-line").count()) < 200);
    assert.deepEqual(log.errors, []);
    await context.close();
  });
});
