// The main job done through the real window: servers pasted into the import dialog and a subscription loaded from
// a panel on loopback appear grouped in Locations, their latency is measured against real loopback listeners, a
// chosen server shows on the Overview, the stand-in core connects through it with the internet check answered on
// loopback, and the connection ends again. Screenshots of every step go to ORVANE_PAGE_SHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { after, test } from "node:test";

import { cleanUp, launchApp, reservedPort, standInHome, waitFor } from "./harness.mjs";
import { pageInput } from "./page_input.mjs";
import { saveScreenshot } from "./screenshot.mjs";

const shotsDir = process.env.ORVANE_PAGE_SHOTS;
const servers = [];
after(async () => {
  for (const server of servers) server.close();
  await cleanUp();
});

// A listener that accepts and closes every connection: what a latency probe needs to measure.
async function listener() {
  const server = createTcpServer((socket) => socket.destroy());
  servers.push(server);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server.address().port;
}

// An HTTP server on loopback answering by path; every request's path is recorded.
async function httpServer(routes) {
  const seen = [];
  const server = createHttpServer((request, response) => {
    seen.push(request.url);
    const route = routes[request.url];
    if (!route) return response.writeHead(404).end();
    response.writeHead(route.status ?? 200, route.headers ?? {});
    response.end(route.body ?? "");
  });
  servers.push(server);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: (path) => `http://127.0.0.1:${server.address().port}${path}`, seen };
}

// A loopback address the program dials but does not count among the providers' information rows.
const host = "[::ffff:127.0.0.1]";
const trojan = (port, name) => `trojan://secret@${host}:${port}?security=tls&sni=vpn.example#${encodeURIComponent(name)}`;
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");

