// The real-window harness: starts the built application in a temporary home on the current (virtual) display,
// with its DevTools port on a free loopback port, and reads its page through the DevTools protocol.
//
//   const app = await launchApp();          // ORVANE_APP, a fresh HOME and XDG_DATA_HOME, the port
//   const page = await app.page();          // the main window's page, reloaded with every message recorded
//   await page.evaluate("document.documentElement.lang");
//   await app.quit();                        // SIGTERM, then the exit code
//   await cleanUp();                         // every app still running is killed, every temporary home removed
//
// Tests run it with `node --test`; CTest starts them under run-under-display (Xvfb and a session bus).

import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

export const appExecutable = process.env.ORVANE_APP;
export const x11WindowTool = process.env.ORVANE_X11_WINDOW;
export const fakeCore = process.env.ORVANE_FAKE_CORE;
if (!appExecutable) throw new Error("ORVANE_APP must name the built application");

const launched = new Set();
const homes = new Set();

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` until it gives a truthy value; fails with `what` after `limitMs`.
export async function waitFor(what, check, limitMs = 30000, stepMs = 50) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A temporary home with its data folder; `settings` (an object) is written as the app's settings.json.
export function makeHome({ settings } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "orvane-window-"));
  homes.add(dir);
  const dataHome = join(dir, "data");
  const dataDir = join(dataHome, "ru.orvane.client");
  const tmp = join(dir, "tmp");
  mkdirSync(tmp);
  if (settings) {
    mkdirSync(join(dataDir, "data"), { recursive: true });
    writeFileSync(join(dataDir, "data", "settings.json"), JSON.stringify(settings));
  }
  return { dir, dataHome, dataDir, tmp };
}

// The processes whose executable lies under `folder` (the cores of a data folder, for instance).
export function processesUnder(folder) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).startsWith(folder)) found.push(Number(entry));
    } catch {
      // gone, or not ours to look at
    }
  }
  return found;
}

class RunningApp {
  constructor(child, home, port) {
    this.child = child;
    this.home = home;
    this.port = port;
    this.output = "";
    this.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        launched.delete(this);
        resolve({ code, signal });
      });
    });
    child.stdout.on("data", (chunk) => (this.output += chunk));
    child.stderr.on("data", (chunk) => (this.output += chunk));
  }

  get devtools() {
    return `http://127.0.0.1:${this.port}`;
  }

  async waitForOutput(pattern, limitMs = 30000) {
    return waitFor(`output ${pattern}`, () => pattern.test(this.output), limitMs);
  }

  // The exit, or a failure after `limitMs`.
  async exit(limitMs = 30000) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the app did not exit within ${limitMs} ms`)), limitMs);
    });
    try {
      return await Promise.race([this.exited, limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  async quit(limitMs = 30000) {
    await this.disconnectPage();
    this.child.kill("SIGTERM");
    return this.exit(limitMs);
  }

  // The main window's page, reached over the DevTools port. It is reloaded once attached, so that every console
  // message, exception and policy violation of its load is recorded in `page.messages` and `page.violations`.
  async page() {
    if (this.attached) return this.attached;
    await waitFor("the DevTools port", async () => {
      try {
        const targets = await (await fetch(`${this.devtools}/json/list`)).json();
        return targets.some((target) => target.url.startsWith("orvane://app/"));
      } catch {
        return false;
      }
    });
    this.browser = await chromium.connectOverCDP(this.devtools, { noDefaults: true });
    const pages = this.browser.contexts().flatMap((context) => context.pages());
    const page = pages.find((candidate) => candidate.url().startsWith("orvane://app/"));
    if (!page) throw new Error("no page of the app among the DevTools targets");
    const cdp = await page.context().newCDPSession(page);
    const messages = [];
    const violations = [];
    cdp.on("Runtime.consoleAPICalled", (event) =>
      messages.push({ level: event.type, text: event.args.map((arg) => arg.value ?? arg.description).join(" ") }),
    );
    cdp.on("Runtime.exceptionThrown", (event) =>
      messages.push({ level: "error", text: event.exceptionDetails.exception?.description ?? event.exceptionDetails.text }),
    );
    cdp.on("Log.entryAdded", ({ entry }) => messages.push({ level: entry.level, text: entry.text, url: entry.url }));
    await cdp.send("Runtime.enable");
    await cdp.send("Log.enable");
    await cdp.send("Page.enable");
    await cdp.send("Page.addScriptToEvaluateOnNewDocument", {
      source: `document.addEventListener("securitypolicyviolation", (event) =>
        console.warn("csp-violation", event.violatedDirective, event.blockedURI));`,
    });
    // The page's own channel, kept at window.__pageChannel for the tests and the benchmarks: a second QWebChannel
    // on the same transport would take over its messages and leave the page without its answers and events.
    await cdp.send("Page.addScriptToEvaluateOnNewDocument", {
      source: `(() => {
        let wrapped;
        Object.defineProperty(window, "QWebChannel", {
          configurable: true,
          get: () => wrapped,
          set: (Original) => {
            wrapped = function (transport, ready, converters) {
              return new Original(transport, (channel) => { window.__pageChannel = channel; ready(channel); }, converters);
            };
          },
        });
      })();`,
    });
    cdp.on("Runtime.consoleAPICalled", (event) => {
      if (event.args[0]?.value === "csp-violation") violations.push(event.args.slice(1).map((arg) => arg.value));
    });
    await page.reload({ waitUntil: "load" });
    this.attached = {
      page,
      cdp,
      messages,
      violations,
      evaluate: (expression) => evaluate(cdp, expression),
      call: (name, args = {}) => callCommand(cdp, name, args),
    };
    return this.attached;
  }

  async disconnectPage() {
    if (!this.browser) return;
    const browser = this.browser;
    this.browser = undefined;
    this.attached = undefined;
    // Leaves the app running: only the DevTools connection goes.
    await browser.close().catch(() => {});
  }
}

// Evaluates an expression in the page (awaiting a promise) and gives its value.
async function evaluate(cdp, expression) {
  const { result, exceptionDetails } = await cdp.send("Runtime.evaluate", {
    expression,
    awaitPromise: true,
    returnByValue: true,
  });
  if (exceptionDetails) throw new Error(`page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
  return result.value;
}

