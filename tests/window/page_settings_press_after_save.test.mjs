// A press on "Показать" at once after "Сохранить" in the real window: the save's toast comes into the window's
// bottom right corner as the press is on its way, and at 920 x 600 that corner holds the button once the view is
// scrolled to bring it to the window's bottom edge. A toast lets presses through while it moves in, so the press
// opens the preview. On a busy machine the toast's entrance stands at its start for tens of milliseconds; the
// second run holds it there (the page's animations stopped through the DevTools protocol) and presses where the
// toast and the button overlap. Screenshots of the toast over the view go to ORVANE_PAGE_SHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchWithServer, waitFor } from "./harness.mjs";
import { pageControls, saveBar } from "./page_dom.mjs";
import { pageInput } from "./page_input.mjs";
import { saveScreenshot } from "./screenshot.mjs";

after(cleanUp);

const shotsDir = process.env.ORVANE_PAGE_SHOTS;
const dialog = '[role="dialog"]';

test("a press on Показать right after a save opens the preview, under the save's toast as it comes in too", async () => {
  const { app } = await launchWithServer({ profile: { name: "Германия - Франкфурт" } });
  const { cdp, evaluate, messages, violations } = await app.page();
  const { waitText, gone, tab, toastShown } = pageControls(evaluate);
  const { inPage, until, findButton, press } = pageInput({ cdp, evaluate });
  const toastsGone = () => gone(".toast");

  // A switch turned, saved, and "Показать" pressed at once by `pressShow`; the preview opens and is closed again.
  const saveThenShow = async (pressShow) => {
    await press(".workspace__view", "Статистика трафика");
    await waitText("Есть несохранённые изменения", saveBar);
    await press(saveBar, "Сохранить");
    await pressShow();
    await waitText("Содержит ключи доступа — не публикуйте его.", dialog);
    await press(dialog, "Закрыть");
    await gone(dialog);
  };
  // Where the save's toast, still moving in, and "Показать" at the window's bottom edge overlap: the middle of the
  // part they share, once the toast is there.
  const underArrivingToast = () =>
    until("the save's toast over Показать", `() => {
      const toast = [...document.querySelectorAll(".toast")].find((t) => t.textContent.includes("Настройки сохранены"));
      if (!toast) return null;
      const button = (${findButton})(".workspace__view", "Показать");
      button.scrollIntoView({ block: "end" });
      const [a, b] = [toast.getBoundingClientRect(), button.getBoundingClientRect()];
      const [left, right, top, bottom] = [Math.max(a.left, b.left), Math.min(a.right, b.right), Math.max(a.top, b.top), Math.min(a.bottom, b.bottom)];
      if (left >= right || top >= bottom) return { apart: true };
      const entering = toast.getAnimations().some((animation) => animation.playState === "running" && !animation.currentTime);
      return { x: (left + right) / 2, y: (top + bottom) / 2, entering };
    }`);
  const pressAt = async ({ x, y }) => {
    for (const type of ["mousePressed", "mouseReleased"]) {
      await cdp.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
    }
  };

  await waitText("Обзор подключения", ".workspace__view");
  for (const [width, height] of [
    [1120, 740],
    [920, 600],
  ]) {
    if (width !== 1120) {
      execFileSync("xdotool", ["search", "--name", "^Orvane$", "windowsize", "%@", String(width), String(height)]);
      await waitFor(`the page at ${width} x ${height}`, async () => (await evaluate("innerWidth")) === width);
    }
    await tab("Настройки");
    await waitText("Подробность журнала", ".workspace__view");
    for (let round = 0; round < 3; round++) {
      await saveThenShow(() => press(".workspace__view", "Показать"));
    }
    if (shotsDir) await saveScreenshot(cdp, join(shotsDir, `settings-saved-toast-qt-${width}x${height}.png`));
    await toastsGone();
  }

  // At 920 x 600 the toast's entrance held at its start: the toast stands over the button, not yet visible, and
  // the press goes through it to the button.
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
  await saveThenShow(async () => {
    const overlap = await underArrivingToast();
    assert.ok(!overlap.apart, "the save's toast comes over Показать at 920 x 600");
    assert.equal(overlap.entering, true, "the toast's entrance stands at its start");
    await pressAt(overlap);
  });
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });

  // Once in place the toast takes presses again: its close button closes it. The toast also closes by itself, so
  // when it has gone before its button could be pressed, the next save brings another.
  await toastsGone();
  await inPage(`() => {
    window.__toastsShown.length = 0;
    window.__closePresses = 0;
    document.addEventListener("click", (event) => {
      if (event.target.closest(".toast__close")) window.__closePresses += 1;
    }, true);
    return true;
  }`);
  await waitFor("a press on a save's toast's close button", async () => {
    await press(".workspace__view", "Статистика трафика");
    await press(saveBar, "Сохранить");
    await toastShown("Настройки сохранены");
    const button = await until("the toast's close button in place, or no toast left", `() => {
      const close = document.querySelector(".toast .toast__close");
      if (!close) return { gone: true };
      const box = close.getBoundingClientRect();
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      return close.contains(document.elementFromPoint(x, y)) ? { x, y } : null;
    }`);
    if (button.gone) return false;
    await pressAt(button);
    return (await evaluate("window.__closePresses")) > 0;
  });
  await toastsGone();

  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
