// What the application benchmarks read off the running app: the PSS of its whole process tree, and moments on
// the page's own clock (performance.timeOrigin + performance.now(), milliseconds since the epoch, the same clock
// as Date.now() here) read through the DevTools port.

import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";

import { dismissToasts, pasteIntoImport, waitForToast } from "../tests/e2e/app/screens.mjs";

const require = createRequire(new URL("../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

export function descendants(pid) {
  const found = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let text = "";
    try {
      text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    } catch {
      continue;
    }
    for (const child of text ? text.split(/\s+/).map(Number) : []) found.push(child, ...descendants(child));
  }
  return found;
}

// PSS, private memory (Private_Clean + Private_Dirty) and anonymous memory of one process, in kB. PSS shares each
// shared page among the processes that map it, and a library's pages that no other process maps count as private
// (clean) ones: on a machine where other programs map the same libraries (Qt, the web engine) both figures move by
// tens of megabytes as those programs come and go. The anonymous part (heaps, stacks, the engine's own buffers) is
// the app's alone.
function memoryKilobytes(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { pss: field("Pss"), private: field("Private_Clean") + field("Private_Dirty"), anonymous: field("Anonymous") };
  } catch {
    return { pss: 0, private: 0, anonymous: 0 };
  }
}

// The web engine's renderer (the process that runs the page), told by its command line (which the zygote that forks
// it rewrites as one string).
function isRenderer(pid) {
  try {
    return /(^|[\s\0])--type=renderer([\s\0]|$)/.test(readFileSync(`/proc/${pid}/cmdline`, "utf8"));
  } catch {
    return false;
  }
}

// The memory of the process and all its descendants (only its own with `descendants: false`): {megabytes (PSS),
// privateMegabytes, anonymousMegabytes, rendererAnonymousMegabytes (the renderers' part of the anonymous memory),
// processes}.
export function treePss(pid, { descendants: withDescendants = true } = {}) {
  const pids = withDescendants ? [pid, ...descendants(pid)] : [pid];
  const each = pids.map((one) => ({ ...memoryKilobytes(one), renderer: isRenderer(one) }));
  const sum = (pick) => each.reduce((total, one) => total + pick(one), 0) / 1024;
  return {
    megabytes: sum((one) => one.pss),
    privateMegabytes: sum((one) => one.private),
    anonymousMegabytes: sum((one) => one.anonymous),
    rendererAnonymousMegabytes: sum((one) => (one.renderer ? one.anonymous : 0)),
    processes: pids.length,
  };
}

// Attaches to the app's page over its DevTools port without reloading it: {page, close}.
export async function attach(app) {
  await app.waitForPageTarget(10);
  const browser = await chromium.connectOverCDP(app.devtools, { noDefaults: true });
  const page = browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith("orvane://app/"));
  return { page, close: () => browser.close().catch(() => {}) };
}

// The moment (page clock) the first full render was painted: the frame with a loaded view, which the page draws
// once status, library, settings and readiness have all arrived. Seen as it happens when the observer is attached
// in time; when the view was already there, the paint of the largest element inside it (the page's own record).
export function firstRender(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const now = () => performance.timeOrigin + performance.now();
        const ready = () => document.querySelector(".workspace__view .home, .workspace__view .locations");
        const painted = () => requestAnimationFrame(() => setTimeout(() => resolve({ at: now(), seen: true }), 0));
        if (!ready()) {
          const observer = new MutationObserver(() => {
            if (!ready()) return;
            observer.disconnect();
            painted();
          });
          observer.observe(document, { childList: true, subtree: true });
          return;
        }
        new PerformanceObserver((list, observer) => {
          const view = document.querySelector(".workspace__view");
          const inView = list.getEntries().filter((entry) => entry.element && view.contains(entry.element));
          observer.disconnect();
          const last = inView.at(-1);
          resolve(last ? { at: performance.timeOrigin + last.startTime, seen: false } : { at: now(), seen: false });
        }).observe({ type: "largest-contentful-paint", buffered: true });
      }),
  );
}

// Where a launch went, in milliseconds from `started` (the spawn, on the page's clock), from what the page records
// of its own load: the navigation's start, the document fetched and parsed, the end of the scripts' run (the
// document's content loaded event follows the module script at once), the load event, the first paint (the
// background) and the first contentful paint. (The engine keeps no resource timing for the page's own scheme:
// the scripts, the style sheet and the fonts are seen only by the shell, which serves them.)
export async function launchMoments(page, started) {
  const moments = await page.evaluate(() => {
    const at = (time) => performance.timeOrigin + time;
    const [navigation] = performance.getEntriesByType("navigation");
    const paints = Object.fromEntries(performance.getEntriesByType("paint").map((entry) => [entry.name, at(entry.startTime)]));
    return {
      "navigation start": performance.timeOrigin,
      document: at(navigation.responseEnd),
      "document parsed": at(navigation.domInteractive),
      "scripts run": at(navigation.domContentLoadedEventStart),
      "load event": at(navigation.loadEventStart),
      "first paint": paints["first-paint"] ?? null,
      "first contentful paint": paints["first-contentful-paint"] ?? null,
    };
  });
  return Object.fromEntries(Object.entries(moments).map(([name, at]) => [name, at === null ? NaN : at - started]));
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// "load average: 4.1, 4.2, 5.8" at this moment, for the record.
export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(", ");

// Adds one Shadowsocks server at ::ffff:127.0.0.1:`port` as a user adds a key (the stand-in core never dials it).
export async function addOneServer(page, port) {
  const userinfo = Buffer.from("aes-128-gcm:bench-password").toString("base64url");
  await pasteIntoImport(page, `ss://${userinfo}@[::ffff:127.0.0.1]:${port}#${encodeURIComponent("🇩🇪 Германия • Shadowsocks")}`);
  await page.keyboard.press("Control+Enter");
  await waitForToast(page, "Серверы добавлены");
  await dismissToasts(page);
}
