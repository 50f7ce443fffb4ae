// The real-window harness: starts the built application in a temporary home on the current (virtual) display,
// with its DevTools port on a reserved loopback port, and reads its page through the DevTools protocol.
//
//   const app = await launchApp();          // ORVANE_APP, a fresh HOME and XDG_DATA_HOME
//   const page = await app.page();          // the main window's page, reloaded with every message recorded
//   await page.evaluate("document.documentElement.lang");
//   await app.quit();                        // SIGTERM, then the exit code
//   await cleanUp();                         // every app still running is killed, every temporary home removed
//
// Tests run it with `node --test`; CTest starts them under run-under-display (Xvfb and a session bus).
//
// Nothing here depends on how fast the machine is. A port that a program binds later is reserved (`reservedPort`,
// the C++ tests' ReservedPort, held by port_reserver for this process's life); every wait ends on what it waits
// for, fails at once with the app's last lines when an app that was running ends meanwhile, and gives up only
// after `waitLimitMs`, minutes.

import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

export const appExecutable = process.env.ORVANE_APP;
export const x11WindowTool = process.env.ORVANE_X11_WINDOW;
export const fakeCore = process.env.ORVANE_FAKE_CORE;
if (!appExecutable) throw new Error("ORVANE_APP must name the built application");
// The build's port_reserver, beside the app in the same build folder unless named.
const portReserverProgram =
  process.env.ORVANE_PORT_RESERVER ?? join(dirname(appExecutable), "tests", "window", "port_reserver");

// The longest any wait lasts: a bound for a hung run, never a measure of speed.
export const waitLimitMs = 4 * 60 * 1000;

