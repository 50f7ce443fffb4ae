// The Settings, Logs and preview views in the real window, over the real commands: a SOCKS port typed, saved,
// kept on disk and in the view, and used by the next connection through the stand-in core; the core
// configuration of the selected server; the log level "none" taking the Logs tab away. Every view is drawn at
// 1120 x 740 and at 920 x 600; screenshots go to ORVANE_PAGE_SHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchWithServer, reservedPort, waitFor } from "./harness.mjs";
import { pageControls, saveBar as bar } from "./page_dom.mjs";
import { saveScreenshot } from "./screenshot.mjs";

after(cleanUp);

const shotsDir = process.env.ORVANE_PAGE_SHOTS;

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });

test("settings saved from the page are kept and used; preview; logs tab; every view at both sizes", async () => {
  const newSocksPort = await reservedPort();
  const { app, home, profile, socksPort, httpPort } = await launchWithServer({
    profile: { name: "Германия - Франкфурт" },
  });
  const { page, cdp, call, evaluate, messages, violations } = await app.page();
  const { click, setValue, valueOf, shows, waitText, gone, tab, toastShown } = pageControls(evaluate);
  const settingsFile = () => JSON.parse(readFileSync(join(home.dataDir, "data", "settings.json"), "utf8"));
  const shoot = async (name, [width, height]) => {
    if (!shotsDir) return;
    await saveScreenshot(cdp, join(shotsDir, `${name}-qt-${width}x${height}.png`));
  };
  const nothingSideways = () =>
    evaluate("document.documentElement.scrollWidth <= innerWidth && document.querySelector('.workspace__view').scrollWidth <= document.querySelector('.workspace__view').clientWidth");
  const dialog = '[role="dialog"]';

  await waitText("Обзор подключения", ".workspace__view");

  // The SOCKS port: typed past its range it is clamped, then the new port is typed and saved.
  await tab("Настройки");
  await waitText("Порт SOCKS5", ".workspace__view");
  assert.equal(await setValue("Порт SOCKS5", "70000"), "65535");
  assert.equal(await setValue("Порт SOCKS5", String(newSocksPort)), String(newSocksPort));
  await waitText("Есть несохранённые изменения", bar);
  await click("Сохранить", bar);
  await toastShown("Применятся при следующем подключении");
  await gone(bar);
  assert.equal(settingsFile().socksPort, newSocksPort);
  assert.equal(settingsFile().httpPort, httpPort);

  // Kept when the view opens again: the view shows the stored settings.
  await tab("Обзор");
  await waitText("Обзор подключения", ".workspace__view");
  await tab("Настройки");
  await waitText("Порт SOCKS5", ".workspace__view");
  assert.equal(await valueOf("Порт SOCKS5"), String(newSocksPort));

  // The core configuration of the selected server, built by the shell from the saved settings.
  const openPreview = async () => {
    await click("Показать", ".workspace__view");
    await waitText("Содержит ключи доступа — не публикуйте его.", dialog);
  };
  await openPreview();
  assert.ok(await shows("Конфиг ядер", dialog));
  const documentText = await evaluate(`document.querySelector(".preview__code").textContent`);
  const xray = JSON.parse(documentText);
  assert.ok(xray.inbounds.some((inbound) => inbound.port === newSocksPort), documentText.slice(0, 400));
  assert.equal(await evaluate(`!!document.querySelector('${dialog} [aria-label="Ядро"]')`), false, "no sing-box document in proxy mode");

  // Every view at both sizes, looked at in the screenshots.
  for (const size of [
    [1120, 740],
    [920, 600],
  ]) {
    const [width, height] = size;
    if (width !== 1120) {
      execFileSync("xdotool", ["search", "--name", "^Orvane$", "windowsize", "%@", String(width), String(height)]);
      await waitFor(`the page at ${width} x ${height}`, async () => (await evaluate("innerWidth")) === width);
      await tab("Настройки");
      await openPreview();
    }
    // A real click (a script's click is no user gesture, which the clipboard asks for): the copy succeeds, and its
    // toast stands clear of the dialog's footer and its close button.
    const copy = await evaluate(`(() => {
      const box = [...document.querySelectorAll(".modal__footer button")].find((b) => b.textContent.includes("Копировать")).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    })()`);
    // The toast closes by itself after a few seconds, so the boxes are measured in the page as it comes.
    await evaluate(`(() => {
      const before = new Set(document.querySelectorAll(".toast"));
      window.__copyToast = null;
      const measure = () => {
        const toasts = [...document.querySelectorAll(".toast")];
        if (!toasts.some((t) => !before.has(t) && t.textContent.includes("Конфиг скопирован"))) return false;
        const parts = [".modal__footer", '.modal__header [aria-label="Закрыть"]'].map((s) => document.querySelector(s).getBoundingClientRect());
        const over = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        window.__copyToast = { covered: toasts.some((t) => parts.some((part) => over(t.getBoundingClientRect(), part))) };
        return true;
      };
      const watch = new MutationObserver(() => measure() && watch.disconnect());
      watch.observe(document.body, { childList: true, subtree: true });
      return true;
    })()`);
    await page.mouse.click(copy.x, copy.y);
    const { covered } = await waitFor("the copy's toast", () => evaluate("window.__copyToast"));
    assert.equal(covered, false, `a toast over the dialog's footer or close button at ${width}`);
    await shoot("preview", size);
    await page.keyboard.press("Escape");
    await gone(dialog);
    assert.ok(await nothingSideways(), `settings sideways at ${width}`);
    await shoot("settings", size);
    await setValue("MTU", "1000");
    await waitText("Есть несохранённые изменения", bar);
    await evaluate("(() => { const view = document.querySelector('.workspace__view'); view.scrollTop = view.scrollHeight; return true; })()");
    await shoot("settings-end-dirty", size);
    await click("Отменить", bar);
    await gone(bar);
    await tab("Журнал*");
    await waitText("Пока пусто. Здесь появится вывод ядер после подключения.", ".workspace__view");
    assert.ok(await nothingSideways(), `logs sideways at ${width}`);
    await shoot("logs", size);
    await tab("Локации");
    await waitText("Германия", ".workspace__view");
    await shoot("locations", size);
    await tab("Обзор");
    await waitText("Обзор подключения", ".workspace__view");
    await shoot("home", size);
  }

  // The log level "none" takes the Logs tab away once saved.
  await tab("Настройки");
  await waitText("Подробность журнала", ".workspace__view");
  assert.equal(await setValue("Подробность журнала", "none"), "none");
  await click("Сохранить", bar);
  await toastShown("Настройки сохранены");
  await gone(bar);
  await waitFor("the Logs tab gone", async () => !(await shows("Журнал", "nav")));
  assert.equal(settingsFile().logLevel, "none");

  // The next connection listens on the saved port.
  const connected = await call("connect", { id: profile.id });
  assert.ok(connected.ok, JSON.stringify(connected.payload));
  assert.equal(connected.payload.socksPort, newSocksPort);
  await waitFor("the stand-in core on the new SOCKS port", () => accepts(newSocksPort));
  assert.equal(await accepts(socksPort), false);
  assert.equal((await call("disconnect")).ok, true);

  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
