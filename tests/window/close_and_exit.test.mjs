// Closing the window with closeToTray off ends the program, and every way out leaves no core behind.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { cleanUp, closeWindow, launchApp, launchWithServer, makeHome, processesUnder, waitFor } from "./harness.mjs";

after(cleanUp);

test("closing the window with closeToTray off exits", async () => {
  const home = makeHome({ settings: { closeToTray: false } });
  const app = await launchApp({ home });
  await app.page();
  await app.disconnectPage();
  await closeWindow();
  const { code } = await app.exit();
  assert.equal(code, 0);
  assert.deepEqual(processesUnder(home.dataDir), []);
});

test("closing the window while connected stops the cores before the program ends", async () => {
  const { app, home, profile } = await launchWithServer({ settings: { closeToTray: false }, profile: { name: "Сервер" } });
  const { call } = await app.page();
  const connected = await call("connect", { id: profile.id });
  assert.ok(connected.ok, JSON.stringify(connected.payload));
  await waitFor("the core running", () => processesUnder(home.dataDir).length > 0);
  await app.disconnectPage();
  await closeWindow();
  const { code } = await app.exit();
  assert.equal(code, 0);
  assert.deepEqual(processesUnder(home.dataDir), []);
  assert.match(app.output, /ядро остановлено штатно/);
});

test("SIGTERM and SIGINT take the same way out", async () => {
  for (const signal of ["SIGTERM", "SIGINT"]) {
    const app = await launchApp({ devtools: false });
    await app.waitForOutput(/страница загружена/);
    app.child.kill(signal);
    const { code, signal: killedBy } = await app.exit();
    assert.equal(killedBy, null, `${signal} must not kill the program where it stands`);
    assert.equal(code, 0);
  }
});

test("a broken settings file and a missing data folder still start", async () => {
  const home = makeHome();
  const app = await launchApp({ home });
  const { evaluate } = await app.page();
  assert.equal(await evaluate("document.documentElement.lang"), "ru");
  await app.quit();

  const broken = makeHome({ settings: {} });
  const { writeFileSync } = await import("node:fs");
  writeFileSync(`${broken.dataDir}/data/settings.json`, "{ not json");
  const second = await launchApp({ home: broken });
  await second.waitForOutput(/настройки не прочитались, используются значения по умолчанию/);
  await second.waitForOutput(/страница загружена/);
  assert.equal((await second.quit()).code, 0);
});
