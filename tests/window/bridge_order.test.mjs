// Answers and events applied in the order the shell sent them, in the real window. The page's own call for a
// server choice is answered with the whole library, large enough to be fetched by its token; the page's fetch of
// that body is held back in the page. Meanwhile the subscription refresh, whose panel answers only now, sends the
// refreshed library as an event: it reaches the page after the older answer's token and before its body. The page
// applies it only once that answer is in, so the refreshed library is what stays.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchApp, listenEvents, makeHome, testChannel, waitFor } from "./harness.mjs";

const servers = [];
after(async () => {
  for (const server of servers) server.close();
  await cleanUp();
});

function listen(server) {
  servers.push(server);
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
}

const uuid = (prefix, i) => `${prefix}-0000-4000-8000-${String(i).padStart(12, "0")}`;
const trojan = (port, name) =>
  `trojan://secret@[::ffff:127.0.0.1]:${port}?security=tls&sni=vpn.example#${encodeURIComponent(name)}`;

// In the page: every body fetched from /answer/ waits until `__releaseAnswers()`; `__answers` counts them.
const holdAnswers = `(() => {
  const answers = (window.__answers = { held: [], loaded: 0 });
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    this.__url = String(url);
    return open.call(this, method, url, ...rest);
  };
  XMLHttpRequest.prototype.send = function (...args) {
    if (!this.__url.startsWith("/answer/")) return send.apply(this, args);
    // After the page's own load handler, which was set before send.
    this.addEventListener("loadend", () => (answers.loaded += 1));
    answers.held.push(() => send.apply(this, args));
  };
  window.__releaseAnswers = () => {
    XMLHttpRequest.prototype.send = send;
    for (const go of answers.held) go();
    return answers.held.length;
  };
  return true;
})()`;

test("an event sent after a large answer waits for that answer's body, and the newer library stays", async () => {
  // The probes' far end, so that the first latency run ends quickly.
  const probes = await listen(createTcpServer((socket) => socket.destroy()));
  // The panel holds the refresh's request until the test lets it go.
  let answerPanel;
  const panelAsked = new Promise((resolve) => {
    answerPanel = resolve;
  });
  const panelPort = await listen(
    createHttpServer((request, response) => {
      if (request.url !== "/sub") return response.writeHead(404).end();
      answerPanel(() => {
        response.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
        response.end(Buffer.from(trojan(probes, "🇳🇱 Нидерланды • Новый"), "utf8").toString("base64"));
      });
    }),
  );

  const home = makeHome({ settings: { autoUpdateSubscriptions: true } });
  const subscription = {
    id: uuid("10000000", 0),
    name: "Панель",
    url: `http://127.0.0.1:${panelPort}/sub`,
    format: "links",
    updateIntervalHours: 12,
  };
  // Servers added by hand, with long passwords, make the library larger than the channel takes (and few enough
  // for the Locations view to draw every one); the subscription brings one of its own.
  const local = Array.from({ length: 40 }, (_, i) => ({
    id: uuid("00000000", i),
    name: `🇩🇪 Германия • Франкфурт №${i} — «узел»`,
    address: "::ffff:127.0.0.1",
    port: probes,
    protocol: { kind: "trojan", password: `пароль-${i}-${"x".repeat(2000)}` },
    stream: { network: "tcp", security: "tls", alpn: [] },
  }));
  const old = { ...local[0], id: uuid("20000000", 0), name: "🇳🇱 Нидерланды • Старый", subscriptionId: subscription.id };
  writeFileSync(
    join(home.dataDir, "data", "profiles.json"),
    JSON.stringify({ version: 2, profiles: [old, ...local], subscriptions: [subscription], selected: null, auto_select: false }),
  );

  const app = await launchApp({ home });
  const { evaluate } = await app.page();
  const inPage = (fn, ...args) => evaluate(`(${fn})(...${JSON.stringify(args)})`);
  const variants = () =>
    inPage(`() => [...document.querySelectorAll(".variant__label")].map((label) => label.textContent)
      .filter((label) => label === "Старый" || label === "Новый")`);

  // Locations, once the first latency run has ended (its answer may be a large one too).
  await waitFor("the sidebar", () => inPage(`() => !!document.querySelector(".sidebar")`));
  await inPage(`() => {
    [...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.includes("Локации")).click();
    return true;
  }`);
  await waitFor("the subscription's server", async () => (await variants()).includes("Старый"));
  await waitFor("the first latency run", () => inPage(`() => !document.querySelector(".latency--pending")`));
  const releasePanel = await panelAsked;

  // The test listens to the same channel: its listener runs after the page's own, in the same task.
  await evaluate(`${testChannel}.then(({ bridge }) => {
    window.__libraryEvents = 0;
    ${listenEvents}(bridge, (name) => { if (name === "vpn://library") window.__libraryEvents += 1; });
    return ${holdAnswers};
  })`);
  // The page's own call: a server of the hand-added ones is chosen, and the answer is the whole library.
  await inPage(`() => {
    const own = [...document.querySelectorAll(".section")].find((section) =>
      section.querySelector(".section__title")?.textContent === "Добавленные вручную");
    own.querySelector(".variant__button").click();
    return true;
  }`);
  await waitFor("the choice's answer, held", () => inPage(`() => window.__answers.held.length === 1`));

  releasePanel();
  await waitFor("the refreshed library's event", () => inPage(`() => window.__libraryEvents === 1`));
  // One more round trip over the channel: whatever the page did with the event has been drawn by now.
  const [ok] = await evaluate(`${testChannel}.then(({ call }) => call("get_status", {}))`);
  assert.equal(ok, true);
  assert.deepEqual(await variants(), ["Старый"], "the event waits behind the answer whose body is on its way");

  assert.equal(await inPage(`() => window.__releaseAnswers()`), 1);
  await waitFor("the answer's body in and the event applied after it", async () =>
    (await inPage(`() => window.__answers.loaded === 1`)) && (await variants()).join() === "Новый",
  );
  // Once more after another round trip; the choice itself, made before the refresh, is in both libraries.
  const [, libraryJson] = await evaluate(`${testChannel}.then(({ call }) => call("get_library", {}))`);
  assert.equal(JSON.parse(libraryJson).selectedId, local[0].id);
  assert.deepEqual(await variants(), ["Новый"], "the older answer did not overwrite the newer library");
  assert.equal(await inPage(`() => document.querySelectorAll(".variant__button--selected").length`), 1);

  const { code } = await app.quit();
  assert.equal(code, 0);
});
