// The main window opens with the page, which loads under its content security policy without a complaint.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { cleanUp, launchApp } from "./harness.mjs";

after(cleanUp);

test("the page loads in Russian with no console error and no policy violation", async () => {
  const app = await launchApp();
  const { evaluate, call, messages, violations } = await app.page();

  assert.equal(await evaluate("document.documentElement.lang"), "ru");
  assert.equal(await evaluate("document.title"), "Orvane");
  assert.equal(await evaluate("document.visibilityState"), "visible");
  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  assert.equal(await evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(12, 18, 21)");
  assert.deepEqual(await evaluate("[innerWidth, innerHeight]"), [1120, 740]);

  // The policy is in force: the style element carries its nonce, and an inline script would be refused.
  const policy = await evaluate(`document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`);
  const nonce = await evaluate("document.querySelector('style').nonce");
  assert.ok(nonce.length > 0);
  assert.match(policy, new RegExp(`'nonce-${nonce.replace(/[+/=]/g, "\\$&")}'`));
  assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]{44}' 'sha256-[A-Za-z0-9+/=]{44}'/);

  // qwebchannel.js ran and the bridge answers an unknown command.
  assert.deepEqual(await call("no_such_command"), { ok: false, payload: "Command no_such_command not found" });

  const { code } = await app.quit();
  assert.equal(code, 0);
});
