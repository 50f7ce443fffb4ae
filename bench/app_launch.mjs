// The application's start and its memory at rest against a bare web view (bench/floor/bare_web_view.cpp: one
// view at the window's size with the shell's own engine switches and page rendering, on a tiny page), under Xvfb
// (make bench runs it through tests/window/run-under-display). The two are launched in turn (app, floor, app,
// floor ...), so that what the rest of the machine does falls on both alike; each figure is the app's over the
// floor's of the same pair, given as the median and the range over the pairs, with the absolute figures beside.
// - launch to ready: the app from the spawn to the first paint of the frame with its view, which the page draws
//   once status, library, settings and readiness have arrived (read on the page's own clock through the DevTools
//   port, which the harness opens for both programs; the observer attaches while the shell starts), against the
//   floor from the spawn to its loadFinished. One launch of each warms the disk cache first. Beside it, where the
//   app's launch went: the moments the page records itself (its document fetched and parsed, its scripts run, the
//   first paints), and the shell's "страница загружена" (the document loaded).
// - idle: the anonymous memory (heaps, stacks, the engine's own buffers: the part no other program shares) of the
//   whole process tree and of the web view's renderer after ORVANE_BENCH_IDLE_SECONDS (default 30) at rest, the
//   app on its Overview; PSS and private memory beside.
// Targets: ready <= 1.25 x the floor's loadFinished; tree anonymous memory <= 1.15 x; renderer's <= 1.3 x.
// ORVANE_BENCH_LAUNCHES (default 10) and ORVANE_BENCH_MEMORY_PAIRS (default 3) set the number of pairs.

import { cleanUp, launchApp, makeHome, sleep } from "../tests/window/harness.mjs";
import { attach, firstRender, launchMoments, loadAverage, median, treePss } from "./app_probe.mjs";

const floorExecutable = process.env.ORVANE_BARE_WEB_VIEW;
if (!floorExecutable) throw new Error("ORVANE_BARE_WEB_VIEW must name the bare web view (bench/floor)");
const launches = Number(process.env.ORVANE_BENCH_LAUNCHES ?? 10);
const memoryPairs = Number(process.env.ORVANE_BENCH_MEMORY_PAIRS ?? 3);
const idleSeconds = Number(process.env.ORVANE_BENCH_IDLE_SECONDS ?? 30);
const clock = () => performance.timeOrigin + performance.now();

async function launchToReady(home) {
  const started = clock();
  const app = await launchApp({ home });
  let loadedAt;
  app.child.stdout.on("data", () => {
    if (loadedAt === undefined && /страница загружена/.test(app.output)) loadedAt = clock();
  });
  const probe = await attach(app);
  const render = await firstRender(probe.page);
  const moments = await launchMoments(probe.page, started);
  await app.waitForOutput(/страница загружена/, 60000);
  await probe.close();
  return { app, ready: render.at - started, seen: render.seen, loaded: (loadedAt ?? clock()) - started, moments };
}

async function floorToLoaded(home) {
  const started = clock();
  const floor = await launchApp({ home, executable: floorExecutable });
  await floor.waitForOutput(/^loadFinished \d+ \w+$/m, 60000);
  const [, at, outcome] = /^loadFinished (\d+) (\w+)$/m.exec(floor.output);
  if (outcome !== "ok") throw new Error("the bare web view's page did not load");
  return { app: floor, ready: Number(at) - started };
}

// The pair's figures side by side: "1.52 x (1.38-1.71)".
const ratios = (apps, floors) => apps.map((value, i) => value / floors[i]);
const spread = (values, digits = 0, unit = "") =>
  `${median(values).toFixed(digits)}${unit} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
const ratioText = (apps, floors, target) => `${spread(ratios(apps, floors), 2, " x")}, target <= ${target} x`;

try {
  console.log(`load average at the start: ${loadAverage()}`);
  const home = makeHome({ settings: { runAsAdmin: false } });
  const floorHome = makeHome();
  await (await launchToReady(home)).app.quit();
  await (await floorToLoaded(floorHome)).app.quit();

  const apps = [];
  const floors = [];
  for (let i = 0; i < launches; ++i) {
    const app = await launchToReady(home);
    apps.push(app);
    await app.app.quit();
    const floor = await floorToLoaded(floorHome);
    floors.push(floor);
    await floor.app.quit();
  }
  const ready = apps.map((run) => run.ready);
  const floorReady = floors.map((run) => run.ready);
  console.log(
    `launch to ready over the bare view's loadFinished, ${launches} pairs: ${ratioText(ready, floorReady, 1.25)}; ` +
      `app ${spread(ready)} ms (${apps.filter((run) => run.seen).length} seen as painted), ` +
      `bare view ${spread(floorReady)} ms`,
  );
  console.log(`app launch to document loaded (the shell's log): ${spread(apps.map((run) => run.loaded))} ms`);
  const momentNames = Object.keys(apps[0].moments);
  console.log(
    `app launch, medians from the spawn: ` +
      momentNames.map((name) => `${name} ${median(apps.map((run) => run.moments[name])).toFixed(0)} ms`).join(", "),
  );

  const idle = [];
  const floorIdle = [];
  for (let i = 0; i < memoryPairs; ++i) {
    const { app } = await launchToReady(home);
    await sleep(idleSeconds * 1000);
    idle.push(treePss(app.child.pid));
    await app.quit();
    const floor = (await floorToLoaded(floorHome)).app;
    await sleep(idleSeconds * 1000);
    floorIdle.push(treePss(floor.child.pid));
    await floor.quit();
  }
  const figure = (runs, name) => runs.map((run) => run[name]);
  console.log(
    `idle after ${idleSeconds} s, ${memoryPairs} pairs: anonymous memory of the tree ` +
      `${ratioText(figure(idle, "anonymousMegabytes"), figure(floorIdle, "anonymousMegabytes"), 1.15)}: ` +
      `app ${spread(figure(idle, "anonymousMegabytes"), 1)} MB, bare view ${spread(figure(floorIdle, "anonymousMegabytes"), 1)} MB`,
  );
  console.log(
    `  the renderer's anonymous memory ` +
      `${ratioText(figure(idle, "rendererAnonymousMegabytes"), figure(floorIdle, "rendererAnonymousMegabytes"), 1.3)}: ` +
      `app ${spread(figure(idle, "rendererAnonymousMegabytes"), 1)} MB, ` +
      `bare view ${spread(figure(floorIdle, "rendererAnonymousMegabytes"), 1)} MB`,
  );
  console.log(
    `  beside: PSS app ${spread(figure(idle, "megabytes"))} MB, bare view ${spread(figure(floorIdle, "megabytes"))} MB; ` +
      `private app ${spread(figure(idle, "privateMegabytes"))} MB, bare view ${spread(figure(floorIdle, "privateMegabytes"))} MB; ` +
      `${idle[0].processes} and ${floorIdle[0].processes} processes`,
  );
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
}
