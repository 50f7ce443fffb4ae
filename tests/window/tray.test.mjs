// The tray under a real tray host (trayer): the icon is there, its menu's toggle connects and disconnects
// through the stand-in core, the tooltip follows, and the page receives the "vpn://status" and "vpn://log" events.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, test } from "node:test";

import { cleanUp, freePort, installStandInCores, launchApp, makeHome, waitFor, writeProfiles } from "./harness.mjs";

const trayHost = spawn("trayer", ["--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"], {
  stdio: "ignore",
});
after(async () => {
  await cleanUp();
  trayHost.kill("SIGTERM");
});

// The toggle through the menu: a right click on the icon (the host's first slot), then the keyboard, past the
// disabled server line, to the toggle.
function clickTrayToggle() {
  execFileSync("xdotool", ["mousemove", "16", "16", "click", "3"]);
  execFileSync("xdotool", ["sleep", "0.5", "key", "Down", "Down", "Return"]);
}

test("the tray's toggle connects and disconnects, and the tooltip and the page follow", async () => {
  const [socksPort, httpPort, closedPort] = [await freePort(), await freePort(), await freePort()];
  const home = makeHome({ settings: { socksPort, httpPort } });
  installStandInCores(home);
  writeProfiles(home, [
    {
      id: "5a0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a5b",
      name: "Амстердам",
      address: "::ffff:127.0.0.1",
      port: closedPort,
      protocol: { kind: "trojan", password: "secret" },
      stream: { security: "tls" },
    },
  ]);
  const app = await launchApp({
    home,
    env: { ORVANE_LOG: "orvane_lib=debug", ORVANE_CONNECTIVITY_CHECK_URL: `http://127.0.0.1:${closedPort}/generate_204` },
  });
  await app.waitForOutput(/значок в трее показан available=true/);
  await app.waitForOutput(/трей обновлён tooltip="Orvane — не подключено\\nАмстердам"/);

  const { evaluate } = await app.page();
  await evaluate(`new Promise((resolve) => {
    window.__events = [];
    new QWebChannel(qt.webChannelTransport, (channel) => {
      channel.objects.bridge.eventRaised.connect((name, payload) => window.__events.push([name, JSON.parse(payload)]));
      resolve();
    });
  })`);
  const events = (name) => evaluate(`window.__events.filter(([n]) => n === ${JSON.stringify(name)}).map(([, p]) => p)`);

  clickTrayToggle();
  await app.waitForOutput(/трей обновлён tooltip="Orvane — подключено\\nАмстердам"/);
  await waitFor("the connected status on the page", async () =>
    (await events("vpn://status")).some((status) => status.state?.state === "connected"),
  );
  const lines = await events("vpn://log");
  assert.ok(lines.length > 0);
  for (const line of lines) assert.deepEqual(Object.keys(line), ["source", "level", "text", "timestampMs"]);
  assert.ok(lines.some((line) => line.source === "xray"), JSON.stringify(lines));

  clickTrayToggle();
  await app.waitForOutput(/трей обновлён tooltip="Orvane — подключено\\nАмстердам"[\s\S]*трей обновлён tooltip="Orvane — не подключено\\nАмстердам"/);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
