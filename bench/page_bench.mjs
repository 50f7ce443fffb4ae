// The page's two figures: the brotli size of its built module script against the size the asset table records
// for it, and the time from the bridge's answer to the first render of the loaded frame in headless Chromium.
// Usage: node bench/page_bench.mjs <build folder>  (builds the page into <build folder>/page-dist)
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";

const uiDir = resolve(import.meta.dirname, "../ui");
const dist = resolve(process.argv[2] ?? "build/release", "page-dist");
process.env.ORVANE_PAGE_DIST = dist;
const { launchBrowser, openPage, startServer } = await import(join(uiDir, "tests/browser/harness.mjs"));
const { replies } = await import(join(uiDir, "tests/browser/fixtures.mjs"));
const { moduleScriptSize, scriptBudget } = await import(join(uiDir, "tests/browser/scriptBudget.mjs"));

const renderBudgetMs = 100;
const runs = 20;

execFileSync("npm", ["run", "build", "--silent", "--", "--outDir", dist, "--emptyOutDir", "--logLevel", "warn"], {
  cwd: uiDir,
  stdio: "inherit",
});

const { bytes: scriptBytes, brotliBytes: compressed } = moduleScriptSize(dist);

// The stand-in holds the four replies of the first load; the page notes when the loaded frame is in the document
// and when the next frame after it has been drawn.
const watchFrame = () => {
  const loadedView = () => {
    const view = document.querySelector(".workspace__view");
    return view && view.firstElementChild && !view.querySelector(".load-screen");
  };
  new MutationObserver((_, observer) => {
    if (!loadedView()) return;
    observer.disconnect();
    window.__frameAt = performance.now();
    requestAnimationFrame(() => setTimeout(() => (window.__paintedAt = performance.now())));
  }).observe(document, { childList: true, subtree: true });
};

const server = await startServer();
const chromium = await launchBrowser();
const committed = [];
const painted = [];
try {
  for (let i = 0; i < runs; i++) {
    const script = { replies: replies(), hold: ["get_status", "get_library", "get_settings", "get_readiness"] };
    const { page, context } = await openPage(chromium.browser, server.origin, script);
    await page.evaluate(watchFrame);
    await page.waitForFunction(() => window.__standIn.held.length === 4);
    await page.evaluate(() => window.__standIn.release());
    await page.waitForFunction(() => window.__paintedAt !== undefined);
    const t = await page.evaluate(() => ({
      committed: window.__frameAt - window.__standIn.answeredAt,
      painted: window.__paintedAt - window.__standIn.answeredAt,
    }));
    committed.push(t.committed);
    painted.push(t.painted);
    await context.close();
  }
} finally {
  await chromium.close();
  await server.close();
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`page module script: ${scriptBytes} bytes, brotli ${compressed} bytes (budget ${scriptBudget})`);
console.log(
  `first render after the bridge answers (${runs} runs): in the document median ${ms(median(committed))}, ` +
    `drawn median ${ms(median(painted))}, max ${ms(Math.max(...painted))} (budget ${renderBudgetMs} ms)`,
);
let failed = false;
if (compressed > scriptBudget) {
  console.error(`page_bench: the module script is over its budget by ${compressed - scriptBudget} bytes`);
  failed = true;
}
if (median(painted) >= renderBudgetMs) {
  console.error("page_bench: the first render is over its budget");
  failed = true;
}
process.exit(failed ? 1 : 0);
