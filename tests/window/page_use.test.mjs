// The page as a person uses it, in the real window at 1120 x 740 and at 920 x 600: two subscriptions loaded from a
// panel on loopback; a server reached with Tab and the arrow keys and connected with Enter through the stand-in
// core; the Overview with its power button, the chosen server and the connection's facts in view without
// scrolling; every view opening at its top; a subscription's menu near the window's bottom edge kept inside the
// window and left with Tab; the sing-box row of Settings with sing-box missing; a refused MTU told in Russian.
// Every view and dialog is photographed at both sizes into ORVANE_PAGE_SHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchApp, reservedPort, standInHome } from "./harness.mjs";
import { pageControls } from "./page_dom.mjs";
import { pageInput } from "./page_input.mjs";
import { saveScreenshot } from "./screenshot.mjs";

const shotsDir = process.env.ORVANE_PAGE_SHOTS;
const servers = [];
after(async () => {
  for (const server of servers) server.close();
  await cleanUp();
});

// An HTTP server on loopback answering by path.
async function httpServer(routes) {
  const server = createServer((request, response) => {
    const route = routes[request.url];
    if (!route) return response.writeHead(404).end();
    response.writeHead(route.status ?? 200, route.headers ?? {});
    response.end(route.body ?? "");
  });
  servers.push(server);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: (path) => `http://127.0.0.1:${server.address().port}${path}` };
}

const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
// Servers on a closed loopback port: connecting needs only the stand-in core, latency probes fail at once.
const trojan = (port, name) =>
  `trojan://secret@[::ffff:127.0.0.1]:${port}?security=tls&sni=vpn.example#${encodeURIComponent(name)}`;
const sizes = [
  [1120, 740],
  [920, 600],
];

