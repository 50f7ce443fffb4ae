// A core that floods its output, in the real window: connected through the stand-in core, which after 4 s prints
// 100,000 lines a second for 3 s; the cores' reader, the log forwarder and the bridge carry them to the page as
// "vpn://log". The shell runs with ORVANE_GUI_STALL_PROBE=1, which reports every call posted to its GUI thread that
// waited 10 ms or more (gui_stalls.mjs): the longest wait during the flood is the GUI thread's stall, printed with
// how much of it the thread ran and how much it waited for a CPU. All the while the page sends get_status again and again; its slowest
// round trip is printed beside it (it also holds the web view's own handling of the events). The 4 s before the
// flood, connected and quiet, are the baseline. The page stays on its own channel and keeps every line it gets.
// The resident set of the app's processes (the cores left out) is sampled every 20 ms: reported is its peak during
// the flood above its last sample before it. Beside it is how long the GUI thread ran during the flood (its
// schedstat), and that time shared out over the lines that reached the page; and how long the web view's renderer
// ran its main thread (the one that runs the page's script and draws it), in the quiet seconds and in the flood.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

import { cleanUp, launchWithServer, listenEvents, waitFor } from "../tests/window/harness.mjs";
import { descendants } from "./app_probe.mjs";
import { describeStalls, nowMs, pageBridgeObject, stallsIn } from "./gui_stalls.mjs";

const linesPerSecond = 100000;
const seconds = 3;
const quietMs = 4000;

// How long the process's main thread has run so far, in milliseconds: the shell's is its GUI thread, a renderer's
// the thread that runs the page.
function mainThreadRunMs(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ")[0]) / 1e6;
  } catch {
    return NaN;
  }
}

