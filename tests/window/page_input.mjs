// Driving the real window's page: Qt 6.4's Chromium is older than the one Playwright's locators expect, so the
// tests find elements with plain DOM code in the page and drive them with real input through the DevTools
// protocol: mouse presses at an element's centre (which also shows that nothing covers it), keys and typed text.
import { waitFor, waitLimitMs } from "./harness.mjs";

const keyCodes = { Tab: 9, Enter: 13, Escape: 27, ArrowUp: 38, ArrowDown: 40 };

/** The helpers over one page ({cdp, evaluate} of app.page()). */
export function pageInput({ cdp, evaluate }) {
  // `fn` is the source of a function run in the page with `args`.
  const inPage = (fn, ...args) => evaluate(`(${fn})(...${JSON.stringify(args)})`);
  const until = (what, fn, ...args) => waitFor(what, () => inPage(fn, ...args), waitLimitMs, 100);
  const findButton = `(scope, name) => [...document.querySelectorAll(scope + " button")].find((b) =>
      (b.getAttribute("aria-label") ?? b.textContent.replace(/\\s+/g, " ").trim()).startsWith(name))`;
  // Resolves once the page has drawn two more frames. Chromium fires the resize and scroll events of a change in the
  // frame after it, so a click sent before then can meet a late event (a menu that closes on scroll, say).
  const framesDrawn = () =>
    inPage(`() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
  // A mouse press on the enabled button in `scope` whose name starts with `name`, once nothing covers it.
  const press = async (scope, name) => {
    const point = await until(`the button ${name}`, `(scope, name) => {
      const button = (${findButton})(scope, name);
      if (!button || button.disabled) return null;
      button.scrollIntoView({ block: "nearest" });
      const box = button.getBoundingClientRect();
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      const hit = document.elementFromPoint(x, y);
      return hit && (hit === button || button.contains(hit)) ? { x, y } : null;
    }`, scope, name);
    await framesDrawn();
    for (const type of ["mousePressed", "mouseReleased"]) {
      await cdp.send("Input.dispatchMouseEvent", { type, x: point.x, y: point.y, button: "left", clickCount: 1 });
    }
  };
  // One key pressed and released; `modifiers` as the protocol counts them (2 is Ctrl).
  const key = async (name, modifiers = 0) => {
    const common = { key: name, code: name, windowsVirtualKeyCode: keyCodes[name], modifiers };
    const text = name === "Enter" && !modifiers ? { text: "\r" } : {};
    await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...common, ...text });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
  };
  return { inPage, until, findButton, framesDrawn, press, key };
}
