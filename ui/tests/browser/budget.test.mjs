// The built page's module script stays within its budget.
import assert from "node:assert/strict";
import { test } from "node:test";
import { distDir } from "./harness.mjs";
import { moduleScriptSize, scriptBudget } from "./scriptBudget.mjs";

test(`the module script is at most ${scriptBudget} bytes once compressed with brotli`, () => {
  const { path, brotliBytes } = moduleScriptSize(distDir);
  assert.ok(
    brotliBytes <= scriptBudget,
    `${path}: ${brotliBytes} bytes, ${brotliBytes - scriptBudget} over the budget`,
  );
});
