// The application's start and its memory at rest, under Xvfb (make bench runs it through
// tests/window/run-under-display): the time from launch to the page being ready, median of 10 launches after one
// to warm the disk cache, and the PSS of all its processes (the shell and the web view's) after 10 s idle.
// Targets: ready < 1.0 s, idle < 250 MB.
//
// Until the page reports its first render through the bridge, "ready" is the document loaded (the shell logs
// "страница загружена").

import { readFileSync, readdirSync } from "node:fs";

import { cleanUp, launchApp, makeHome, sleep } from "../tests/window/harness.mjs";

const launches = 10;
const idleSeconds = 10;

function children(pid) {
  const found = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    for (const child of text ? text.split(/\s+/).map(Number) : []) found.push(child, ...children(child));
  }
  return found;
}

function pssKilobytes(pid) {
  const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
  return match ? Number(match[1]) : 0;
}

async function launchToReady(home) {
  const started = process.hrtime.bigint();
  const app = await launchApp({ home, devtools: false });
  await app.waitForOutput(/страница загружена/, 60000);
  const ready = Number(process.hrtime.bigint() - started) / 1e6;
  return { app, ready };
}

try {
  const home = makeHome({ settings: { runAsAdmin: false } });
  await (await launchToReady(home)).app.quit();

  const times = [];
  for (let i = 0; i < launches; ++i) {
    const { app, ready } = await launchToReady(home);
    times.push(ready);
    await app.quit();
  }
  times.sort((a, b) => a - b);
  const median = (times[launches / 2 - 1] + times[launches / 2]) / 2;
  console.log(`launch to page ready: median ${median.toFixed(0)} ms over ${launches} launches ` +
              `(min ${times[0].toFixed(0)}, max ${times[launches - 1].toFixed(0)}; target < 1000 ms)`);

  const { app } = await launchToReady(home);
  await sleep(idleSeconds * 1000);
  const pids = [app.child.pid, ...children(app.child.pid)];
  const total = pids.reduce((sum, pid) => sum + pssKilobytes(pid), 0);
  console.log(`idle after ${idleSeconds} s: ${(total / 1024).toFixed(0)} MB PSS in ${pids.length} processes ` +
              `(target < 250 MB)`);
  await app.quit();
} finally {
  await cleanUp();
}
