// Many calls in flight over the real channel: 100 ping_profiles and get_library calls sent at once over a library
// of 300 servers, with get_status sent once the first of them has answered. The probes reach listeners on
// 127.0.0.1; one server never accepts and its queue is full, so every ping_profiles call runs into the 4 s limit.
// Every call gets exactly one answer, under its own call id, with the reply of its own command. How long the GUI
// thread is held meanwhile is a matter for bench/bridge_roundtrip.mjs: on a loaded machine even one turn of its
// event loop can take longer than the probes' limit, so the order of the answers proves nothing here.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, fetchLargeAnswer, launchApp, makeHome, testChannel, writeProfiles } from "./harness.mjs";

const listeners = [];
after(async () => {
  await cleanUp();
  for (const server of listeners) server.close();
});

function listen() {
  // Held until the probe closes it: a reset of our own could reach the probe before its connect is seen.
  const server = createServer((socket) => socket.on("error", () => {}).on("end", () => socket.destroy()).resume());
  listeners.push(server);
  return new Promise((resolve) => server.listen({ port: 0, host: "127.0.0.1", backlog: 1024 }, () => resolve(server.address().port)));
}

// A listener in a process of its own that never accepts, with its accept queue filled: the kernel ignores any
// further handshake to it.
async function silentListener() {
  const script = `const s = require("net").createServer().listen({ port: 0, host: "127.0.0.1", backlog: 1 }, () => {
    console.log(s.address().port);
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
  });`;
  const child = spawn(process.execPath, ["-e", script], { stdio: ["ignore", "pipe", "inherit"] });
  after(() => child.kill("SIGKILL"));
  const port = await new Promise((resolve) => child.stdout.once("data", (data) => resolve(Number(String(data)))));
  for (let i = 0; i < 2; i++) {
    const socket = connect(port, "127.0.0.1");
    after(() => socket.destroy());
    await new Promise((resolve) => socket.once("connect", resolve));
  }
  return port;
}

// A probe's text when the connect ran into its limit.
const kTimedOut = "ошибка сети: сервер не ответил вовремя";

const commandOf = (index) => (index % 2 ? "get_library" : "ping_profiles");

// How many ids an answer's reply names, or what else it is.
function repliedIds(answer) {
  const { payload } = answer;
  if (Array.isArray(payload)) return payload.map((result) => result?.id);
  if (Array.isArray(payload?.profiles)) return payload.profiles.map((profile) => profile?.id);
  return undefined;
}

function wrongReplies(answers, ids) {
  const expected = JSON.stringify([...ids].sort());
  return answers.filter((answer) => {
    if (answer.id === -1100) return false;
    const named = repliedIds(answer);
    return !answer.ok || !named || JSON.stringify([...named].sort()) !== expected;
  });
}

// What a run whose replies lacked servers leaves to find the cause by: every answer in the order it came, the
// store as the app's data folder holds it now, the same two commands asked again once the burst is over, the
// page's own messages and the app's last output lines.
async function lossReport(app, page, home, answers, wrong) {
  const lines = [`${wrong.length} of 100 replies did not name the 300 stored servers; the answers as they came:`];
  for (const answer of answers) {
    const command = answer.id === -1100 ? "get_status" : commandOf(-1000 - answer.id);
    const named = repliedIds(answer);
    const text = JSON.stringify(answer.payload);
    lines.push(
      `  #${answer.arrival} call ${answer.id} ${command} ok=${answer.ok} via ${answer.road}, ${answer.chars} chars, ` +
        `${named ? `${named.length} ids` : `reply ${text.length > 200 ? `${text.slice(0, 200)}...` : text}`}` +
        (wrong.includes(answer) ? "  <-- wrong" : ""),
    );
  }
  const data = join(home.dataDir, "data");
  lines.push(`the app was started ${app.starts} time(s) in this home; its data folder: ${readdirSync(data).join(", ")}`);
  const storePath = join(data, "profiles.json");
  if (existsSync(storePath)) {
    const text = readFileSync(storePath, "utf8");
    let count = "not JSON";
    try {
      count = JSON.parse(text).profiles?.length;
    } catch {
      // reported as it is
    }
    lines.push(`profiles.json: ${text.length} chars, ${count} profiles`);
  }
  for (const [name, args] of [["get_library", {}], ["ping_profiles", { ids: [] }]]) {
    try {
      const { ok, payload } = await page.call(name, args);
      const named = repliedIds({ payload });
      lines.push(`${name} asked again: ok=${ok}, ${named ? `${named.length} ids` : JSON.stringify(payload)}`);
    } catch (error) {
      lines.push(`${name} asked again: ${error.message}`);
    }
  }
  const noted = page.messages.filter((message) => message.level !== "log" && message.level !== "debug");
  lines.push(`page messages (${noted.length}):`, ...noted.slice(-20).map((message) => `  ${message.level}: ${message.text}`));
  lines.push(app.lastLines(80));
  return lines.join("\n");
}

