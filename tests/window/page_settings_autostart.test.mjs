// A save that the shell writes and then refuses: the autostart entry cannot follow the settings (here its folder
// is taken by a file, as the Task Scheduler refuses a start that is not elevated on Windows). The page takes the
// written settings as in force and says so as a warning; a mode switch after it keeps the new port on disk.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchWithServer, waitFor } from "./harness.mjs";
import { pageControls, saveBar } from "./page_dom.mjs";
import { saveScreenshot } from "./screenshot.mjs";

after(cleanUp);

const shotsDir = process.env.ORVANE_PAGE_SHOTS;

test("a save whose autostart is refused stays in force; a later mode switch keeps it", async () => {
  const { app, home, socksPort } = await launchWithServer();
  const { cdp, evaluate, messages, violations } = await app.page();
  const { click, setValue, valueOf, waitText, gone, tab, toastShown, toastsShown } = pageControls(evaluate);
  const settingsFile = () => JSON.parse(readFileSync(join(home.dataDir, "data", "settings.json"), "utf8"));
  const shoot = async (name, [width, height]) => {
    if (shotsDir) await saveScreenshot(cdp, join(shotsDir, `${name}-qt-${width}x${height}.png`));
  };
  // The port is only stored, never listened on.
  const newSocksPort = socksPort === 20808 ? 20809 : 20808;
  mkdirSync(join(home.dir, "config"), { recursive: true });
  writeFileSync(join(home.dir, "config", "autostart"), "");

  await waitText("Обзор подключения", ".workspace__view");
  await tab("Настройки");
  await waitText("Порт SOCKS5", ".workspace__view");
  assert.equal(await setValue("Порт SOCKS5", String(newSocksPort)), String(newSocksPort));
  await click("Автозапуск");
  await click("Сохранить", saveBar);
  const refusal = await toastShown("Автозапуск не изменился");
  assert.ok(refusal.includes("Настройки сохранены, но автозапуск изменить не удалось"), refusal);
  assert.deepEqual((await toastsShown()).filter((toast) => toast.includes("Не получилось")), []);
  await gone(saveBar);
  assert.equal(await evaluate(`document.querySelector('[aria-label="Автозапуск"]').getAttribute("aria-checked")`), "true");
  assert.equal(await valueOf("Порт SOCKS5"), String(newSocksPort));
  assert.deepEqual([settingsFile().socksPort, settingsFile().autostart], [newSocksPort, true]);
  await shoot("settings-autostart-refused", [1120, 740]);

  // The mode switch saves the settings in force, refused again for the autostart, the port kept.
  await tab("Обзор");
  await waitText("Режим работы", ".workspace__view");
  await click("Весь трафик*", ".workspace__view");
  await waitFor("the mode on disk", () => settingsFile().mode === "tun");
  assert.deepEqual([settingsFile().socksPort, settingsFile().autostart], [newSocksPort, true]);
  await waitFor("the mode in the page", async () =>
    (await evaluate(`[...document.querySelectorAll('[role="radio"]')].find((r) => r.textContent.startsWith("Весь трафик")).getAttribute("aria-checked")`)) === "true",
  );
  execFileSync("xdotool", ["search", "--name", "^Orvane$", "windowsize", "%@", "920", "600"]);
  await waitFor("the page at 920 x 600", async () => (await evaluate("innerWidth")) === 920);
  await shoot("home-autostart-refused", [920, 600]);

  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
