// The soak: connected through the stand-in core (tests/support/bin/fake_core), whose traffic counters grow every
// second (a traffic event a second reaches the page) and which writes 10 log lines a second, with the page on the
// Overview and no DevTools client attached. The PSS of all the app's processes is sampled from the end of a
// warm-up (a tenth of the run, at least 10 s) to the end, 13 samples; the growth is the median of the last three
// less the median of the first three (the shell's heap and the renderer's each swing by tens of MB between
// single samples as their allocators and the garbage collector work). Target: < 10 MB over 30 minutes.
//
// ORVANE_SOAK_SECONDS sets the length (default 1800).

import { cleanUp, launchApp, reservedPort, standInHome, sleep } from "../tests/window/harness.mjs";
import { click, pageText, waitForHero } from "../tests/e2e/app/screens.mjs";
import { addOneServer, attach, loadAverage, median, treePss } from "./app_probe.mjs";

const seconds = Number(process.env.ORVANE_SOAK_SECONDS ?? 1800);
const warmUp = Math.max(10, Math.round(seconds / 10));
const samples = 12;

try {
  console.log(`load average at the start: ${loadAverage()}`);
  const { home } = await standInHome({ trafficStats: true });
  const serverPort = await reservedPort();
  const app = await launchApp({
    home,
    env: { FAKE_CORE_LOG_LINES_PER_SECOND: "10", FAKE_CORE_TRAFFIC_BYTES_PER_SECOND: "250000" },
  });
  const { page } = await app.page();
  await addOneServer(page, serverPort);
  await click(page, "button", "Подключиться");
  await waitForHero(page, "Прокси включён");
  await app.disconnectPage();

  await sleep(warmUp * 1000);
  const readings = [treePss(app.child.pid)];
  const step = (seconds - warmUp) / samples;
  for (let i = 0; i < samples; ++i) {
    await sleep(step * 1000);
    readings.push(treePss(app.child.pid));
  }

  // The page was live all along: it shows the speed the traffic events carry, and is still connected.
  const probe = await attach(app);
  const text = await pageText(probe.page);
  const speedShown = /[\d,]+ (Б|КБ|МБ)\/с/.test(text);
  const connected = text.includes("Прокси включён");
  await probe.close();
  await app.quit();

  const pss = readings.map((r) => r.megabytes);
  const own = readings.map((r) => r.privateMegabytes);
  const growth = (values) => (median(values.slice(-3)) - median(values.slice(0, 3))).toFixed(1);
  console.log(`soak of ${seconds} s (warm-up ${warmUp} s), 1 traffic event and 10 log lines a second: ` +
              `PSS ${median(pss.slice(0, 3)).toFixed(1)} -> ${median(pss.slice(-3)).toFixed(1)} MB, growth ${growth(pss)} MB (target < 10 MB); ` +
              `private ${median(own.slice(0, 3)).toFixed(1)} -> ${median(own.slice(-3)).toFixed(1)} MB, growth ${growth(own)} MB; ` +
              `page still connected: ${connected}, speed shown: ${speedShown}`);
  console.log(`PSS samples (MB): ${pss.map((r) => r.toFixed(1)).join(", ")}`);
  console.log(`private samples (MB): ${own.map((r) => r.toFixed(1)).join(", ")}`);
  console.log(`processes in the tree: ${readings.map((r) => r.processes).join(", ")}`);
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
}
