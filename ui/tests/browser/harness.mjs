// What the browser tests share: a loopback server for the built page that serves index.html the way the shell
// does (the content security policy as a meta tag, the module script's integrity, a fresh style nonce), and a
// headless Chromium with a fresh profile, driven by playwright-core.
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
export const distDir = process.env.ORVANE_PAGE_DIST || join(here, "../../dist");
export const standInSource = readFileSync(join(here, "standin.js"), "utf8");
// The longest a wait for the page (Playwright's waitFor, a click's target) lasts: a bound for a hung run that
// a loaded machine never reaches, not a measure of speed.
export const waitLimitMs = 4 * 60 * 1000;

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("base64");

function servedIndex() {
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  const script = html.match(/<script type="module"[^>]*src="([^"]+)"/);
  if (!script) throw new Error("index.html has no module script");
  const digest = sha256(readFileSync(join(distDir, script[1])));
  const nonce = randomBytes(16).toString("base64");
  const policy =
    `default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-${nonce}'; ` +
    `img-src 'self' data: asset: http://asset.localhost; script-src 'self' 'sha256-${digest}'`;
  return html
    .replace("__ORVANE_STYLE_NONCE__", nonce)
    .replace(`src="${script[1]}"`, `src="${script[1]}" integrity="sha256-${digest}"`)
    .replace("<head>", `<head>\n    <meta http-equiv="Content-Security-Policy" content="${policy}">`);
}

export async function startServer() {
  if (!existsSync(join(distDir, "index.html"))) throw new Error(`no built page in ${distDir}: run npm run build`);
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    requests.push(path);
    if (path === "/" || path === "/index.html") {
      res.writeHead(200, { "content-type": "text/html", "cache-control": "no-store" });
      res.end(servedIndex());
      return;
    }
    const file = normalize(join(distDir, path));
    if (!file.startsWith(normalize(distDir)) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": contentTypes[extname(file)] || "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Playwright starts the browser with a fresh profile of its own in a temporary folder and removes it on close.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.ORVANE_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

/**
 * Opens the page in a fresh context. `script` fills the stand-in bridge (replies, failures, hold, insideShell);
 * null opens the page with no bridge at all. Collects console messages, page errors, policy violations and every
 * request the page makes.
 */
export async function openPage(browser, origin, script, { width = 1120, height = 740 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: "ru-RU" });
  context.setDefaultTimeout(waitLimitMs);
  const page = await context.newPage();
  const log = { errors: [], warnings: [], violations: [], requests: [] };
  page.on("console", (m) => {
    if (m.type() === "error") log.errors.push(m.text());
    if (m.type() === "warning") log.warnings.push(m.text());
  });
  page.on("pageerror", (e) => log.errors.push(String(e)));
  page.on("request", (r) => log.requests.push(r.url()));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  if (script) {
    await page.addInitScript((s) => (window.__standInScript = s), script);
    await page.addInitScript(standInSource);
  }
  await page.goto(`${origin}/index.html`);
  return { page, context, log };
}

export const shotsDir = process.env.ORVANE_PAGE_SHOTS || join(process.cwd(), "page-screenshots");

// What every test file here sets up: the page's server and one browser, started before its tests and closed after
// them. `open(script, size)` is `openPage` on them; `origin()` the server's; `shot(page, name, [width, height])`
// keeps a screenshot named for the size once the fonts are in.
export function pageSuite() {
  let server;
  let chromium;
  before(async () => {
    server = await startServer();
    chromium = await launchBrowser();
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
  });
  return {
    open: (script, size) => openPage(chromium.browser, server.origin, script, size),
    origin: () => server.origin,
    shot: async (page, name, [width, height]) => {
      await page.evaluate(() => document.fonts.ready);
      mkdirSync(shotsDir, { recursive: true });
      await page.screenshot({ path: join(shotsDir, `${name}-chromium-${width}x${height}.png`) });
    },
  };
}

export const sentByPage = (page) => page.evaluate(() => window.__standIn.sent);
export const sentNames = async (page) => (await sentByPage(page)).filter((s) => s.kind === "call").map((s) => s.name);

/** Raises an event of the stand-in bridge in the page. */
export const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__standIn.emit(n, p), [name, payload]);

/**
 * Stops the page's clock from here on: no timer it sets afterwards fires, so a toast stays until it is closed. A
 * toast closes by itself after a few seconds, which a busy machine can spend between two steps of a test that
 * reads or presses it. Call it before the page shows what is to stay.
 *
 * The installed clock runs on from `start` until it is paused, and can only be paused ahead of where it is: a
 * minute ahead leaves room for any wait between the two calls (a pause a millisecond ahead failed on a busy machine
 * with "Cannot fast-forward to the past"). Only timers set after the clock was installed fire in that minute.
 */
export async function holdPageClock(page) {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 60_000);
}

/** The first load is done: the Overview is drawn. */
export const frameShown = (page) => page.getByRole("heading", { name: "Обзор подключения" }).waitFor();

export const tab = (page, name) => page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name });
