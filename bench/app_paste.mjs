// Paste to grouped list, measured on the page's clock from the Ctrl+Enter key press in the import dialog of the
// Locations view to the first paint of the list grouped by location, with the dialog closed.
//
// 1. A 500-server subscription (50 locations of 10 variants) served by a panel on 127.0.0.1, its address pasted;
//    median of 5, the subscription removed through its menu between runs. Target < 500 ms.
// 2. The same 2,000 servers (200 locations of 10 variants) twice: as a subscription from the panel, and as their
//    2,000 share links pasted into the field; median of 5 each, every run in a fresh home. Target: the links
//    within 1.5 x the subscription. The links are put into the field as a paste delivers them, one input event
//    with the whole text (typing them through the editor's key path would take minutes and measure the editor).

import { cleanUp, launchApp, makeHome } from "../tests/window/harness.mjs";
import { startPanel } from "../tests/e2e/app/world.mjs";
import { click, dismissToasts, openView, pasteIntoImport, waitForText } from "../tests/e2e/app/screens.mjs";
import { loadAverage, median } from "./app_probe.mjs";

const runs = 5;
const title = "Bench";

// Share links to closed ports of ::ffff:127.0.0.1, so the latency run after the import asks no resolver.
function links(count) {
  const lines = [];
  for (let i = 0; i < count; ++i) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    const name = encodeURIComponent(`🇩🇪 Город ${Math.floor(i / 10) + 1} • вариант ${(i % 10) + 1}`);
    lines.push(`vless://${id}@[::ffff:127.0.0.1]:${20000 + i}?encryption=none&type=tcp&security=none#${name}`);
  }
  return lines.join("\n");
}

// Sets up the clock: it starts at the Ctrl+Enter key press and stops at the first paint of the grouped list whose
// section head is `section` (a subscription's name, or null for the servers added by hand).
const armClock = (page, section) =>
  page.evaluate((section) => {
    window.__pasteMeasure = new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error("the grouped list did not appear within 60 s")), 60000);
      let pressed;
      const dialogOpen = () => [...document.querySelectorAll("textarea")].some((t) => t.getBoundingClientRect().width > 0);
      const headed = () =>
        section === null
          ? [...document.querySelectorAll(".section__title")].some((head) => head.textContent === "Добавленные вручную")
          : [...document.querySelectorAll(".section__name")].some((name) => name.textContent.includes(section));
      const grouped = () => !dialogOpen() && headed() && document.querySelectorAll(".location").length > 0;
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
  }, section);

async function sendAndMeasure(page, section) {
  await armClock(page, section);
  await page.keyboard.press("Control+Enter");
  return page.evaluate(() => window.__pasteMeasure);
}

// The field filled as a paste fills it: the whole text in one input event.
async function pasteAtOnce(page, text) {
  await click(page, ".view-head__actions button", "Добавить");
  await click(page, "textarea", "Ссылка на подписку или ключи серверов");
  await page.evaluate((text) => {
    const field = document.querySelector("textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }, text);
  await page.waitForFunction((length) => document.querySelector("textarea")?.value.length === length, text.length);
}

const summary = (times) => `median ${median(times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(", ")} ms)`;

async function subscription500(panel) {
  panel.answer("/sub/bench500", { headers: { "profile-title": `${title} 500` }, body: links(500) });
  const app = await launchApp({ home: makeHome() });
  const { page } = await app.page();
  await openView(page, "Локации");
  const times = [];
  for (let run = 0; run < runs; ++run) {
    await pasteIntoImport(page, panel.url("/sub/bench500"), "Добавить");
    times.push(await sendAndMeasure(page, `${title} 500`));
    await dismissToasts(page);
    await click(page, "button", "Действия с подпиской");
    await click(page, "[role=menuitem]", "Удалить подписку");
    await click(page, ".modal button, [role=dialog] button", "Удалить");
    await waitForText(page, "Добавьте подписку");
    await dismissToasts(page);
  }
  await app.quit();
  console.log(`paste to grouped list, a 500-server subscription: ${summary(times)}; target < 500 ms`);
}

// One run of 2,000 servers in a fresh home: `fill` puts the text into the field, `section` names the list's head.
async function twoThousand(fill, section) {
  const app = await launchApp({ home: makeHome() });
  const { page } = await app.page();
  await openView(page, "Локации");
  await fill(page);
  const time = await sendAndMeasure(page, section);
  await app.quit();
  return time;
}

let panel;
try {
  console.log(`load average at the start: ${loadAverage()}`);
  panel = await startPanel();
  await subscription500(panel);

  const pasted = links(2000);
  panel.answer("/sub/bench2000", { headers: { "profile-title": `${title} 2000` }, body: pasted });
  const bySubscription = [];
  const byLinks = [];
  // In turn, so that a change of the machine's load touches both alike.
  for (let run = 0; run < runs; ++run) {
    bySubscription.push(await twoThousand((page) => pasteIntoImport(page, panel.url("/sub/bench2000"), "Добавить"), `${title} 2000`));
    byLinks.push(await twoThousand((page) => pasteAtOnce(page, pasted), null));
  }
  const ratio = median(byLinks) / median(bySubscription);
  console.log(`paste to grouped list, 2,000 servers by subscription: ${summary(bySubscription)}`);
  console.log(`paste to grouped list, 2,000 share links: ${summary(byLinks)}`);
  console.log(`links / subscription: ${ratio.toFixed(2)} x (target <= 1.5 x)`);
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await cleanUp();
  await panel?.close();
}
