// A start that cannot go on says why in a message box titled "Orvane" as well as on standard error, for a start
// at logon too, and ends with code 1 once the box is closed.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, closeWindow, launchApp, makeHome, visibleWindows, waitFor } from "./harness.mjs";

after(cleanUp);

const damages = [
  {
    what: "a profiles.json that is a folder",
    make: (data) => mkdirSync(join(data, "profiles.json")),
    args: [],
  },
  {
    what: "a profiles.json that is not UTF-8, at logon",
    make: (data) => writeFileSync(join(data, "profiles.json"), Buffer.from([0x7b, 0xff, 0xfe, 0x7d])),
    args: ["--autostart"],
  },
];

for (const { what, make, args } of damages) {
  test(`${what}: the box, the standard error line, exit 1`, async () => {
    const home = makeHome({ settings: {} });
    make(join(home.dataDir, "data"));
    const app = await launchApp({ home, args, devtools: false });
    await app.waitForOutput(/^Orvane: ошибка файловой системы \(чтение .*profiles\.json\)/m);
    await waitFor("the message box", async () => (await visibleWindows()) === 1);
    // The box holds the program until the user closes it.
    assert.equal(app.child.exitCode, null);
    await closeWindow();
    const { code } = await app.exit();
    assert.equal(code, 1);
    assert.equal(await visibleWindows(), 0);
  });
}

test("without a display to show it on, the start ends at once", async () => {
  const home = makeHome({ settings: {} });
  mkdirSync(join(home.dataDir, "data", "profiles.json"));
  const app = await launchApp({ home, env: { QT_QPA_PLATFORM: "offscreen" }, devtools: false });
  const { code } = await app.exit(120000);
  assert.equal(code, 1);
  assert.match(app.output, /^Orvane: /m);
});
