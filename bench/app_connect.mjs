// Click "connect" to "Прокси включён", minus the core's own start: the Overview's power button clicked with the
// mouse, measured on the page's clock from the click to the first paint of the connected hero, median of 10
// connections (each followed by a disconnect). The core is the tests' stand-in (tests/support/bin/fake_core); its
// own start, from spawn to its SOCKS port accepting, is measured alone on the document the app wrote, median of
// 10, and taken off. Target < 100 ms.

import { spawn } from "node:child_process";
import { join } from "node:path";
import { connect } from "node:net";

import { cleanUp, launchApp, reservedPort, standInHome, sleep, waitFor } from "../tests/window/harness.mjs";
import { click, waitForHero } from "../tests/e2e/app/screens.mjs";
import { addOneServer, loadAverage, median } from "./app_probe.mjs";

const runs = 10;

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });

// From spawn to the SOCKS port accepting, for the stand-in core run on `document`.
async function coreStart(core, document, socksPort) {
  const started = performance.now();
  const child = spawn(core, ["run", "-c", document], { stdio: "ignore" });
  let ended = false;
  child.on("exit", () => (ended = true));
  while (!(await accepts(socksPort))) {
    if (ended) throw new Error(`the stand-in core ended before it listened on ${socksPort}`);
    await sleep(1);
  }
  const took = performance.now() - started;
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGTERM");
  await exited;
  return took;
}

try {
  console.log(`load average at the start: ${loadAverage()}`);
  const { home, socksPort } = await standInHome({ trafficStats: true });
  const serverPort = await reservedPort();
  const app = await launchApp({ home });
  const { page } = await app.page();
  await addOneServer(page, serverPort);

  const times = [];
  for (let run = 0; run < runs; ++run) {
    await page.evaluate(() => {
      window.__connectMeasure = new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error("not connected within 30 s")), 30000);
        const button = document.querySelector(".hero__power");
        let clicked;
        button.addEventListener("click", () => (clicked = performance.now()), { capture: true, once: true });
        const observer = new MutationObserver(() => {
          if (clicked === undefined || document.querySelector(".hero__title")?.textContent !== "Прокси включён") return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - clicked), 0));
        });
        observer.observe(document, { childList: true, subtree: true, characterData: true });
      });
    });
    await click(page, "button", "Подключиться");
    times.push(await page.evaluate(() => window.__connectMeasure));
    await click(page, "button", "Отключиться");
    await waitForHero(page, "Не подключено");
    await waitFor("the ports free", async () => !(await accepts(socksPort)));
  }
  await app.quit();

  const document = join(home.dataDir, "configs", "xray.json");
  const starts = [];
  for (let run = 0; run < runs; ++run) starts.push(await coreStart(join(home.dataDir, "bin", "xray"), document, socksPort));

  const whole = median(times);
  const core = median(starts);
  console.log(`click "connect" to "Прокси включён": median ${whole.toFixed(1)} ms over ${runs} ` +
              `(${times.map((t) => t.toFixed(0)).join(", ")} ms); the stand-in core's own start: median ${core.toFixed(1)} ms; ` +
              `the app's part: ${(whole - core).toFixed(1)} ms (target < 100 ms)`);
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
}
