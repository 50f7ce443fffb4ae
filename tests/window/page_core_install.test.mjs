// A core installed from the Settings view in the real window, from a loopback release host: the row shows the
// download with its sizes while the archive is half sent, then the success toast, the installed version and the
// button "Обновить".
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { after, test } from "node:test";

import { cleanUp, fakeCore, launchApp, waitFor } from "./harness.mjs";
import { pageControls } from "./page_dom.mjs";

after(cleanUp);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

// A zip archive of stored (uncompressed) files, each {name, content: Buffer, mode}.
function zip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, content, mode } of files) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(content);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(content.length, 18);
    local.writeUInt32LE(content.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(content.length, 20);
    central.writeUInt32LE(content.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(((0o100000 | mode) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, content);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + content.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The latest Xray release with its Linux archive; the download stops after its first half until `release()`.
async function startReleaseHost(archive) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const server = createServer((request, response) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (request.url === "/repos/XTLS/Xray-core/releases/latest") {
      const digest = `sha256:${createHash("sha256").update(archive).digest("hex")}`;
      const asset = { name: "Xray-linux-64.zip", size: archive.length, digest, browser_download_url: `${base}/download/Xray-linux-64.zip` };
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ tag_name: "v25.1.30", assets: [asset] }));
    } else if (request.url === "/download/Xray-linux-64.zip") {
      response.writeHead(200, { "content-type": "application/zip", "content-length": archive.length });
        const half = Math.floor(archive.length / 2);
        response.write(archive.subarray(0, half));
      released.then(() => response.end(archive.subarray(half)));
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, release, close: () => new Promise((resolve) => server.close(resolve)) };
}

test("installing Xray from the Settings view shows its progress, then the installed version", async () => {
  if (!fakeCore) throw new Error("ORVANE_FAKE_CORE must name the stand-in core");
  const archive = zip([
    { name: "LICENSE", content: Buffer.from("license"), mode: 0o644 },
    { name: "xray", content: readFileSync(fakeCore), mode: 0o755 },
    // Progress goes out every 256 KiB: the half sent before the host holds back must hold a step whatever the
    // stand-in core's size in this build.
    { name: "geoip.dat", content: Buffer.alloc(1024 * 1024, "geoip"), mode: 0o644 },
    { name: "geosite.dat", content: Buffer.from("geosite"), mode: 0o644 },
  ]);
  const host = await startReleaseHost(archive);
  try {
    const app = await launchApp({ env: { ORVANE_RELEASES_URL: host.url } });
    const { evaluate, messages, violations } = await app.page();
    // Plain DOM calls: Qt 6.4's Chromium is older than what Playwright's own locators need.
    const rowText = () =>
      evaluate(`[...document.querySelectorAll(".settings-row")].find((row) => row.querySelector(".settings-row__title")?.textContent === "Xray")?.innerText ?? ""`);
    const clickInRow = (label) =>
      evaluate(`(() => {
        const row = [...document.querySelectorAll(".settings-row")].find((r) => r.querySelector(".settings-row__title")?.textContent === "Xray");
        const button = [...(row?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === ${JSON.stringify(label)});
        if (!button || button.disabled) return false;
        button.click();
        return true;
      })()`);
    const { toastShown } = pageControls(evaluate);
    const shows = (text, scope = "body") => evaluate(`!!document.querySelector(${JSON.stringify(scope)})?.innerText.includes(${JSON.stringify(text)})`);

    await waitFor("the Overview", () => shows("Обзор подключения", ".workspace__view"));
    assert.ok(await evaluate(`(() => { const b = [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Настройки"); b.click(); return true; })()`));
    await waitFor("the Xray row", async () => (await rowText()).includes("не установлен"));
    assert.ok(await clickInRow("Скачать Xray"));

    const format = (n) => new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 1 }).format(n / 1024 / 1024);
    await waitFor("the download under way", async () => {
      const text = await rowText();
      // Any received size: progress is reported piece by piece, and the host holds the second half back.
      return /Загрузка \S+ [КМ]?Б из /.test(text) && text.includes(` из ${format(archive.length)} МБ`);
    }).catch(async (error) => {
      throw new Error(`${error.message}: the row reads ${JSON.stringify(await rowText())}, the toasts ${JSON.stringify(await evaluate("document.querySelector('.toasts')?.innerText"))}`);
    });
    assert.ok(await evaluate(`!!document.querySelector('.settings-row .core-install [role="progressbar"][aria-valuenow]')`));
    host.release();

    const success = await toastShown("Контрольная сумма совпала");
    assert.ok(success.includes("установлен"), success);
    await waitFor("the installed version and Обновить", async () => {
      const text = await rowText();
      return /v\S+/.test(text) && text.includes("Обновить") && !text.includes("не установлен");
    });

    assert.deepEqual(violations, []);
    assert.deepEqual(messages.filter((message) => message.level === "error"), []);
    const { code } = await app.quit();
    assert.equal(code, 0);
  } finally {
    host.release();
    await host.close();
  }
});