// In the page: a promise of the JSON text of the large answer kept under `token`, or of null when the shell
// refuses it (unknown, already taken, or asked for from elsewhere).
export const fetchLargeAnswer = `((token) => new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.open("GET", "/answer/" + token);
  request.onload = () => resolve(request.status === 200 ? request.responseText : null);
  request.onerror = () => resolve(null);
  request.send();
}))`;

// The tests' way to the shell's bridge object: the page's own channel (kept at window.__pageChannel, above), so
// that the page goes on hearing its answers and events; a promise of `{ bridge, call(name, args) }`, where `call`
// gives `[ok, payloadJson, road]`, road "channel" or "fetched" (a large answer, fetched by its token). The page
// numbers its calls from 1 up; the tests' calls are numbered from -1 down, and each side leaves the other's answers
// alone.
export const testChannel = `(window.__orvaneTestChannel ??= new Promise((resolve) => {
  const look = () => (window.__pageChannel ? resolve(window.__pageChannel.objects.bridge) : setTimeout(look, 10));
  look();
}).then((bridge) => {
  const pending = new Map();
  let last = 0;
  bridge.answered.connect((id, ok, payload) => {
    pending.get(id)?.([ok, payload, "channel"]);
    pending.delete(id);
  });
  bridge.answeredLarge.connect((id, token) => {
    const done = pending.get(id);
    if (!done) return;
    pending.delete(id);
    ${fetchLargeAnswer}(token).then((body) =>
      done(body === null ? [false, JSON.stringify("the large answer could not be fetched"), "fetched"] : [true, body, "fetched"]),
    );
  });
  const call = (name, args = {}) =>
    new Promise((done) => {
      const id = --last;
      pending.set(id, done);
      bridge.call(name, JSON.stringify(args), id);
    });
  return { bridge, call };
}))`;

// In the page: `${listenEvents}(bridge, (name, payload) => ...)` calls the handler for every event the shell
// sends, in order, with its payload parsed; the shell sends the events queued together as one batch.
export const listenEvents = `((bridge, handler) => bridge.eventsRaised.connect((batch) => {
  for (const [name, payload] of JSON.parse(batch)) handler(name, payload);
}))`;

// Calls a command over the page's channel: {ok, payload} with the payload parsed.
async function callCommand(cdp, name, args) {
  const [ok, payload] = await evaluate(cdp, `${testChannel}.then(({ call }) => call(${JSON.stringify(name)}, ${JSON.stringify(args)}))`);
  return { ok, payload: JSON.parse(payload) };
}

