// What the page and the native side must agree on, read from their sources: the version (CMakeLists.txt is its
// source; the page reads it from package.json) and the command names (the dispatcher's table and the page's
// wrappers in src/store/commands.ts).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../../../", import.meta.url));
const source = (path) => readFileSync(join(root, path), "utf8");
const all = (text, pattern) => [...text.matchAll(pattern)].map((match) => match[1]);

test("the page's version is the project's", () => {
  const project = source("CMakeLists.txt").match(/^project\(orvane VERSION (\S+)/m);
  assert.ok(project, "no project(orvane VERSION …) in CMakeLists.txt");
  const lock = JSON.parse(source("ui/package-lock.json"));
  assert.deepEqual(
    {
      "ui/package.json": JSON.parse(source("ui/package.json")).version,
      "ui/package-lock.json": lock.version,
      'ui/package-lock.json packages[""]': lock.packages[""].version,
    },
    {
      "ui/package.json": project[1],
      "ui/package-lock.json": project[1],
      'ui/package-lock.json packages[""]': project[1],
    },
    "set the version in CMakeLists.txt and run npm version <it> --no-git-tag-version in ui/",
  );
  assert.doesNotMatch(
    source("ui/src/store/commands.ts"),
    /\d+\.\d+\.\d+/,
    "the page takes its version from product.ts",
  );
});

test("the page calls exactly the commands the dispatcher has", () => {
  const dispatcher = all(source("desktop/dispatcher.cpp"), /Command\{"([a-z_]+)",/g).sort();
  const page = all(source("ui/src/store/commands.ts"), /call\("([a-z_]+)",/g).sort();
  assert.ok(dispatcher.length >= 20, `the dispatcher's table read as ${JSON.stringify(dispatcher)}`);
  assert.deepEqual(new Set(page).size, page.length, "a command wrapped twice");
  assert.deepEqual(page, dispatcher);
});