// The process and its descendants, without the executables under `except` (the cores).
function residentKib(root, except, rootOnly = false) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    if (!rootOnly) pending.push(...(children.get(pid) ?? []));
    try {
      if (readlinkSync(`/proc/${pid}/exe`).startsWith(except)) continue;
      const match = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (match) total += Number(match[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

const { app, home, profile } = await launchWithServer({
  settings: { autoUpdateSubscriptions: false },
  env: {
    FAKE_CORE_ONLY: "xray",
    FAKE_CORE_FLOOD_LINES_PER_SECOND: String(linesPerSecond),
    FAKE_CORE_FLOOD_SECONDS: String(seconds),
    FAKE_CORE_FLOOD_DELAY_MS: String(quietMs),
    ORVANE_GUI_STALL_PROBE: "1",
  },
});
const { id } = profile;
try {
  const { evaluate } = await app.page();
  await app.waitForOutput(/^gui-stall-probe every/m);
  // Wall-clock times of the page turned into the monotonic clock of the probe.
  const [wall0, mono0] = [Date.now(), nowMs()];
  const monotonic = (wall) => mono0 + (wall - wall0);
  // The page's first load over: its frame shows the Overview, not the loading screen.
  await waitFor("the loaded page", () => evaluate(`!!document.querySelector(".hero")`));
  // The web view's renderers (one for the page), told by their command line.
  const renderers = descendants(app.child.pid).filter((pid) => {
    try {
      return /(^|[\s\0])--type=renderer([\s\0]|$)/.test(readFileSync(`/proc/${pid}/cmdline`, "utf8"));
    } catch {
      return false;
    }
  });
  if (renderers.length === 0) throw new Error("no renderer process found");
  // [time, kib] of all processes and of the shell's own, the GUI thread's and the renderers' main threads' running
  // times.
  const samples = [];
  const sampler = setInterval(() => {
    samples.push([
      Date.now(),
      residentKib(app.child.pid, home.dataDir),
      residentKib(app.child.pid, home.dataDir, true),
      mainThreadRunMs(app.child.pid),
      renderers.reduce((total, pid) => total + mainThreadRunMs(pid), 0),
    ]);
  }, 20);
  // Over the page's own channel, which keeps the page connected to its events; the benchmark's call ids are far
  // above the page's.
  const result = await evaluate(`${pageBridgeObject}.then((bridge) => new Promise((resolve) => {
    (async () => {
      const pending = new Map();
      let next = 1e9;
      let lines = 0;
      let started = 0;
      let connectedAt = 0;
      let over = "";
      let overAt = 0;
      bridge.answered.connect((id, ok, payload) => { const done = pending.get(id); pending.delete(id); done?.([ok, payload]); });
      ${listenEvents}(bridge, (name, payload) => {
        if (name !== "vpn://log") return;
        const text = payload.text;
        if (text.includes("core: flood starting")) started = Date.now();
        else if (started) lines += 1;
        if (text.includes("core: flood over")) { over = text; overAt = Date.now(); }
      });
      const call = (name, args) => new Promise((done) => { const id = next++; pending.set(id, done); bridge.call(name, JSON.stringify(args), id); });
      const [ok, reply] = await call("connect", { id: ${JSON.stringify(id)} });
      if (!ok) { resolve({ error: reply }); return; }
      connectedAt = Date.now();
      const quiet = [];
      const flood = [];
      const deadline = performance.now() + ${quietMs + (seconds + 10) * 1000};
      while (!over && performance.now() < deadline) {
        const start = performance.now();
        await call("get_status", {});
        (started ? flood : quiet).push(performance.now() - start);
      }
      const summary = (trips) => { const sorted = [...trips].sort((a, b) => a - b); return { calls: trips.length, median: sorted[Math.floor(sorted.length / 2)] ?? 0, longest: sorted.at(-1) ?? 0 }; };
      resolve({ over, lines, started, overAt, connectedAt, quiet: summary(quiet), flood: summary(flood) });
    })();
  }))`);
  await new Promise((done) => setTimeout(done, 1000));
  clearInterval(sampler);
  if (result.error) throw new Error(`connect failed: ${result.error}`);
  if (!result.started) throw new Error("the flood never began");
  const before = samples.filter(([at]) => at < result.started).at(-1) ?? samples[0];
  const during = samples.filter(([at]) => at >= result.started && at <= (result.overAt || Date.now()) + 1000);
  const growth = (column) => (Math.max(...during.map((sample) => sample[column])) - before[column]) / 1024;
  const floodEnd = result.overAt || Date.now();
  const last = samples.filter(([at]) => at <= floodEnd).at(-1) ?? before;
  const guiRan = last[3] - before[3];
  const floodMs = last[0] - before[0];
  // The quiet seconds: from 1 s after the connect to the flood's start.
  const quietStart = samples.find(([at]) => at >= result.connectedAt + 1000) ?? before;
  const rendererRan = last[4] - before[4];
  const rendererQuiet = before[4] - quietStart[4];
  const quietRanFor = before[0] - quietStart[0];
  const trip = ({ median, longest, calls }) => `median ${median.toFixed(2)} ms, longest ${longest.toFixed(2)} ms over ${calls} calls`;
  const floodGaps = stallsIn(app.output, monotonic(result.started), monotonic(result.overAt || Date.now()));
  const quietGaps = stallsIn(app.output, monotonic(result.connectedAt) + 1000, monotonic(result.started));
  console.log(
    `log flood (${linesPerSecond} lines/s for ${seconds} s): longest GUI-thread stall ${describeStalls(floodGaps)} ` +
      `(target < 50 ms; quiet before it, from 1 s after the connect: ` +
      `${describeStalls(quietGaps)}); get_status ${trip(result.flood)} (quiet before: ${trip(result.quiet)}); ` +
      `resident set growth ${growth(1).toFixed(1)} MiB over ` +
      `${(before[1] / 1024).toFixed(0)} MiB (target < 20 MiB), of which the shell's own process ` +
      `${growth(2).toFixed(1)} MiB; the GUI thread ran ${guiRan.toFixed(0)} ms of the flood's ${floodMs} ms ` +
      `(${((guiRan * 1000) / Math.max(result.lines, 1)).toFixed(2)} µs a line); the renderer's main thread ran ` +
      `${rendererRan.toFixed(0)} ms of the flood's ${floodMs} ms (quiet before: ${rendererQuiet.toFixed(0)} ms of ` +
      `${quietRanFor} ms); ${result.lines} "vpn://log" lines reached the page ` +
      `(${result.over || "the end of the flood did not"})`,
  );
  await app.quit();
} finally {
  await cleanUp();
}
