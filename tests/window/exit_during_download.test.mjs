// Every way out ends the program while downloads are under way: a subscription refresh and a core installation
// whose far end sends one byte a second, and a second refresh waiting for the first. The downloads are cancelled
// (the far end sees its connections closed), the waiting refresh never starts its own, and nothing of the cut-off
// downloads is recorded on the subscriptions.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  cleanUp,
  closeWindow,
  launchApp,
  makeHome,
  pickFromTrayMenu,
  startTrayHost,
  testChannel,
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

// An HTTP server on a loopback port of its own choosing that answers every request with a long body, one byte a
// second; `requests` lists the paths asked for, `open` the connections not yet closed.
function tricklingServer() {
  const requests = [];
  const open = new Set();
  const server = createServer((socket) => {
    open.add(socket);
    let head = "";
    let timer;
    socket.on("data", (chunk) => {
      if (timer) return;
      head += chunk.toString("latin1");
      if (!head.includes("\r\n\r\n")) return;
      requests.push(head.split(" ")[1]);
      socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
      timer = setInterval(() => socket.write("v"), 1000);
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      clearInterval(timer);
      open.delete(socket);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, port: server.address().port, requests, open })),
  );
}

const subscriptionIds = ["7b0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a01", "7b0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a02"];

function writeSubscriptions(home, port) {
  const data = join(home.dataDir, "data");
  mkdirSync(data, { recursive: true });
  const subscriptions = subscriptionIds.map((id, i) => ({
    id,
    name: `Провайдер ${i + 1}`,
    url: `http://127.0.0.1:${port}/sub/${i + 1}`,
  }));
  const store = { version: 2, profiles: [], subscriptions, selected: null, auto_select: false };
  writeFileSync(join(data, "profiles.json"), JSON.stringify(store, null, 2));
}

const ways = {
  async "closing the window"(app) {
    await app.disconnectPage();
    await closeWindow();
  },
  async "«Выйти» in the tray menu"(app) {
    await app.disconnectPage();
    await pickFromTrayMenu(["Up"]);
  },
  async SIGTERM(app) {
    await app.disconnectPage();
    app.child.kill("SIGTERM");
  },
};

for (const [way, takeIt] of Object.entries(ways)) {
  test(`${way} cancels the downloads under way and ends the program`, async (t) => {
    const far = await tricklingServer();
    try {
      const home = makeHome({ settings: { closeToTray: way !== "closing the window", autoUpdateSubscriptions: false } });
      writeSubscriptions(home, far.port);
      const app = await launchApp({
        home,
        env: { ORVANE_RELEASES_URL: `http://127.0.0.1:${far.port}`, ORVANE_LOG: "orvane_lib=debug" },
      });
      await app.waitForOutput(/значок в трее показан available=true/, 120000);
      const { evaluate } = await app.page();
      await evaluate(`${testChannel}.then(({ call }) => {
        call("update_subscription", { id: ${JSON.stringify(subscriptionIds[0])} });
        call("update_subscription", { id: ${JSON.stringify(subscriptionIds[1])} });
        call("install_core", { kind: "xray" });
        return true;
      })`);
      // One refresh downloads, the other waits for it; the installation reads the release listing.
      await waitFor("a subscription download and the release listing", () => {
        const subscriptions = far.requests.filter((path) => path.startsWith("/sub/")).length;
        const listings = far.requests.filter((path) => path.includes("/releases/latest")).length;
        return subscriptions === 1 && listings === 1;
      }, 120000);

      const asked = Date.now();
      await takeIt(app);
      const { code, signal } = await app.exit(120000);
      t.diagnostic(`${way}: the program ended ${Date.now() - asked} ms after the request`);
      assert.equal(signal, null);
      assert.equal(code, 0);
      await waitFor("every download connection closed", () => far.open.size === 0, 120000);
      assert.equal(far.requests.length, 2, `no download started after the exit: ${far.requests.join(", ")}`);
      const stored = JSON.parse(readFileSync(join(home.dataDir, "data", "profiles.json"), "utf8"));
      for (const subscription of stored.subscriptions) {
        assert.equal(subscription.lastError ?? null, null, "a cancelled download is no failure of the subscription");
      }
    } finally {
      far.server.close();
    }
  });
}
