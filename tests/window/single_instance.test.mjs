// A second start hands over to the running instance, which shows its window again, and ends.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { cleanUp, closeWindow, launchApp, makeHome, visibleWindows, waitFor } from "./harness.mjs";

// A temporary folder of its own inside the home, as a start from another session or terminal would have.
function otherTemporaryFolder(home, name) {
  const dir = join(home.dir, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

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

test("a start with another temporary folder still finds the running instance", async () => {
  const first = await launchApp({ devtools: false });
  await first.waitForOutput(/страница загружена/);
  const second = await launchApp({
    home: first.home,
    env: { TMPDIR: otherTemporaryFolder(first.home, "other-tmp") },
    devtools: false,
  });
  const { code } = await second.exit();
  assert.equal(code, 0);
  assert.equal(first.child.exitCode, null, "the first instance runs on");
  assert.equal((await first.quit()).code, 0);
});

test("ten starts at once, each with a temporary folder of its own, leave one instance", async () => {
  const home = makeHome();
  const starts = await Promise.all(
    Array.from({ length: 10 }, (_, i) =>
      launchApp({ home, env: { TMPDIR: otherTemporaryFolder(home, `tmp-${i}`) }, devtools: false }),
    ),
  );
  // The handing-over starts end while this waits, so the wait is on their exits themselves, not a poll.
  const ended = [];
  let limit;
  await Promise.race([
    new Promise((resolve) => {
      for (const start of starts) {
        start.exited.then((outcome) => {
          ended.push({ start, outcome });
          if (ended.length === 9) resolve();
        });
      }
    }),
    new Promise((_, reject) => {
      limit = setTimeout(() => reject(new Error("timed out after 180 s waiting for nine starts handing over")), 180000);
    }),
  ]).finally(() => clearTimeout(limit));
  for (const { start, outcome } of ended) assert.equal(outcome.code, 0, start.output);
  const survivors = starts.filter((start) => start.child.exitCode === null && start.child.signalCode === null);
  assert.equal(survivors.length, 1);
  await survivors[0].waitForOutput(/страница загружена/);
  assert.equal(ended.length, 9, "no second instance ended later");
  assert.equal((await survivors[0].quit()).code, 0);
});