test("100 calls in flight and get_status among them: every call id once with its own reply", async () => {
  const ports = [await listen(), await listen()];
  const silent = await silentListener();
  const home = makeHome({ settings: { autoUpdateSubscriptions: false } });
  const ids = Array.from({ length: 300 }, (_, i) => `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`);
  writeProfiles(
    home,
    ids.map((id, i) => ({
      id,
      name: `Сервер №${i}`,
      // An IPv4-mapped loopback address: 127.0.0.1 as written would be an information row, which is never probed.
      address: "::ffff:127.0.0.1",
      port: i === 0 ? silent : ports[i % 2],
      protocol: { kind: "trojan", password: "secret" },
      stream: { network: "tcp", security: "tls", alpn: [] },
    })),
  );
  const app = await launchApp({ home });
  const page = await app.page();

  const answers = await page.evaluate(`new Promise((resolve) => {
    ${testChannel}.then(({ bridge }) => {
      const answers = [];
      const record = (id, ok, payload, road) => {
        answers.push({ id, ok, payload: JSON.parse(payload), arrival: answers.length, road, chars: payload.length });
        // The first answer shows the shell has taken the whole burst in; get_status goes out then.
        if (answers.length === 1) bridge.call("get_status", "{}", -1100);
        if (answers.length === 101) resolve(answers);
      };
      bridge.answered.connect((id, ok, payload) => {
        if (id <= -1000 && id >= -1100) record(id, ok, payload, "channel");
      });
      // The library answers are large ones: their bodies are fetched by their tokens.
      bridge.answeredLarge.connect(async (id, token) => {
        if (id > -1000 || id < -1100) return;
        const body = await ${fetchLargeAnswer}(token);
        record(id, body !== null, body ?? "null", "fetched");
      });
      for (let i = 0; i < 100; i++) {
        bridge.call(i % 2 ? "get_library" : "ping_profiles", JSON.stringify(i % 2 ? {} : { ids: [] }), -1000 - i);
      }
    });
  })`);

  const byId = new Map(answers.map((answer) => [answer.id, answer]));
  assert.equal(byId.size, 101, "every call id answered exactly once");
  const wrong = wrongReplies(answers, ids);
  if (wrong.length > 0) assert.fail(await lossReport(app, page, home, answers, wrong));
  assert.deepEqual(byId.get(-1100).payload.state, { state: "disconnected" });
  for (let i = 0; i < 100; i++) {
    const { ok, payload } = byId.get(-1000 - i);
    assert.equal(ok, true);
    if (i % 2) {
      assert.deepEqual(payload.profiles.map((profile) => profile.id), ids);
    } else {
      assert.deepEqual(payload.map((result) => result.id).sort(), ids);
      // The silent server always runs out of time; on a heavily loaded machine another probe may too, but a
      // listening server is never refused, and no probe breaks on a fault of its own.
      assert.equal(payload.find((result) => result.id === ids[0]).error, kTimedOut);
      assert.ok(payload.every((result) => (result.error === null) === result.latencyMs >= 1), JSON.stringify(payload[0]));
      const otherErrors = [...new Set(payload.map((result) => result.error).filter((error) => error && error !== kTimedOut))];
      assert.deepEqual(otherErrors, [], `ping_profiles call ${-1000 - i}`);
    }
  }

  const { code } = await app.quit();
  assert.equal(code, 0);
});