// Every app this harness started, running or ended, and the temporary homes.
const started = new Set();
const homes = new Set();

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` until it gives a truthy value, and gives that value. Fails at once when an app that was running
// as the wait began ends before that (with its last output lines), and after `limitMs` at the latest.
export async function waitFor(what, check, limitMs = waitLimitMs, stepMs = 50) {
  const running = [...started].filter((app) => !app.ended);
  const endedApp = () => running.find((app) => app.ended);
  const deadline = Date.now() + limitMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (error) {
      const app = endedApp();
      if (app) throw app.endedError(what);
      throw error;
    }
    if (value) return value;
    const app = endedApp();
    if (app) throw app.endedError(what);
    if (Date.now() > deadline) {
      const tails = running.map((candidate) => candidate.lastLines()).join("\n");
      throw new Error(`timed out after ${Math.round(limitMs / 1000)} s waiting for ${what}${tails ? `\n${tails}` : ""}`);
    }
    await sleep(stepMs);
  }
}

// One port_reserver for this process: each line it is sent reserves a port, whose number it answers. Its input
// ends when this process does, and the ports go with it. It keeps this process alive only while an answer is due.
let reserver;
function portReserver() {
  if (reserver) return reserver;
  const child = spawn(portReserverProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  const due = [];
  const settle = (error, port) => {
    const next = due.shift();
    if (due.length === 0) child.stdout.unref();
    if (next) error ? next.reject(error) : next.resolve(port);
  };
  child.unref();
  child.stdin.unref();
  child.stdout.unref();
  createInterface({ input: child.stdout }).on("line", (line) => settle(undefined, Number(line)));
  child.on("error", (error) => {
    reserver = undefined;
    while (due.length > 0) settle(new Error(`port_reserver (${portReserverProgram}): ${error.message}`));
  });
  child.on("exit", (code) => {
    reserver = undefined;
    while (due.length > 0) settle(new Error(`port_reserver ended (${code}) without a port`));
  });
  reserver = {
    reserve: () =>
      new Promise((resolve, reject) => {
        due.push({ resolve, reject });
        child.stdout.ref();
        child.stdin.write("\n");
      }),
  };
  return reserver;
}

// A port of 127.0.0.1 for a program that binds it later (a core's inbound), or for nothing at all to listen on:
// outside the range the kernel hands out by itself, and held against every other test until this process ends.
export function reservedPort() {
  return portReserver().reserve();
}

// The earlier name of reservedPort.
export const freePort = reservedPort;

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
  // `start(port)` spawns the app with its DevTools port (none when undefined).
  constructor(start, home, port) {
    this.start = start;
    this.home = home;
    this.port = port;
    this.attach(start(port));
  }

  attach(child) {
    this.child = child;
    // More than one when the DevTools port was taken and the app was started again in the same home.
    this.starts = (this.starts ?? 0) + 1;
    this.output = "";
    this.ended = undefined;
    this.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        if (this.child !== child) return resolve({ code, signal });
        this.ended = { code, signal };
        resolve(this.ended);
      });
    });
    const record = (chunk) => {
      if (this.child === child) this.output += chunk;
    };
    child.stdout.on("data", record);
    child.stderr.on("data", record);
  }

  get devtools() {
    if (this.port === undefined) throw new Error("the app was started without a DevTools port");
    return `http://127.0.0.1:${this.port}`;
  }

  // The last lines the app wrote, for a failure's message.
  lastLines(count = 40) {
    const lines = this.output.trimEnd().split("\n").slice(-count);
    return `last lines of the app (pid ${this.child.pid}):\n  ${lines.join("\n  ")}`;
  }

  endedError(what) {
    const { code, signal } = this.ended;
    return new Error(`the app ended (code ${code}, signal ${signal}) while waiting for ${what}\n${this.lastLines()}`);
  }

  // The first match of `pattern` in the app's output.
  async waitForOutput(pattern, limitMs = waitLimitMs) {
    return waitFor(`output ${pattern}`, () => pattern.exec(this.output), limitMs);
  }

  // The DevTools address, once the web engine listens there (it says so on standard error). Qt 6.4's web engine
  // refuses port 0, so the port is a reserved one; should another program have bound it all the same, the app is
  // started again, in the same home, on another.
  async devtoolsListening() {
    for (;;) {
      const [, refused] = await this.waitForOutput(
        /DevTools listening on ws:\/\/127\.0\.0\.1:\d+\/|(Cannot start http server for devtools)/,
      );
      if (!refused) return this.devtools;
      const stale = this.child;
      const gone = this.exited;
      this.child = undefined;
      stale.kill("SIGKILL");
      await gone;
      this.port = await reservedPort();
      this.attach(this.start(this.port));
    }
  }

  // Waits until the main window's page is among the DevTools targets.
  async waitForPageTarget(stepMs = 50) {
    const address = await this.devtoolsListening();
    await waitFor(
      "the page among the DevTools targets",
      async () => {
        const targets = await (await fetch(`${address}/json/list`)).json();
        return targets.some((target) => target.url.startsWith("orvane://app/"));
      },
      waitLimitMs,
      stepMs,
    );
    return address;
  }

  // The exit, or a failure with the app's last lines after `limitMs`.
  async exit(limitMs = waitLimitMs) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`the app did not exit within ${Math.round(limitMs / 1000)} s\n${this.lastLines()}`)),
        limitMs,
      );
    });
    try {
      return await Promise.race([this.exited, limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  async quit(limitMs = waitLimitMs) {
    await this.disconnectPage();
    this.child.kill("SIGTERM");
    return this.exit(limitMs);
  }

  // The main window's page, reached over the DevTools port. It is reloaded once attached, so that every console
  // message, exception and policy violation of its load is recorded in `page.messages` and `page.violations`.
  async page() {
    if (this.attached) return this.attached;
    await this.waitForPageTarget();
    this.browser = await chromium.connectOverCDP(this.devtools, { noDefaults: true });
    const pages = this.browser.contexts().flatMap((context) => context.pages());
    const page = pages.find((candidate) => candidate.url().startsWith("orvane://app/"));
    if (!page) throw new Error("no page of the app among the DevTools targets");
    page.context().setDefaultTimeout(waitLimitMs);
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
    // Every toast the page shows, as "title: text" in the order shown, kept at window.__toastsShown: a toast closes
    // by itself after a few seconds, so a test waits for one in this record, not on the screen, where it may already
    // have gone. Only the stack's own children are watched, once the stack is drawn.
    await cdp.send("Page.addScriptToEvaluateOnNewDocument", {
      source: `(() => {
        const shown = (window.__toastsShown = []);
        const part = (toast, name) => toast.querySelector(name)?.textContent ?? "";
        const record = (node) => {
          if (node.classList?.contains("toast")) shown.push(part(node, ".toast__title") + ": " + part(node, ".toast__text"));
        };
        const toasts = new MutationObserver((changes) => changes.forEach((change) => change.addedNodes.forEach(record)));
        const stackDrawn = new MutationObserver(() => {
          const stack = document.querySelector(".toasts");
          if (!stack) return;
          stackDrawn.disconnect();
          stack.childNodes.forEach(record);
          toasts.observe(stack, { childList: true });
        });
        stackDrawn.observe(document, { childList: true, subtree: true });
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

// A fresh home with the stand-in core of the tests as both cores and the inbounds on reserved ports: the settings
// hold `socksPort` and `httpPort` (`settings` adds to them). {home, socksPort, httpPort}
export async function standInHome(settings = {}) {
  const [socksPort, httpPort] = [await reservedPort(), await reservedPort()];
  const home = makeHome({ settings: { socksPort, httpPort, ...settings } });
  installStandInCores(home);
  return { home, socksPort, httpPort };
}

// The app started in a home with the stand-in cores and one selected server, a Trojan profile (`profile` changes
// its fields) on a closed loopback port: a connection starts the stand-in on the reserved SOCKS and HTTP ports of
// the settings (`settings` adds to them), and the connectivity check after it asks that closed port, so nothing
// leaves the machine. `env` adds to the app's environment.
export async function launchWithServer({ settings = {}, profile = {}, env = {} } = {}) {
  const { home, socksPort, httpPort } = await standInHome(settings);
  const closedPort = await reservedPort();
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
  const environment = {
    ...process.env,
    HOME: home.dir,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: join(home.dir, "config"),
    XDG_CACHE_HOME: join(home.dir, "cache"),
    // A temporary folder of the home's own, removed with it (the instance's lock and socket are in the data folder).
    TMPDIR: home.tmp,
    NO_COLOR: "1",
    // The update check at start-up asks a port where nothing listens, never the release host on the internet.
    ORVANE_UPDATE_URL: `http://127.0.0.1:${await reservedPort()}/latest.json`,
    ...env,
  };
  delete environment.QTWEBENGINE_REMOTE_DEBUGGING;
  if (process.getuid?.() === 0) environment.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const start = (port) => {
    const env = { ...environment };
    if (port !== undefined) env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${port}`;
    return spawn(executable, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  };
  const app = new RunningApp(start, home, devtools ? await reservedPort() : undefined);
  started.add(app);
  return app;
}

function x11Window(...args) {
  if (!x11WindowTool) throw new Error("ORVANE_X11_WINDOW must name the x11_window tool");
  const child = spawn(x11WindowTool, args, { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  return new Promise((resolve) => child.on("exit", (code) => resolve({ code, output: output.trim() })));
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
  return Number(output);
}

// The tray: a tray host (trayer, in a strip at the top left of the virtual display) whose first slot, at
// (16, 16), holds the app's icon.
const traySlot = ["16", "16"];

// Starts trayer and waits until it owns the tray selection, so that an app started afterwards finds a tray.
// `stop()` ends it.
export async function startTrayHost() {
  const host = spawn("trayer", ["--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let said = "";
  host.stderr.on("data", (chunk) => (said += chunk));
  let ended = false;
  const exited = new Promise((resolve) => host.on("close", (code) => resolve((ended = true, code))));
  await waitFor("trayer to own the tray", async () => {
    if (ended) throw new Error(`trayer ended before it owned the tray, saying: ${said.trim() || "nothing"}`);
    return (await x11Window("owned", "_NET_SYSTEM_TRAY_S0")).code === 0;
  });
  return {
    pid: host.pid,
    async stop() {
      host.kill("SIGTERM");
      await exited;
    },
  };
}

// Waits until the app's icon is shown in the tray's first slot.
export async function waitForTrayIcon() {
  await waitFor("the tray icon in its slot", async () => (await x11Window("icon", ...traySlot)).output === "orvane");
}

// Clicks the tray icon with `button` (1 left, 3 right) once it is in its slot.
export async function clickTrayIcon(button) {
  await waitForTrayIcon();
  execFileSync("xdotool", ["mousemove", ...traySlot, "click", String(button)]);
}

const shownMenu = async () => {
  const { code, output } = await x11Window("menu");
  return code === 0 ? output : undefined;
};

// How long one right click is given to show the menu before the icon is clicked again.
const menuAfterClickMs = 10_000;

// Opens the tray menu with a right click on the icon and, once the menu is on the screen, picks an item with the
// keyboard (`keys` from the top: "Down" steps; from the bottom: "Up"). The keys go to the menu's own window, so
// they reach it whether or not its keyboard grab is in place yet.
//
// A press that follows the one before on the icon within the double-click interval (a test that opens the menu
// twice in a row, on a machine fast enough) is a double click to Qt, which opens no menu; the press after it is a
// single one again. So the icon is clicked again while no menu has come.
export async function pickFromTrayMenu(keys) {
  await waitFor("no menu on the screen", async () => (await shownMenu()) === undefined);
  const menu = await waitFor("the tray menu on the screen", async () => {
    await clickTrayIcon(3);
    return waitFor("the tray menu after one right click", shownMenu, menuAfterClickMs).catch(() => undefined);
  });
  execFileSync("xdotool", ["key", "--window", menu, ...keys]);
  // The menu acts on the press of Return and closes, and its window may go with it: no release follows.
  execFileSync("xdotool", ["keydown", "--window", menu, "Return"]);
}

// Kills every app this harness started that still runs and removes every temporary home.
export async function cleanUp() {
  for (const app of [...started]) {
    started.delete(app);
    if (app.ended) continue;
    await app.disconnectPage();
    app.child.kill("SIGKILL");
    await app.exited;
  }
  for (const dir of homes) rmSync(dir, { recursive: true, force: true });
  homes.clear();
}
