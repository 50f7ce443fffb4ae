// The page's channel reaches the dispatcher: a command answers its reply, an unknown one the shell's refusal, a
// refused argument the bridge's text, and an event sent from a worker thread reaches the page.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { cleanUp, launchApp } from "./harness.mjs";

after(cleanUp);

test("get_status, an unknown command, a refused argument and a worker's event over the real channel", async () => {
  const app = await launchApp();
  const { evaluate, call } = await app.page();

  const status = await call("get_status");
  assert.equal(status.ok, true);
  assert.deepEqual(status.payload.state, { state: "disconnected" });
  assert.deepEqual(Object.keys(status.payload), [
    "state", "mode", "profileId", "profileName", "server", "socksPort", "httpPort", "connectedAtMs", "check",
  ]);

  assert.deepEqual(await call("Get_status"), { ok: false, payload: "Command Get_status not found" });
  assert.deepEqual(await call("select_profile", {}), {
    ok: false,
    payload: "invalid args `id` for command `select_profile`: command select_profile missing required key id",
  });

  const settings = await call("get_settings");
  assert.equal(settings.ok, true);
  assert.equal(Object.keys(settings.payload).length, 20);

  // install_core runs on a worker; its first stage goes out as "vpn://download" from there. The release listing
  // is a closed loopback port, so the installation ends right after it.
  const [event, answer] = await evaluate(`new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const bridge = channel.objects.bridge;
      let event;
      bridge.eventRaised.connect((name, payload) => { if (name === "vpn://download" && !event) event = JSON.parse(payload); });
      bridge.answered.connect((id, ok, payload) => { if (id === 4242) resolve([event, [ok, JSON.parse(payload)]]); });
      bridge.call("install_core", JSON.stringify({ kind: "xray" }), 4242);
    });
  })`);
  assert.deepEqual(event, { kind: "xray", stage: "resolving", received: 0, total: null });
  assert.equal(answer[0], false);

  const { code } = await app.quit();
  assert.equal(code, 0);
});