// Installs the stand-in core of the tests as both cores of the home's data folder.
export function installStandInCores(home) {
  if (!fakeCore) throw new Error("ORVANE_FAKE_CORE must name the stand-in core");
  mkdirSync(join(home.dataDir, "bin"), { recursive: true });
  for (const name of ["xray", "sing-box"]) {
    copyFileSync(fakeCore, join(home.dataDir, "bin", name));
    chmodSync(join(home.dataDir, "bin", name), 0o755);
  }
}

// Writes profiles.json with the given profiles, the first one selected.
export function writeProfiles(home, profiles) {
  mkdirSync(join(home.dataDir, "data"), { recursive: true });
  const store = { version: 2, profiles, subscriptions: [], selected: profiles[0]?.id ?? null, auto_select: false };
  writeFileSync(join(home.dataDir, "data", "profiles.json"), JSON.stringify(store, null, 2));
}

// The app started in a home with the stand-in cores and one selected server, a Trojan profile (`profile` changes
// its fields) on a closed loopback port: a connection starts the stand-in on the free SOCKS and HTTP ports of the
// settings (`settings` adds to them), and the connectivity check after it asks that closed port, so nothing leaves
// the machine. `env` adds to the app's environment.
export async function launchWithServer({ settings = {}, profile = {}, env = {} } = {}) {
  const [socksPort, httpPort, closedPort] = [await freePort(), await freePort(), await freePort()];
  const home = makeHome({ settings: { socksPort, httpPort, ...settings } });
  installStandInCores(home);
  const server = {
    id: "5a0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a5b",
    name: "Амстердам",
    address: "::ffff:127.0.0.1",
    port: closedPort,
    protocol: { kind: "trojan", password: "secret" },
    stream: { security: "tls" },
    ...profile,
  };
  writeProfiles(home, [server]);
  const app = await launchApp({
    home,
    env: { ORVANE_CONNECTIVITY_CHECK_URL: `http://127.0.0.1:${closedPort}/generate_204`, ...env },
  });
  return { app, home, profile: server, socksPort, httpPort, closedPort };
}

// Starts the app in `home` (a fresh one by default). `devtools: false` starts it without a DevTools port, as a
// second start that only hands over would be; `executable` starts another program in the app's place and setting.
export async function launchApp({ home = makeHome(), args = [], env = {}, devtools = true, executable = appExecutable } = {}) {
  const port = devtools ? await freePort() : undefined;
  const environment = {
    ...process.env,
    HOME: home.dir,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: join(home.dir, "config"),
    XDG_CACHE_HOME: join(home.dir, "cache"),
    // The instance lock and socket live in the temporary folder: one of the home's own, removed with it.
    TMPDIR: home.tmp,
    NO_COLOR: "1",
    // The update check at start-up asks a port where nothing listens, never the release host on the internet.
    ORVANE_UPDATE_URL: `http://127.0.0.1:${await freePort()}/latest.json`,
    ...env,
  };
  delete environment.QTWEBENGINE_REMOTE_DEBUGGING;
  if (devtools) environment.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${port}`;
  if (process.getuid?.() === 0) environment.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const child = spawn(executable, args, { env: environment, stdio: ["ignore", "pipe", "pipe"] });
  const app = new RunningApp(child, home, port);
  launched.add(app);
  return app;
}

function x11Window(command, title) {
  if (!x11WindowTool) throw new Error("ORVANE_X11_WINDOW must name the x11_window tool");
  const child = spawn(x11WindowTool, [command, title], { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  return new Promise((resolve) => child.on("exit", (code) => resolve({ code, output })));
}

// Sends the window titled `title` the close request of a window manager's close button.
export async function closeWindow(title = "Orvane") {
  const { code } = await x11Window("close", title);
  if (code !== 0) throw new Error(`no window titled ${title} to close`);
}

// How many windows titled `title` are on the screen (mapped and viewable).
export async function visibleWindows(title = "Orvane") {
  const { code, output } = await x11Window("visible", title);
  if (code !== 0) throw new Error("x11_window failed");
  return Number(output.trim());
}

// Kills every app this harness started that still runs and removes every temporary home.
export async function cleanUp() {
  for (const app of [...launched]) {
    await app.disconnectPage();
    app.child.kill("SIGKILL");
    await app.exited;
  }
  for (const dir of homes) rmSync(dir, { recursive: true, force: true });
  homes.clear();
}
