// The tray under a real tray host (trayer): the icon is there, its menu's toggle connects and disconnects
// through the stand-in core, the tooltip follows, and the page receives the "vpn://status" and "vpn://log" events;
// a left click brings the window back, and every way out ends the program although the tray icon is showing.
//
// The tooltip is read from the shell's diagnostic record "трей обновлён tooltip=..." (ORVANE_LOG=orvane_lib=debug,
// a line break written as \n); the icon sits in trayer's first slot, at (16, 16) of the screen.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  cleanUp,
  clickTrayIcon,
  closeWindow,
  launchWithServer,
  listenEvents,
  pickFromTrayMenu,
  processesUnder,
  startTrayHost,
  testChannel,
  visibleWindows,
  waitFor,
} from "./harness.mjs";

let trayHost;
before(async () => {
  trayHost = await startTrayHost();
});
after(async () => {
  await cleanUp();
  await trayHost.stop();
});

// The menu's items: Down goes from the top ("Открыть Orvane", then past the disabled server line to the toggle),
// Up from the bottom ("Выйти").
const clickTrayToggle = () => pickFromTrayMenu(["Down", "Down"]);
const clickTrayQuit = () => pickFromTrayMenu(["Up"]);

// The app with the stand-in cores and one selected profile, started with its tray record in the output.
async function launchWithTray(settings = {}) {
  const { app, home } = await launchWithServer({ settings, env: { ORVANE_LOG: "orvane_lib=debug" } });
  await app.waitForOutput(/значок в трее показан available=true/);
  await app.waitForOutput(/трей обновлён tooltip="Orvane — не подключено\\nАмстердам"/);
  return { app, home };
}

test("the tray's toggle connects and disconnects, and the tooltip and the page follow", async () => {
  const { app, home } = await launchWithTray();
  const { evaluate } = await app.page();
  await evaluate(`new Promise((resolve) => {
    window.__events = [];
    ${testChannel}.then(({ bridge }) => {
      ${listenEvents}(bridge, (name, payload) => window.__events.push([name, payload]));
      resolve();
    });
  })`);
  const events = (name) => evaluate(`window.__events.filter(([n]) => n === ${JSON.stringify(name)}).map(([, p]) => p)`);

  await clickTrayToggle();
  await app.waitForOutput(/трей обновлён tooltip="Orvane — подключено\\nАмстердам"/);
  await waitFor("the connected status on the page", async () =>
    (await events("vpn://status")).some((status) => status.state?.state === "connected"),
  );
  const lines = await events("vpn://log");
  assert.ok(lines.length > 0);
  for (const line of lines) assert.deepEqual(Object.keys(line), ["source", "level", "text", "timestampMs"]);
  assert.ok(lines.some((line) => line.source === "xray"), JSON.stringify(lines));

  await clickTrayToggle();
  await app.waitForOutput(
    /трей обновлён tooltip="Orvane — подключено\\nАмстердам"[\s\S]*трей обновлён tooltip="Orvane — не подключено\\nАмстердам"/,
  );
  await waitFor("the disconnected status on the page", async () =>
    (await events("vpn://status")).at(-1)?.state?.state === "disconnected",
  );
  // The stopped core may still be on its way out of the process table.
  await waitFor("no core left", () => processesUnder(home.dataDir).length === 0);
  const { code } = await app.quit();
  assert.equal(code, 0);
});

test("a left click on the icon brings the hidden window back", async () => {
  const { app } = await launchWithTray();
  await app.page();
  await app.disconnectPage();
  await closeWindow();
  await waitFor("the window hidden to the tray", async () => (await visibleWindows()) === 0);
  await clickTrayIcon(1);
  await waitFor("the window shown again", async () => (await visibleWindows()) === 1);
  const { code } = await app.quit();
  assert.equal(code, 0);
});

test("«Выйти» disconnects and ends the program", async () => {
  const { app, home } = await launchWithTray();
  await clickTrayToggle();
  await app.waitForOutput(/трей обновлён tooltip="Orvane — подключено\\nАмстердам"/);
  assert.ok(processesUnder(home.dataDir).length > 0);
  await clickTrayQuit();
  const { code, signal } = await app.exit();
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.deepEqual(processesUnder(home.dataDir), []);
});

test("closing the window with closeToTray off ends the program while the icon is shown", async () => {
  const { app } = await launchWithTray({ closeToTray: false });
  await app.page();
  await app.disconnectPage();
  await closeWindow();
  const { code } = await app.exit();
  assert.equal(code, 0);
});
