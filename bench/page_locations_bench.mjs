// The Locations view with 2,000 servers in 20 subscriptions, in headless Chromium against the stand-in bridge:
// the first render (a click on the tab to the next drawn frame), each keystroke of a search (the input event to
// the next drawn frame with the filtered list in the document), and one latency result for all 2,000 servers (the
// reply to the next drawn frame with no badge still waiting). A list this long is windowed, so the first render and
// the latency update draw the rows in and near the visible part of the view. Beside each wall time it gives the
// CPU time of the page's main thread over the same step (DevTools' ThreadTime): on a machine shared with other
// work the wall time also holds the waits for a CPU, which the CPU time leaves out.
// Usage: node bench/page_locations_bench.mjs <build folder>  (uses, or builds, <build folder>/page-dist)
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";

const uiDir = resolve(import.meta.dirname, "../ui");
const dist = resolve(process.argv[2] ?? "build/release", "page-dist");
process.env.ORVANE_PAGE_DIST = dist;
const { launchBrowser, openPage, startServer } = await import(join(uiDir, "tests/browser/harness.mjs"));
const { profile, replies, subscription } = await import(join(uiDir, "tests/browser/fixtures.mjs"));

const budgets = { firstRender: 150, keystroke: 30, latency: 50 };
const runs = 10;
const query = "герм";

if (!existsSync(join(dist, "index.html"))) {
  execFileSync("npm", ["run", "build", "--silent", "--", "--outDir", dist, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: uiDir,
    stdio: "inherit",
  });
}

const countries = [
  ["🇩🇪", "Германия"], ["🇳🇱", "Нидерланды"], ["🇫🇮", "Финляндия"], ["🇫🇷", "Франция"], ["🇵🇱", "Польша"],
  ["🇸🇪", "Швеция"], ["🇬🇧", "Великобритания"], ["🇺🇸", "США"], ["🇯🇵", "Япония"], ["🇹🇷", "Турция"],
  ["🇰🇿", "Казахстан"], ["🇦🇹", "Австрия"], ["🇨🇭", "Швейцария"], ["🇪🇸", "Испания"], ["🇮🇹", "Италия"],
  ["🇱🇻", "Латвия"], ["🇪🇪", "Эстония"], ["🇸🇬", "Сингапур"], ["🇨🇦", "Канада"], ["🇳🇴", "Норвегия"],
];
const variants = ["Reality", "XHTTP", "WS", "gRPC", "Hysteria"];
const subscriptions = Array.from({ length: 20 }, (_, s) => subscription(`sub-${s}`, `Провайдер ${s + 1}`));
const profiles = [];
for (const sub of subscriptions) {
  for (const [flag, country] of countries) {
    for (const variant of variants) {
      const id = `${sub.id}-${country}-${variant}`;
      profiles.push(profile(id, `${flag} ${country} • ${variant}`, { subscriptionId: sub.id, address: `${variant.toLowerCase()}.${sub.id}.example` }));
    }
  }
}
const library = { profiles, subscriptions, selectedId: profiles[7].id, autoSelect: false };
const pings = profiles.map((p, i) => ({ id: p.id, latencyMs: 40 + ((i * 37) % 400), error: null }));

// In the page: resolves with the time from `start` to the frame drawn after `ready()` holds.
const untilDrawn = () => {
  window.__drawnAfter = (start, ready) =>
    new Promise((done) => {
      const check = () => {
        if (!ready()) return requestAnimationFrame(check);
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
      };
      check();
    });
};

const server = await startServer();
const chromium = await launchBrowser();
const first = [];
const keys = [];
const latency = [];
const cpu = { first: [], keys: [], latency: [] };

// The main thread's CPU time spent while `step` runs, beside the wall time the step reports itself.
async function measured(session, list, cpuList, step) {
  const threadTime = async () =>
    (await session.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value * 1000;
  const before = await threadTime();
  list.push(await step());
  cpuList.push((await threadTime()) - before);
}
try {
  for (let run = 0; run < runs; run++) {
    const script = { replies: { ...replies(), get_library: library, ping_profiles: pings }, hold: ["ping_profiles"] };
    const { page, context } = await openPage(chromium.browser, server.origin, script);
    await page.evaluate(untilDrawn);
    await page.getByRole("heading", { name: "Обзор подключения" }).waitFor();
    await page.waitForFunction(() => window.__standIn.held.length === 1);
    const session = await context.newCDPSession(page);
    await session.send("Performance.enable");

    await measured(session, first, cpu.first, () =>
      page.evaluate(() => {
        const start = performance.now();
        [...document.querySelectorAll(".tab")].find((t) => t.textContent === "Локации").click();
        return window.__drawnAfter(start, () => document.querySelectorAll(".variant").length > 0);
      }),
    );

    await measured(session, latency, cpu.latency, () =>
      page.evaluate(() => {
        const start = performance.now();
        window.__standIn.release();
        return window.__drawnAfter(start, () => document.querySelectorAll(".latency--pending").length === 0);
      }),
    );

    for (let i = 1; i <= query.length; i++) {
      const text = query.slice(0, i);
      const expected = profiles.filter((p) => p.name.toLowerCase().includes(text) || p.address.includes(text)).length;
      await measured(session, keys, cpu.keys, () =>
        page.evaluate(([value, expected]) => {
          const field = document.querySelector('input[type="search"]');
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          const start = performance.now();
          setter.call(field, value);
          field.dispatchEvent(new Event("input", { bubbles: true }));
          // Drawn whole, every matching row is in the document; windowed, the visible rows are all matches.
          const ready = () => {
            const rows = document.querySelectorAll(".variant").length;
            const titles = [...document.querySelectorAll(".location__title")].map((t) => t.textContent.toLowerCase());
            const windowed = !!document.querySelector(".section-window");
            return rows > 0 && titles.every((t) => t.includes(value)) && (windowed || rows === expected);
          };
          return window.__drawnAfter(start, ready);
        }, [text, expected]),
      );
    }
    await context.close();
  }
} finally {
  await chromium.close();
  await server.close();
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const line = (name, list, cpuList, budget) =>
  `${name}: median ${median(list).toFixed(1)} ms, max ${Math.max(...list).toFixed(1)} ms (budget ${budget} ms); ` +
  `main thread CPU median ${median(cpuList).toFixed(1)} ms, max ${Math.max(...cpuList).toFixed(1)} ms`;
console.log(`Locations view, 2,000 servers in 20 subscriptions, ${runs} page loads`);
console.log(line("  first render", first, cpu.first, budgets.firstRender));
console.log(line(`  keystroke ("${query}", one letter at a time)`, keys, cpu.keys, budgets.keystroke));
console.log(line("  latency of all rows", latency, cpu.latency, budgets.latency));
const over = [
  [first, budgets.firstRender, "first render"],
  [keys, budgets.keystroke, "keystroke"],
  [latency, budgets.latency, "latency update"],
].filter(([list, budget]) => median(list) >= budget);
for (const [, , name] of over) console.error(`page_locations_bench: the ${name} is over its budget`);
process.exit(over.length ? 1 : 0);