test("the page by mouse and keyboard at both window sizes", async () => {
  const closed = await reservedPort();
  const check = await httpServer({ "/generate_204": { status: 204 } });
  const day = 86400;
  const names = (country, flag, city, n) => Array.from({ length: n }, (_, i) => trojan(closed, `${flag} ${country} | ${city} • ${i + 1}`));
  const panel = await httpServer({
    "/sub/north": {
      headers: {
        "profile-title": `base64:${b64("Северный ветер")}`,
        "subscription-userinfo": `upload=0; download=${30 * 2 ** 30}; total=${100 * 2 ** 30}; expire=${Math.floor(Date.now() / 1000) + 20 * day}`,
        announce: `base64:${b64("Плановые работы в субботу с 02:00 до 04:00 по Москве.")}`,
      },
      body: b64([...names("Германия", "🇩🇪", "Франкфурт", 2), ...names("Нидерланды", "🇳🇱", "Амстердам", 2), ...names("Финляндия", "🇫🇮", "Хельсинки", 2)].join("\n")),
    },
    "/sub/south": {
      headers: { "profile-title": `base64:${b64("Южный берег")}` },
      body: b64([...names("Турция", "🇹🇷", "Стамбул", 2), ...names("Грузия", "🇬🇪", "Тбилиси", 2), ...names("Армения", "🇦🇲", "Ереван", 2), ...names("Казахстан", "🇰🇿", "Алматы", 2)].join("\n")),
    },
  });

  const { home } = await standInHome();
  rmSync(join(home.dataDir, "bin", "sing-box")); // sing-box missing: its Settings row offers the download
  const app = await launchApp({ home, env: { ORVANE_CONNECTIVITY_CHECK_URL: check.url("/generate_204") } });
  const { cdp, evaluate, messages, violations } = await app.page();

  const { inPage, until, framesDrawn, press, key } = pageInput({ cdp, evaluate });
  const { toastShown } = pageControls(evaluate);
  const shown = (selector, text) =>
    until(`${selector} showing ${text}`, `(selector, text) =>
      [...document.querySelectorAll(selector)].some((e) => e.textContent.replace(/\\s+/g, " ").includes(text))`, selector, text);
  const gone = (selector) => until(`${selector} gone`, `(selector) => !document.querySelector(selector)`, selector);
  const closeToasts = async () => {
    await inPage(`() => { for (const close of document.querySelectorAll(".toast__close")) close.click(); return true; }`);
    await gone(".toast");
  };
  const resize = async (width, height) => {
    execFileSync("xdotool", ["search", "--name", "^Orvane$", "windowsize", "%@", String(width), String(height)]);
    await until(`the page at ${width} x ${height}`, `(w, h) => innerWidth === w && innerHeight === h`, width, height);
  };
  const shoot = async (name, [width, height]) => {
    if (shotsDir) await saveScreenshot(cdp, join(shotsDir, `use-${name}-qt-${width}x${height}.png`));
  };
  // The boxes of the selectors, and whether each lies inside the window below the workspace bar.
  const boxes = (selectors) =>
    inPage(`(selectors) => {
      const top = document.querySelector(".workspace__view").getBoundingClientRect().top;
      return selectors.map((selector) => {
        const r = document.querySelector(selector)?.getBoundingClientRect();
        if (!r) return { selector, missing: true };
        const box = { selector, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        return { ...box, inside: r.top >= top && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth };
      });
    }`, selectors);
  const apart = (a, b) => a.bottom <= b.top || b.bottom <= a.top || a.right <= b.left || b.right <= a.left;
  const viewScroll = () => inPage(`() => document.querySelector(".workspace__view").scrollTop`);
  const importAddress = async (url) => {
    await press(".view-head__actions", "Добавить");
    await until("the import field focused", `() => document.activeElement?.matches(".modal textarea")`);
    await cdp.send("Input.insertText", { text: url });
    await key("Enter", 2); // Ctrl+Enter
    await gone(".modal");
    await toastShown("Подписка «");
    await closeToasts();
  };

  await shown(".workspace__view h1", "Обзор подключения");
  await importAddress(panel.url("/sub/north"));
  await importAddress(panel.url("/sub/south"));

  // Locations by keyboard: Tab from the search field reaches the server rows, the arrow keys go from row to row,
  // the focused row is in view with its focus ring, and Enter connects the focused server.
  await press("nav", "Локации");
  await shown(".section__name", "Южный берег");
  await inPage(`() => { document.querySelector('input[aria-label="Поиск серверов"]').focus(); return true; }`);
  let onRow = false;
  for (let i = 0; i < 40 && !onRow; i++) {
    await key("Tab");
    onRow = await inPage(`() => !!document.activeElement?.matches(".variant__button")`);
  }
  assert.ok(onRow, "Tab reaches the server rows");
  const focusedRow = () =>
    inPage(`() => {
      const row = document.activeElement;
      if (!row?.matches(".variant__button")) return null;
      const r = row.getBoundingClientRect();
      const view = document.querySelector(".workspace__view").getBoundingClientRect();
      return { label: row.textContent, title: row.title, ring: getComputedStyle(row).outlineStyle,
        inView: r.top >= view.top && r.bottom <= view.bottom };
    }`);
  const first = await focusedRow();
  for (let i = 0; i < 5; i++) await key("ArrowDown");
  const target = await focusedRow();
  assert.ok(target && target.label !== first.label, "the arrow keys move to another row");
  assert.equal(target.ring, "solid", "the focused row shows its focus ring");
  assert.ok(target.inView, "the focused row is scrolled into view");
  await shoot("locations-keyboard", [1120, 740]);
  await key("Enter");
  await shown(".status-pill", "Прокси включён");
  const live = await inPage(`() => document.querySelector(".location--live .variant__button--selected")?.textContent ?? null`);
  assert.equal(live, target.label, "Enter connected the focused server");

  // After the Locations view was scrolled, the Overview opens at its top with the power button, the chosen server
  // and the connection's facts in view, apart from each other.
  await inPage(`() => { const view = document.querySelector(".workspace__view"); view.scrollTop = view.scrollHeight; return true; }`);
  assert.ok((await viewScroll()) > 0, "the Locations view scrolls");
  await press("nav", "Обзор");
  await shown(".hero__title", "Прокси включён");
  assert.equal(await viewScroll(), 0, "the Overview opens at its top");
  await shown(".banner__title", "Сообщение от «Северный ветер»");
  for (const size of sizes) {
    await resize(...size);
    const [hero, picker, details, power] = await boxes([".hero", ".picker", ".home__details", ".hero__power"]);
    const wanted = size[0] === 1120 ? [hero, picker, details] : [power, picker];
    for (const box of wanted) assert.ok(box.inside, `${box.selector} in view at ${size.join(" x ")}: ${JSON.stringify(box)}`);
    assert.ok(apart(hero, details), "the power card and the facts do not overlap");
    assert.ok(picker.top >= power.bottom, "the chosen server is under the power button");
    await shoot("overview-connected", size);
  }
  await resize(1120, 740);
  await press(".hero", "Отключиться");
  await shown(".status-pill", "Не защищено");

  // A subscription's menu opened near the window's bottom edge stays inside the window, and Tab leaves it.
  await press("nav", "Локации");
  await shown(".section__name", "Южный берег");
  for (const size of sizes) {
    await resize(...size);
    await inPage(`() => {
      const view = document.querySelector(".workspace__view");
      const button = [...document.querySelectorAll('button[aria-label="Действия с подпиской"]')].at(-1);
      view.scrollTop += button.getBoundingClientRect().bottom - (innerHeight - 24);
      return true;
    }`);
    const point = await inPage(`() => {
      const r = [...document.querySelectorAll('button[aria-label="Действия с подпиской"]')].at(-1).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, bottom: r.bottom };
    }`);
    assert.ok(point.bottom > size[1] - 60, `the menu button sits near the bottom edge: ${point.bottom}`);
    await framesDrawn(); // the window's resize and the view's scroll have reached the page before the menu opens
    for (const type of ["mousePressed", "mouseReleased"]) {
      await cdp.send("Input.dispatchMouseEvent", { type, x: point.x, y: point.y, button: "left", clickCount: 1 });
    }
    await until("the menu placed", `() => document.querySelector('[role="menu"]')?.style.visibility === ""`);
    const items = await inPage(`() => [...document.querySelectorAll('[role="menuitem"]')].map((item) => {
      const r = item.getBoundingClientRect();
      return { label: item.textContent, top: r.top, bottom: r.bottom, inside: r.top >= 0 && r.bottom <= innerHeight };
    })`);
    assert.equal(items.at(-1).label, "Удалить подписку");
    for (const item of items) assert.ok(item.inside, `${item.label} inside the window: ${JSON.stringify(item)}`);
    await shoot("locations-menu", size);
    await key("Tab");
    await gone('[role="menu"]');
    assert.ok(await inPage(`() => document.activeElement !== document.body`), "the focus goes on past the menu's button");
  }

  // Dialogs of the Locations view, at both sizes.
  for (const size of sizes) {
    await resize(...size);
    await inPage(`() => { document.querySelector(".workspace__view").scrollTop = 0; return true; }`);
    await shoot("locations", size);
    await press(".section__head", "Северный ветер");
    await shown(".modal", "панель 127.0.0.1");
    await shoot("subscription-dialog", size);
    await key("Escape");
    await gone(".modal");
    await press(".view-head__actions", "Добавить");
    await shown(".modal", "Добавить подписку или серверы");
    await shoot("import-dialog", size);
    await key("Escape");
    await gone(".modal");
  }
  await resize(1120, 740);

  // Settings: with sing-box missing its row keeps its hint readable; a refused MTU is told in Russian.
  await press("nav", "Настройки");
  await shown(".workspace__view h1", "Настройки");
  assert.equal(await viewScroll(), 0, "Settings opens at its top");
  for (const size of sizes) {
    await resize(...size);
    await shoot("settings", size);
    const row = await inPage(`() => {
      const row = [...document.querySelectorAll(".settings-row")].find((r) => r.querySelector(".settings-row__title")?.textContent === "sing-box");
      row.scrollIntoView({ block: "center" });
      const hint = row.querySelector(".settings-row__hint");
      const lines = Math.round(hint.getBoundingClientRect().height / parseFloat(getComputedStyle(hint).lineHeight));
      const h = hint.getBoundingClientRect();
      const c = row.querySelector(".settings-row__control").getBoundingClientRect();
      return { lines, apart: h.bottom <= c.top || c.bottom <= h.top || h.right <= c.left || c.right <= h.left,
        control: row.querySelector(".settings-row__control").textContent };
    }`);
    assert.match(row.control, /не установлен.*Скачать sing-box/);
    assert.ok(row.lines <= 2, `the sing-box hint takes ${row.lines} lines at ${size.join(" x ")}`);
    assert.ok(row.apart, "the hint and the control do not overlap");
    await shoot("settings-cores", size);
  }
  await resize(1120, 740);
  await inPage(`() => {
    const field = document.querySelector('input[aria-label="MTU"]');
    field.scrollIntoView({ block: "center" });
    field.focus();
    field.select();
    return true;
  }`);
  await cdp.send("Input.insertText", { text: "-5" });
  await press(".save-bar", "Сохранить");
  await shown(".toast__title", "MTU: введите целое число от 1280 до 65535");
  const detail = await inPage(`() => document.querySelector(".toast--error .toast__text")?.textContent`);
  assert.match(detail, /^Invalid args `settings` for command `save_settings`: `mtu`: /);
  for (const size of sizes) {
    await resize(...size);
    await shoot("settings-refused", size);
  }
  await resize(1120, 740);
  await closeToasts();
  await press(".save-bar", "Отменить");
  await gone(".save-bar");
  await press(".workspace__view", "Показать");
  await shown(".modal", "Конфиг ядер");
  for (const size of sizes) {
    await resize(...size);
    await shoot("preview-dialog", size);
  }
  await key("Escape");
  await gone(".modal");
  await press("nav", "Журнал");
  await shown(".workspace__view h1", "Журнал");
  for (const size of sizes) {
    await resize(...size);
    await shoot("logs", size);
  }

  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