test("import, subscription, latency, choice and connection in the real window", async () => {
  const [berlin, frankfurt, amsterdam, manual] = [await listener(), await listener(), await listener(), await listener()];
  const closed = await reservedPort();
  const check = await httpServer({ "/generate_204": { status: 204 } });
  const panel = await httpServer({
    "/sub/north": {
      headers: {
        "content-type": "text/plain; charset=utf-8",
        "profile-title": `base64:${b64("Северный ветер")}`,
        "subscription-userinfo": `upload=${2 * 2 ** 30}; download=${30 * 2 ** 30}; total=${100 * 2 ** 30}; expire=${Math.floor(Date.now() / 1000) + 20 * 86400}`,
        "profile-update-interval": "12",
        "support-url": "https://t.me/north_wind_support",
        "profile-web-page-url": "https://panel.example/cabinet",
        announce: `base64:${b64("Плановые работы в субботу с 02:00 до 04:00 по Москве.")}`,
      },
      body: b64(
        [
          trojan(berlin, "🇩🇪 Германия • A"),
          trojan(frankfurt, "🇩🇪 Германия • B"),
          trojan(amsterdam, "🇳🇱 Нидерланды"),
        ].join("\n"),
      ),
    },
  });

  const { home, socksPort, httpPort } = await standInHome({ trafficStats: false });
  const app = await launchApp({ home, env: { ORVANE_CONNECTIVITY_CHECK_URL: check.url("/generate_204") } });
  const { cdp, evaluate, messages, violations } = await app.page();

  const { inPage, until, findButton, press } = pageInput({ cdp, evaluate });
  const type = async (selector, text) => {
    await until(`the field ${selector}`, `(selector) => {
      const field = document.querySelector(selector);
      if (!field || document.activeElement !== field) return false;
      field.select();
      return true;
    }`, selector);
    await cdp.send("Input.insertText", { text });
  };
  const shown = (selector, text) =>
    until(`${selector} showing ${text}`, `(selector, text) =>
      [...document.querySelectorAll(selector)].some((e) => e.textContent.replace(/\\s+/g, " ").includes(text))`, selector, text);
  const gone = (selector) => until(`${selector} gone`, `(selector) => !document.querySelector(selector)`, selector);
  const textOf = (selector) => inPage(`(selector) => document.querySelector(selector)?.textContent ?? null`, selector);
  // The toast taken from the page's record of the toasts shown (harness.mjs): it may have closed by itself since.
  const toast = (title, text) =>
    until(`the toast ${title}: ${text}`, `(shown) => {
      const at = window.__toastsShown.indexOf(shown);
      return at >= 0 && window.__toastsShown.splice(at, 1).length === 1;
    }`, `${title}: ${text}`);
  const resize = async (width, height) => {
    execFileSync("xdotool", ["search", "--name", "^Orvane$", "windowsize", "%@", String(width), String(height)]);
    await until(`the page at ${width} x ${height}`, `(w, h) => innerWidth === w && innerHeight === h`, width, height);
  };
  // The step at the window's smallest and its default size, toasts put away; `bottom` scrolls the view down first.
  const shots = async (name, { bottom = false } = {}) => {
    if (!shotsDir) return;
    await inPage(`() => { for (const close of document.querySelectorAll(".toast__close")) close.click(); return true; }`);
    await gone(".toast");
    for (const [width, height] of [[920, 600], [1120, 740]]) {
      await resize(width, height);
      await inPage(`(bottom) => {
        const view = document.querySelector(".workspace__view");
        if (bottom) view.scrollTop = view.scrollHeight;
        return true;
      }`, bottom);
      await saveScreenshot(cdp, join(shotsDir, `flow-${name}-${width}x${height}.png`));
    }
  };
  const dialog = ".modal";
  const field = `${dialog} textarea[aria-label="Ссылка на подписку или ключи серверов"]`;

  await shown(".view-head__title", "Обзор подключения");
  await evaluate("document.fonts.ready.then(() => true)");

  // Two servers by hand, one with a name that looks like markup: the hint counts them, the import adds both.
  await press(".home .view-head", "Добавить подписку");
  const markup = "<img src=x onerror=alert(1)>";
  await type(field, `${trojan(manual, "🇫🇮 Хельсинки")}\n${trojan(closed, markup)}`);
  await shown(".import__hint", "Найдено ключей: 2");
  await shots("import-keys");
  await press(dialog, "Добавить серверы");
  await toast("Серверы добавлены", "Добавлено: 2 сервера");
  await gone(dialog);

  // The subscription address: the hint names it, the panel is asked once, the toast carries its title.
  await press(".home .view-head", "Добавить подписку");
  await type(field, panel.url("/sub/north"));
  await shown(".import__hint", "Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами");
  await shots("import-subscription");
  await press(dialog, "Загрузить подписку");
  await toast("Подписка «Северный ветер»", "Загружено: 3 сервера");
  assert.deepEqual(panel.seen.filter((path) => path === "/sub/north"), ["/sub/north"]);

  // Locations: the subscription's section with Germany's two variants in one card, then the hand-added servers.
  await press(".sidebar", "Локации");
  await shown(".view-head__title", "Локации");
  const cards = () =>
    inPage(`() =>
      [...document.querySelectorAll(".section")].map((section) => ({
        head: section.querySelector(".section__name, .section__title")?.textContent ?? null,
        cards: [...section.querySelectorAll(".location")].map((card) => ({
          title: card.querySelector(".location__title").textContent,
          meta: card.querySelector(".location__meta").textContent,
          variants: [...card.querySelectorAll(".variant")].map((row) => [
            row.querySelector(".variant__label").textContent,
            row.querySelector(".latency").textContent,
          ]),
        })),
      }))`);
  // The import's own latency run has ended once no badge waits any more.
  const measuredAll = () => until("the latency run", `() => !document.querySelector(".latency--pending")`);
  await measuredAll();
  const measured = await cards();
  assert.deepEqual(
    measured.map((section) => [section.head, section.cards.map((card) => [card.title, card.variants.map(([label]) => label)])]),
    [
      ["Северный ветер", [["Германия", ["A", "B"]], ["Нидерланды", ["TROJAN"]]]],
      // The title drops the name's leading run of signs, as every title does; the rest is shown as text.
      ["Добавленные вручную", [["Хельсинки", ["TROJAN"]], [markup.slice(1), ["TROJAN"]]]],
    ],
  );
  const germany = measured[0].cards[0];
  const latencies = germany.variants.map(([, badge]) => Number(badge.match(/^(\d+) мс$/)?.[1]));
  assert.ok(latencies.every(Number.isInteger), JSON.stringify(germany.variants));
  assert.equal(germany.meta, `2 варианта · от ${Math.min(...latencies)} мс`);
  assert.equal(measured[1].cards[1].variants[0][1], "нет ответа", "a closed port answers nothing");
  assert.equal(await inPage(`() => document.querySelectorAll(".location img").length`), 0, "markup in a name stays text");
  assert.match(await textOf(".auto-card"), /проверит все 5 серверов/);

  // A measuring run of its own from the head's button gives every server a fresh result.
  await press(".locations .view-head", "Измерить задержку");
  await measuredAll();
  assert.match((await cards())[0].cards[1].variants[0][1], /^\d+ мс$/);

  // The first server added became the selection; choosing Germany's second variant moves it there.
  assert.equal(await textOf(".variant__button--selected .variant__label"), "TROJAN");
  await press(".location:first-child .variant:nth-child(2)", "B");
  await until("the selection", `() => document.querySelector(".variant__button--selected .variant__label")?.textContent === "B"`);
  assert.equal(await inPage(`() => document.querySelectorAll(".variant__button--selected").length`), 1);
  const stored = () => JSON.parse(readFileSync(join(home.dataDir, "data", "profiles.json"), "utf8"));
  await waitFor("the choice stored", () => {
    const { profiles, selected } = stored();
    return selected === profiles.find((p) => p.port === frankfurt).id;
  });
  await shots("locations");
  await shots("locations-manual", { bottom: true });

  // Removing the subscription asks first; cancelling keeps it.
  await press(".section__head", "Действия с подпиской");
  await press("[role=menu]", "Удалить подписку");
  await shown(dialog, "Подписка «Северный ветер» и все её серверы исчезнут из списка.");
  await shots("remove-subscription");
  await press(dialog, "Отмена");
  await gone(dialog);
  assert.equal((await cards())[0].head, "Северный ветер");

  // The subscription's details from its name in the section head.
  await press(".section__head", "Северный ветер");
  await shown(dialog, "панель 127.0.0.1:");
  await shown(dialog, "Плановые работы в субботу");
  for (const name of ["Скопировать ссылку", "Поддержка", "Личный кабинет", "Обновить"]) {
    assert.ok(await inPage(`(scope, name) => !!(${findButton})(scope, name)`, dialog, name), name);
  }
  await shots("subscription");
  await press(dialog, "Закрыть");
  await gone(dialog);

  // The Overview shows the chosen server; the power button connects through it.
  await press(".sidebar", "Обзор");
  await shown(".picker__title", "Германия");
  assert.match(await textOf(".picker"), /B/);
  const detailRows = () =>
    inPage(`() => Object.fromEntries([...document.querySelectorAll(".detail-row")].map((row) => [
      row.querySelector(".detail-row__label").textContent,
      row.querySelector(".detail-row__value").textContent,
    ]))`);
  assert.match((await detailRows())["Сервер"], new RegExp(`^\\[::ffff:(127\\.0\\.0\\.1|7f00:1)\\]:${frankfurt}$`));
  assert.match(await textOf(".home__sub .sub-tile__name"), /^Северный ветер/);
  await shown(".banners", "Сообщение от «Северный ветер»");

  await press(".hero", "Подключиться");
  await shown(".hero__title", "Прокси включён");
  // The connect's reply carries the check as running; its result comes with the next "vpn://status".
  await until("the check chip", `() => !!document.querySelector(".check-chip")`);
  await waitFor("the check through the core", () => check.seen.includes("/generate_204"));
  // The check's server answers, so the check passes; the chip and the latency row show its result together.
  await until("the check's result on the chip", `() => document.querySelector(".check-chip").textContent !== "Проверяем доступ в интернет…"`);
  assert.match(await textOf(".check-chip"), /^Интернет доступен · \d+ мс$/);
  assert.equal(await textOf(".status-pill"), "Прокси включён");
  const rows = await detailRows();
  assert.equal(rows["SOCKS5"], `127.0.0.1:${socksPort}`);
  assert.equal(rows["HTTP"], `127.0.0.1:${httpPort}`);
  assert.match(rows["Задержка"], /^\d+ мс через сервер$/);
  await shots("overview-connected");
  await shots("overview-connected-lower", { bottom: true });

  await press(".hero", "Отключиться");
  await shown(".hero__title", "Не подключено");
  assert.equal(await textOf(".status-pill"), "Не защищено");

  assert.deepEqual(violations, []);
  assert.deepEqual(messages.filter((message) => message.level === "error"), []);
  const { code } = await app.quit();
  assert.equal(code, 0);
});
