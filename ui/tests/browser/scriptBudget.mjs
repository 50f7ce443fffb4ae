// The page's script budget: the brotli size of the built module script, compressed as the asset table's generator
// compresses it (the highest quality, the default window, generic mode), may not pass `scriptBudget` bytes. A
// test checks it on every build; bench/page_bench.mjs reports it beside the render time.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

// 66.5 KiB: the page with every view, the ordered arrival of answers and events, keyboard use of the lists,
// each view picking what it draws from the store, and the native side's texts read by their templates.
export const scriptBudget = 68096;

// The built page's module script in `dist`: { path, bytes, brotliBytes }.
export function moduleScriptSize(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const path = html.match(/<script type="module"[^>]*src="([^"]+)"/)[1];
  const script = readFileSync(join(dist, path));
  const compressed = brotliCompressSync(script, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC,
    },
  });
  return { path, bytes: script.length, brotliBytes: compressed.length };
}
