// The main road, as a person takes it in the real window: a first start with no data, a provider's subscription
// pasted, its four real v2ray servers grouped by location, latency measured, the fastest chosen automatically,
// connected with the internet check passing and traffic from both inbounds arriving through the chosen server,
// disconnected, the window closed to the tray and brought back by a second start, quit; no core stays and the
// files hold what was done.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { cleanUp, closeWindow, launchApp, visibleWindows, waitFor } from "../../window/harness.mjs";
import {
  assertNothingLeft, coresOf, fetchThroughHttpProxy, fetchThroughSocks, prepareHome, readDataFile, startApp,
  pickFromTrayMenu, startFarEnd, startPanel, startTrayHost, watchProcessTree,
} from "./world.mjs";
import {
  click, dismissToasts, explainingFailure, heroTitle, isShown, locationCards, openView, pageText, pasteIntoImport, screenshot,
  settledCheck, waitForHero, waitForText, waitForToast,
} from "./screens.mjs";

let far;
let panel;
let trayHost;
before(async () => {
  trayHost = await startTrayHost();
  far = await startFarEnd();
  panel = await startPanel();
  panel.answer("/sub/e2e-token", {
    headers: { "profile-title": "Orvane E2E", "profile-update-interval": "6" },
    body: far.links.join("\n"),
  });
});
after(async () => {
  await cleanUp();
  await trayHost?.stop();
  await far?.stop();
  await panel?.close();
  await assertNothingLeft();
});

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

