// Paste to grouped list: a 500-server subscription (50 locations of 10 variants) served by a panel on 127.0.0.1,
// its address pasted into the import dialog of the Locations view and sent with Ctrl+Enter; measured on the page's
// clock from the key press to the first paint of the list grouped by location, with the dialog closed. Median of
// 5 runs, the subscription removed through its menu between runs. Target < 500 ms.

import { cleanUp, launchApp, makeHome } from "../tests/window/harness.mjs";
import { startPanel } from "../tests/e2e/app/world.mjs";
import { click, dismissToasts, openView, pasteIntoImport, waitForText } from "../tests/e2e/app/screens.mjs";
import { loadAverage, median } from "./app_probe.mjs";

const runs = 5;
const title = "Bench 500";

// 500 VLESS links to closed ports of ::ffff:127.0.0.1, so the latency run after the import asks no resolver.
function links() {
  const lines = [];
  for (let i = 0; i < 500; ++i) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    const name = encodeURIComponent(`🇩🇪 Город ${Math.floor(i / 10) + 1} • вариант ${(i % 10) + 1}`);
    lines.push(`vless://${id}@[::ffff:127.0.0.1]:${20000 + i}?encryption=none&type=tcp&security=none#${name}`);
  }
  return lines.join("\n");
}

let panel;
try {
  console.log(`load average at the start: ${loadAverage()}`);
  panel = await startPanel();
  panel.answer("/sub/bench", { headers: { "profile-title": title }, body: links() });
  const app = await launchApp({ home: makeHome() });
  const { page } = await app.page();
  await openView(page, "Локации");

  const times = [];
  for (let run = 0; run < runs; ++run) {
    await pasteIntoImport(page, panel.url("/sub/bench"), "Добавить");
    // The observer is set up before the key goes down; it stops the clock at the first paint of the grouped list.
    await page.evaluate((title) => {
      window.__pasteMeasure = new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error("the grouped list did not appear within 60 s")), 60000);
        let pressed;
        const dialogOpen = () => [...document.querySelectorAll("textarea")].some((t) => t.getBoundingClientRect().width > 0);
        const grouped = () =>
          !dialogOpen() &&
          [...document.querySelectorAll(".section__name")].some((name) => name.textContent.includes(title)) &&
          document.querySelectorAll(".location").length > 0;
        const onKey = (event) => {
          if (event.key === "Enter" && event.ctrlKey) pressed = performance.now();
        };
        document.addEventListener("keydown", onKey, { capture: true });
        const observer = new MutationObserver(() => {
          if (pressed === undefined || !grouped()) return;
          observer.disconnect();
          document.removeEventListener("keydown", onKey, { capture: true });
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - pressed), 0));
        });
        observer.observe(document, { childList: true, subtree: true, characterData: true });
      });
    }, title);
    await page.keyboard.press("Control+Enter");
    times.push(await page.evaluate(() => window.__pasteMeasure));
    await dismissToasts(page);

    await click(page, "button", "Действия с подпиской");
    await click(page, "[role=menuitem]", "Удалить подписку");
    await click(page, ".modal button, [role=dialog] button", "Удалить");
    await waitForText(page, "Добавьте подписку");
    await dismissToasts(page);
  }
  console.log(`paste to grouped list, 500 servers: median ${median(times).toFixed(0)} ms over ${runs} runs ` +
              `(${times.map((t) => t.toFixed(0)).join(", ")} ms; target < 500 ms)`);
  await app.quit();
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
  await panel?.close();
}
