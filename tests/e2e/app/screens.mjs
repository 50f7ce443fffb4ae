// What the suite reads off the page and how it acts on it, as a person would: by the texts and roles on screen.
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { waitFor, waitLimitMs } from "../../window/harness.mjs";

// Screenshots go where CTest says (a folder of the build, kept as CI artefacts).
const screenshotDir = process.env.ORVANE_SCREENSHOT_DIR;

export async function screenshot(page, name) {
  if (!screenshotDir) return;
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

// The page's whole visible text.
export const pageText = (page) => page.evaluate(() => document.body.innerText);

export async function waitForText(page, text, limitMs = waitLimitMs) {
  await waitFor(`"${text}" on the page`, async () => (await pageText(page)).includes(text), limitMs, 100);
}

export const heroTitle = (page) => page.evaluate(() => document.querySelector(".hero__title")?.textContent ?? null);

export async function waitForHero(page, title, limitMs = waitLimitMs) {
  await waitFor(`the hero to read "${title}"`, async () => (await heroTitle(page)) === title, limitMs, 100);
}

// The internet check's chip once the check has settled: whether it passed, the chip's text and, for a failed
// check, its reason (the chip's title). It waits only while the check runs, so a failed check shows at once.
export const settledCheck = (page, limitMs = waitLimitMs) =>
  waitFor("the internet check to settle", () =>
    page.evaluate(() => {
      const chip = document.querySelector(".check-chip");
      if (!chip || chip.classList.contains("check-chip--checking")) return null;
      return { ok: chip.classList.contains("check-chip--ok"), text: chip.textContent, reason: chip.title };
    }), limitMs, 100);

// The first toast shown with `fragment` that no wait has taken yet, taken from the page's record of the toasts
// shown (the harness keeps it): one that has closed by itself since is found all the same.
export async function waitForToast(page, fragment, limitMs = waitLimitMs) {
  try {
    return await waitFor(`a toast with "${fragment}"`, () =>
      page.evaluate((fragment) => {
        const at = window.__toastsShown.findIndex((toast) => toast.includes(fragment));
        return at < 0 ? null : window.__toastsShown.splice(at, 1)[0];
      }, fragment), limitMs, 100);
  } catch (error) {
    const shown = await page.evaluate(() => window.__toastsShown).catch(() => "unknown");
    throw new Error(`${error.message}; the toasts shown and not taken: ${JSON.stringify(shown)}`);
  }
}

// Where the visible element matching `selector` whose text or accessible label is `name` lies on screen (its
// centre, scrolled into view), or null. Playwright's own role locators need a newer Chromium than Qt 6.4's web
// view, so the suite finds controls itself and clicks them with real mouse events.
// `where` ("<inner selector>=<text>") instead picks the element that holds a part with that text.
function locate(page, selector, name, where) {
  return page.evaluate(
    ([selector, name, where]) => {
      const [part, partText] = where ? [where.slice(0, where.indexOf("=")), where.slice(where.indexOf("=") + 1)] : [];
      const matches = (element) =>
        (where != null && element.querySelector(part)?.textContent.trim() === partText) ||
        (where == null && name == null) ||
        element.getAttribute("aria-label") === name ||
        element.textContent.trim() === name ||
        element.getAttribute("title") === name;
      const element = [...document.querySelectorAll(selector)].find((candidate) => {
        const box = candidate.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && matches(candidate);
      });
      if (!element) return null;
      element.scrollIntoView({ block: "nearest" });
      const box = element.getBoundingClientRect();
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      // Covered (by a dialog's backdrop on its way out, say), a click there would reach something else.
      const covered = !element.contains(document.elementFromPoint(x, y));
      return { x, y, disabled: !!element.disabled || covered };
    },
    [selector, name, where],
  );
}

// Clicks the control `selector` named `name` once it is there, enabled and not covered by anything.
export async function click(page, selector, name, { count = 1, where } = {}) {
  const at = await waitFor(`${selector} "${name ?? where ?? ""}" to click`, async () => {
    const found = await locate(page, selector, name, where);
    return found && !found.disabled ? found : null;
  }, waitLimitMs, 100);
  await page.mouse.click(at.x, at.y, { clickCount: count });
}

export const isShown = async (page, selector, name) => !!(await locate(page, selector, name));

// Until no toast is left. A toast also closes by itself (after 4.5 s, a warning or an error after 8 s), so one that
// is gone before its close button is pressed is as good as dismissed; the buttons are pressed in the page, in the
// same turn that finds them, so that a press never lands on what lay under a toast that has just gone.
export async function dismissToasts(page) {
  await waitFor("no toast left", () =>
    page.evaluate(() => {
      const closers = [...document.querySelectorAll(".toast .toast__close")];
      for (const closer of closers) closer.click();
      return closers.length === 0;
    }), waitLimitMs, 100);
}

export const openView = (page, label) => click(page, "nav.tabs button", label);

// Opens the import dialog with the primary button of the view's head and pastes `text` into its field.
export async function pasteIntoImport(page, text, opener = "Добавить подписку") {
  await click(page, ".view-head__actions button", opener);
  await click(page, "textarea", "Ссылка на подписку или ключи серверов");
  await page.keyboard.insertText(text);
}

// The location cards of the Locations view: [{title, meta, variants: [{label, kind, latency, pressed}]}].
export const locationCards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".location")].map((card) => ({
      title: card.querySelector(".location__title")?.textContent,
      meta: card.querySelector(".location__meta")?.textContent,
      live: !!card.querySelector(".tag--live"),
      variants: [...card.querySelectorAll(".variant__button")].map((button) => ({
        label: button.querySelector(".variant__label")?.textContent,
        kind: button.querySelector(".variant__kind")?.textContent,
        latency: button.querySelector(".latency")?.textContent ?? "",
        pressed: button.getAttribute("aria-pressed") === "true",
        address: button.getAttribute("title"),
      })),
    })),
  );

// Runs `body`; when it fails, keeps a picture of the window and prints the app's status and output first.
export async function explainingFailure(app, name, body) {
  try {
    await body();
  } catch (error) {
    try {
      const attached = await app.page();
      await screenshot(attached.page, `failure-${name}`);
      console.log("status at the failure:", JSON.stringify((await attached.call("get_status")).payload));
    } catch {
      // the app may be gone: that is the failure then
    }
    console.log(`app output:\n${app.output.slice(-4000)}`);
    throw error;
  }
}

// Pastes a subscription address into the import dialog, sends it and waits for its success toast.
export async function importSubscription(page, url) {
  await pasteIntoImport(page, url);
  await page.keyboard.press("Control+Enter");
  const toast = await waitForToast(page, "Загружено:");
  await dismissToasts(page);
  return toast;
}

// Clicks the variant button of the Locations view whose label is `label` ("Trojan").
export const chooseVariant = (page, label) =>
  click(page, ".variant__button", undefined, { where: `.variant__label=${label}` });
