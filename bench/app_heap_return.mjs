// The shell's resident memory around large calls and bursts, release build, under Xvfb: three rounds of a 50 MB
// call (an unknown command of that name, and an import of 50 MB of text that holds no server) and a burst of
// 10,000 get_status calls at once, over the page's own channel. The shell's VmRSS is read before the first round
// (after 10 s without calls), right after each round and 10 s later. Target: 10 s after the last round within
// 30 MB of before.
import { readFileSync } from "node:fs";

import { cleanUp, launchApp, makeHome, sleep, testChannel, waitFor } from "../tests/window/harness.mjs";
import { loadAverage } from "./app_probe.mjs";

const residentMegabytes = (pid) =>
  Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;

try {
  console.log(`load average at the start: ${loadAverage()}`);
  const app = await launchApp({ home: makeHome({ settings: { autoUpdateSubscriptions: false } }) });
  const { evaluate } = await app.page();
  await waitFor("the loaded page", () => evaluate(`!!document.querySelector(".hero")`));
  await evaluate(`${testChannel}.then(() => true)`);
  await sleep(10000);
  const before = residentMegabytes(app.child.pid);
  console.log(`before: ${before.toFixed(1)} MiB`);
  for (let round = 1; round <= 3; round++) {
    const answered = await evaluate(`${testChannel}.then(async ({ call }) => {
      const big = "a".repeat(50 * 1000 * 1000);
      const sizes = [];
      for (const [name, args] of [[big, {}], ["import_text", { text: big }]]) {
        const [ok, payload] = await call(name, args);
        sizes.push(ok ? -1 : payload.length);
      }
      const burst = await Promise.all(Array.from({ length: 10000 }, () => call("get_status", {})));
      return { sizes, burst: burst.filter(([ok]) => ok).length };
    })`);
    const after = residentMegabytes(app.child.pid);
    await sleep(10000);
    const settled = residentMegabytes(app.child.pid);
    console.log(
      `round ${round}: answers of ${answered.sizes.join(" and ")} chars, ${answered.burst} of 10000 get_status ok; ` +
        `resident right after ${after.toFixed(1)} MiB, 10 s later ${settled.toFixed(1)} MiB ` +
        `(${(settled - before).toFixed(1)} MiB above before; target < 30)`,
    );
  }
  await app.quit();
} finally {
  await cleanUp();
}
