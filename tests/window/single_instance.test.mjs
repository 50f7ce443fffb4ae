// A second start hands over to the running instance, which shows its window again, and ends.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { cleanUp, closeWindow, launchApp, visibleWindows, waitFor } from "./harness.mjs";

after(cleanUp);

test("a second start brings the hidden window back and exits", async () => {
  const first = await launchApp();
  const { evaluate } = await first.page();
  assert.equal(await visibleWindows(), 1);

  // closeToTray is on by default: closing only hides the window, and the page stays.
  await closeWindow();
  await waitFor("the window hidden", async () => (await visibleWindows()) === 0);

  const second = await launchApp({ home: first.home, args: ["--autostart"], devtools: false });
  const { code } = await second.exit();
  assert.equal(code, 0);
  await waitFor("the window shown again", async () => (await visibleWindows()) === 1);
  assert.equal(await evaluate("document.documentElement.lang"), "ru");
  assert.equal(first.child.exitCode, null, "the first instance runs on");

  const { code: firstCode } = await first.quit();
  assert.equal(firstCode, 0);
});

test("two starts racing leave one instance", async () => {
  const first = await launchApp({ devtools: false });
  const second = await launchApp({ home: first.home, devtools: false });
  const ended = await Promise.race([
    first.exited.then((outcome) => ({ which: first, outcome })),
    second.exited.then((outcome) => ({ which: second, outcome })),
  ]);
  assert.equal(ended.outcome.code, 0);
  const survivor = ended.which === first ? second : first;
  assert.equal(survivor.child.exitCode, null);
  await survivor.waitForOutput(/страница загружена/);
  const { code } = await survivor.quit();
  assert.equal(code, 0);
});