test("from an empty start to a connection through the fastest server, and back", async (t) => {
  const home = prepareHome(far);
  const app = await startApp({ home, env: far.appEnv });
  const { page } = await app.page();
  await explainingFailure(app, "main-road", async () => {

  // First start: nothing stored, the Overview invites a subscription.
  await waitForText(page, "Добавьте свою первую подписку.");
  assert.equal(await heroTitle(page), "Не подключено");
  await screenshot(page, "overview-empty");

  // The subscription address pasted into the import dialog, sent with Ctrl+Enter.
  await pasteIntoImport(page, panel.url("/sub/e2e-token"));
  await waitForText(page, "Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами");
  await screenshot(page, "import-dialog");
  await page.keyboard.press("Control+Enter");
  const toast = await waitForToast(page, "Загружено:");
  assert.equal(toast, "Подписка «Orvane E2E»: Загружено: 4 сервера");
  await waitFor("the dialog closed", async () => !(await isShown(page, "textarea")));
  const fetched = panel.requests.find((request) => request.path === "/sub/e2e-token");
  assert.ok(fetched.headers["x-hwid"], "the panel is sent the device id");
  await dismissToasts(page);

  // Locations: two locations of two variants each, their protocols named; the latency run the import started.
  await openView(page, "Локации");
  await waitForText(page, "Orvane E2E");
  await waitFor("every variant measured", async () =>
    (await locationCards(page)).flatMap((card) => card.variants).every((v) => / мс$/.test(v.latency)));
  const cards = await locationCards(page);
  assert.deepEqual(
    cards.map((card) => [card.title, card.variants.map((v) => v.label)]),
    [["Германия", ["VMess", "VLESS"]], ["Нидерланды", ["Trojan", "Shadowsocks"]]],
  );
  for (const card of cards) assert.match(card.meta, /^2 варианта · от \d+ мс$/);
  assert.deepEqual(cards.flatMap((card) => card.variants.map((v) => v.kind)).slice(0, 3).map((k) => k.split(" · ")[0]),
    ["VMess", "VLESS", "Trojan"]);
  // Each variant's title is its server's address, the IPv6 host in brackets before the port.
  for (const variant of cards.flatMap((card) => card.variants)) {
    assert.match(variant.address, /^\[::ffff:(127\.0\.0\.1|7f00:1)\]:\d+$/);
  }

  // "Измерить задержку" measures again; the search narrows the list as it is typed.
  await click(page, "button", "Измерить задержку");
  await waitFor("the second run over", async () => !(await pageText(page)).includes("···"));
  await click(page, "input", "Поиск серверов");
  await page.keyboard.type("Нидер");
  await waitFor("only one location left", async () => (await locationCards(page)).length === 1);
  assert.equal((await locationCards(page))[0].title, "Нидерланды");
  await click(page, "button", "Очистить поиск");
  await waitFor("both locations back", async () => (await locationCards(page)).length === 2);

  // The automatic choice: the card says which server is fastest now.
  await click(page, ".auto-card");
  await waitFor("the automatic choice on", () => isShown(page, '.auto-card[aria-pressed="true"]'));
  await screenshot(page, "locations");

  // Connect from the Overview.
  await openView(page, "Обзор");
  await waitForText(page, "Нажмите — Orvane сам выберет самый быстрый сервер");
  await click(page, "button", "Подключиться");
  await waitForHero(page, "Прокси включён");
  // The hero's picker names the server the automatic choice took.
  const picked = await page.evaluate(() => [
    document.querySelector(".picker__title")?.textContent,
    [...document.querySelectorAll(".picker .chip")].map((chip) => chip.textContent),
  ]);
  const chosen = far.servers.find((server) => server.name.endsWith(` • ${picked[1].at(-1)}`));
  assert.ok(chosen, `the picker names one of the four servers: ${JSON.stringify(picked)}`);
  assert.equal(picked[0], chosen.name.slice(5, chosen.name.indexOf(" • ")));
  assert.ok(picked[1].includes("Автовыбор"));
  // The details tile names that server's address, the IPv6 host in brackets before the port.
  const serverRow = await page.evaluate(() =>
    [...document.querySelectorAll(".detail-row")]
      .find((row) => row.querySelector(".detail-row__label")?.textContent === "Сервер")
      ?.querySelector(".detail-row__value")?.textContent);
  assert.match(serverRow, new RegExp(`^\\[::ffff:(127\\.0\\.0\\.1|7f00:1)\\]:${chosen.profile.port}$`));
  // The internet check went through that server.
  await far.waitForAccess(chosen.kind, "check.test:80");
  await t.test("the page shows the check's result", async () => {
    const check = await settledCheck(page);
    assert.ok(check.ok, `the check failed: ${check.reason}`);
    assert.match(check.text, /^Интернет доступен · \d+ мс$/);
    assert.match(await pageText(page), /\d+ мс через сервер/);
  });
  await screenshot(page, "overview-connected");

  // Traffic from both inbounds arrives through the chosen server, which logs each destination.
  const socks = await fetchThroughSocks(far.socksPort, "http://dest.test/hello");
  assert.deepEqual(socks, { status: 200, body: "far end" });
  await far.waitForAccess(chosen.kind, "dest.test:80");
  const http = await fetchThroughHttpProxy(far.httpPort, "http://web.test/hello");
  assert.deepEqual(http, { status: 200, body: "far end" });
  await far.waitForAccess(chosen.kind, "web.test:80");
  assert.equal(coresOf(home).length, 1, "one core runs");
  watchProcessTree(app);

  // The other two views while connected, for the pictures.
  await openView(page, "Журнал");
  await waitFor("the Logs view", async () => !(await pageText(page)).includes("Обзор подключения"));
  await screenshot(page, "logs-connected");
  await openView(page, "Настройки");
  await waitForText(page, "SOCKS");
  await screenshot(page, "settings");
  await openView(page, "Обзор");

  // The tray names the server, and its menu's toggle disconnects; without the tray, the page's button does.
  await t.test("the tray's tooltip names the server", async () => {
    await app.waitForOutput(new RegExp(`трей обновлён tooltip="Orvane — подключено\\\\n${escapeRegExp(chosen.name)}`));
  });
  await t.test("disconnect from the tray menu", async () => {
    await pickFromTrayMenu(["Down", "Down"]);
    await waitForHero(page, "Не подключено");
  });
  if ((await heroTitle(page)) !== "Не подключено") await click(page, "button", "Отключиться");
  await waitForHero(page, "Не подключено");
  await waitFor("the core gone", () => coresOf(home).length === 0);

  // Close to the tray, then a second start brings the window back and ends.
  await closeWindow();
  await waitFor("the window hidden", async () => (await visibleWindows()) === 0);
  const second = await launchApp({ home, devtools: false, env: far.appEnv });
  assert.equal((await second.exit()).code, 0);
  await waitFor("the window shown again", async () => (await visibleWindows()) === 1);
  assert.equal(await heroTitle(page), "Не подключено");

  const { code } = await app.quit();
  assert.equal(code, 0);
  assert.deepEqual(coresOf(home), []);

  // The files are valid JSON and hold the subscription, its four servers and the automatic choice.
  const store = readDataFile(home, "profiles.json");
  assert.equal(store.subscriptions.length, 1);
  assert.equal(store.subscriptions[0].url, panel.url("/sub/e2e-token"));
  assert.equal(store.subscriptions[0].name, "Orvane E2E");
  assert.deepEqual(store.profiles.map((p) => p.name).sort(), far.servers.map((s) => s.name).sort());
  assert.ok(store.profiles.every((p) => p.subscriptionId === store.subscriptions[0].id));
  assert.equal(store.auto_select, true);
  const settings = readDataFile(home, "settings.json");
  assert.equal(settings.socksPort, far.socksPort);
  assert.equal(settings.httpPort, far.httpPort);
  });
});
