// The page in the real window read and driven by plain DOM calls: Qt 6.4's Chromium is older than what
// Playwright's own locators need. A control is found by its accessible name (aria-label, else its text; a name
// ending in "*" matches the start of the text).
import assert from "node:assert/strict";

import { waitFor } from "./harness.mjs";

const find = `(scope, name) => [...document.querySelectorAll(scope + " button, " + scope + " input, " + scope + " select")]
  .find((el) => (el.getAttribute("aria-label") ?? el.textContent.trim()) === name || (name.endsWith("*") && el.textContent.trim().startsWith(name.slice(0, -1))))`;

/** The helpers over `evaluate` (the page's own evaluation from `app.page()`). */
export function pageControls(evaluate) {
  const click = async (name, scope = "body") => {
    const done = await evaluate(`(() => { const el = (${find})(${JSON.stringify(scope)}, ${JSON.stringify(name)}); if (!el || el.disabled) return false; el.click(); return true; })()`);
    assert.ok(done, `no enabled control "${name}" in ${scope}`);
  };
  const setValue = (name, value) =>
    evaluate(`(() => {
      const el = (${find})("body", ${JSON.stringify(name)});
      Object.getOwnPropertyDescriptor(el.constructor.prototype, "value").set.call(el, ${JSON.stringify(value)});
      el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
      return el.value;
    })()`);
  const valueOf = (name) => evaluate(`(${find})("body", ${JSON.stringify(name)}).value`);
  const shows = (text, scope = "body") =>
    evaluate(`!!document.querySelector(${JSON.stringify(scope)})?.innerText.includes(${JSON.stringify(text)})`);
  const waitText = (text, scope) => waitFor(`"${text}"`, () => shows(text, scope));
  const gone = (selector) =>
    waitFor(`${selector} gone`, async () => !(await evaluate(`!!document.querySelector(${JSON.stringify(selector)})`)));
  const tab = (name) => click(name, "nav");
  // The first toast shown ("title: text") that holds `text` and that no wait has taken yet, taken from the page's
  // record of the toasts shown (harness.mjs): a toast closes by itself, so the screen may no longer hold it.
  const toastShown = (text) =>
    waitFor(`a toast with "${text}"`, () =>
      evaluate(`(() => {
        const at = window.__toastsShown.findIndex((toast) => toast.includes(${JSON.stringify(text)}));
        return at < 0 ? null : window.__toastsShown.splice(at, 1)[0];
      })()`)).catch(async (error) => {
      throw new Error(`${error.message}; the toasts shown and not taken: ${JSON.stringify(await evaluate("window.__toastsShown"))}`);
    });
  // Every toast shown so far that no wait has taken.
  const toastsShown = () => evaluate("window.__toastsShown");
  return { click, setValue, valueOf, shows, waitText, gone, tab, toastShown, toastsShown };
}

/** The Settings view's save bar. */
export const saveBar = '[aria-label="Несохранённые изменения"]';
