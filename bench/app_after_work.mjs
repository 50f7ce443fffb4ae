// The memory the application keeps after work, under Xvfb: the anonymous memory (heaps, stacks, the engine's own
// buffers) of its process tree at rest on the Overview, measured once after ORVANE_BENCH_IDLE_SECONDS (default 30)
// from the start and again 60 s after this work: 2,000 servers imported (a subscription of their share links from a
// panel on 127.0.0.1, its address pasted into the import dialog), every view visited (the Locations list drawn over them), and a connection through the stand-in core whose log lines
// fill the Logs view's 1,000 lines, the view opened on them, then the disconnect and back to the Overview.
// Target: within 20 MB of the idle figure. The renderer's and the shell's own parts are printed beside; the cores
// are gone by the second measurement, and the first one is taken before any connection.

import { cleanUp, reservedPort, installStandInCores, launchApp, listenEvents, makeHome, sleep, waitFor, writeProfiles } from "../tests/window/harness.mjs";
import { click, dismissToasts, openView, pasteIntoImport, waitForHero, waitForToast } from "../tests/e2e/app/screens.mjs";
import { startPanel } from "../tests/e2e/app/world.mjs";
import { loadAverage, treePss } from "./app_probe.mjs";

const servers = 2000;
const idleSeconds = Number(process.env.ORVANE_BENCH_IDLE_SECONDS ?? 30);
const afterSeconds = 60;
const keptLines = 1000;

// VLESS links to closed ports of ::ffff:127.0.0.1: the latency probes after the import ask no resolver.
function links() {
  const lines = [];
  for (let i = 0; i < servers; ++i) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    const name = encodeURIComponent(`🇩🇪 Город ${Math.floor(i / 10) + 1} • вариант ${(i % 10) + 1}`);
    lines.push(`vless://${id}@[::ffff:127.0.0.1]:${20000 + (i % 5000)}?encryption=none&type=tcp&security=none#${name}`);
  }
  return lines.join("\n");
}

const memory = (pid) => {
  const tree = treePss(pid);
  const shell = treePss(pid, { descendants: false });
  return { tree: tree.anonymousMegabytes, renderer: tree.rendererAnonymousMegabytes, shell: shell.anonymousMegabytes };
};
const describe = ({ tree, renderer, shell }) =>
  `${tree.toFixed(1)} MB (renderer ${renderer.toFixed(1)}, shell ${shell.toFixed(1)})`;

let panel;
try {
  console.log(`load average at the start: ${loadAverage()}`);
  panel = await startPanel();
  panel.answer("/sub/bench", { headers: { "profile-title": "Bench 2000" }, body: links() });
  const [socksPort, httpPort, closedPort] = [await reservedPort(), await reservedPort(), await reservedPort()];
  const home = makeHome({ settings: { socksPort, httpPort, autoUpdateSubscriptions: false, runAsAdmin: false } });
  installStandInCores(home);
  writeProfiles(home, [
    {
      id: "5a0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a5b",
      name: "Амстердам",
      address: "::ffff:127.0.0.1",
      port: closedPort,
      protocol: { kind: "trojan", password: "secret" },
      stream: { security: "tls" },
    },
  ]);
  const app = await launchApp({
    home,
    env: {
      ORVANE_CONNECTIVITY_CHECK_URL: `http://127.0.0.1:${closedPort}/generate_204`,
      FAKE_CORE_ONLY: "xray",
      FAKE_CORE_LOG_LINES_PER_SECOND: "500",
    },
  });
  const { page, evaluate } = await app.page();
  // Every "vpn://log" line the page receives, counted on its own channel.
  await evaluate(`new Promise((resolve) => {
    const look = () => {
      if (!window.__pageChannel) return setTimeout(look, 10);
      window.__logLines = 0;
      ${listenEvents}(window.__pageChannel.objects.bridge, (name) => { if (name === "vpn://log") window.__logLines += 1; });
      resolve();
    };
    look();
  })`);
  await waitFor("the Overview", () => evaluate(`!!document.querySelector(".hero")`));
  await sleep(idleSeconds * 1000);
  const idle = memory(app.child.pid);
  console.log(`idle after ${idleSeconds} s: anonymous memory ${describe(idle)}`);

  await openView(page, "Локации");
  await pasteIntoImport(page, panel.url("/sub/bench"), "Добавить");
  await page.keyboard.press("Control+Enter");
  await waitForToast(page, "Подписка «Bench 2000»", 120000);
  await dismissToasts(page);
  for (const view of ["Настройки", "Журнал", "Локации", "Обзор"]) {
    await openView(page, view);
    await sleep(1000);
  }
  await click(page, "button", "Подключиться");
  await waitFor(`${keptLines} log lines`, () => evaluate(`window.__logLines > ${keptLines + 200}`), 120000);
  await openView(page, "Журнал");
  await sleep(2000);
  await openView(page, "Обзор");
  await click(page, "button", "Отключиться");
  await waitForHero(page, "Не подключено", 60000);
  await sleep(afterSeconds * 1000);
  const after = memory(app.child.pid);
  const growth = after.tree - idle.tree;
  console.log(
    `${afterSeconds} s after ${servers} servers imported, every view visited and ${keptLines} log lines in the Logs ` +
      `view: anonymous memory ${describe(after)}; ${growth.toFixed(1)} MB over idle (target within 20 MB; ` +
      `renderer ${(after.renderer - idle.renderer).toFixed(1)}, shell ${(after.shell - idle.shell).toFixed(1)})`,
  );
  await app.quit();
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
  await panel?.close();
}
