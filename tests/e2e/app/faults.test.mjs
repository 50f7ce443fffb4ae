// The faults a user meets, in the real window: the far server dies while connected; the provider's panel answers
// 502, then a web page, then a device-limit refusal; Orvane itself is killed while connected. Each leaves the app
// usable and loses nothing stored.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { cleanUp, waitFor } from "../../window/harness.mjs";
import {
  assertNothingLeft, coresOf, fetchThroughSocks, prepareHome, readDataFile, shareLink, startApp, startFarEnd,
  startPanel, watchProcessTree,
} from "./world.mjs";
import {
  chooseVariant, click, dismissToasts, explainingFailure, heroTitle, importSubscription, isShown, locationCards,
  openView, pageText, pasteIntoImport, screenshot, waitForHero, waitForText, waitForToast,
} from "./screens.mjs";

const subscriptionPath = "/sub/faults";

let far;
let panel;
let links;
before(async () => {
  far = await startFarEnd();
  panel = await startPanel();
  links = far.links.join("\n");
  panel.answer(subscriptionPath, { headers: { "profile-title": "Faults" }, body: links });
});
after(async () => {
  await cleanUp();
  await far?.stop();
  await panel?.close();
  await assertNothingLeft();
});

// A started app with the subscription imported through its window, on the Locations view.
async function appWithSubscription(home = prepareHome(far)) {
  panel.answer(subscriptionPath, { headers: { "profile-title": "Faults" }, body: links });
  const app = await startApp({ home, env: far.appEnv });
  const { page } = await app.page();
  await importSubscription(page, panel.url(subscriptionPath));
  await openView(page, "Локации");
  await waitFor("four servers listed", async () => (await locationCards(page)).flatMap((c) => c.variants).length === 4);
  return { app, page, home };
}

const storedServers = (home) => readDataFile(home, "profiles.json").profiles.map((p) => [p.id, p.name, p.port]);

test("the panel answering 502, then a web page, then the device limit: each is told, nothing is lost", async () => {
  const { app, page, home } = await appWithSubscription();
  await explainingFailure(app, "panel-refusals", async () => {
    const before = storedServers(home);
    const refusals = [
      ["502", { status: 502, body: "Bad Gateway" }, "подписка: панель подписок временно недоступна (код 502)"],
      [
        "html",
        { headers: { "content-type": "text/html" }, body: "<!DOCTYPE html><html><body>Вход в кабинет</body></html>" },
        "подписка: по ссылке открылась веб-страница, а не подписка — скопируйте ссылку на подписку из личного кабинета или бота провайдера",
      ],
      [
        "device-limit",
        { headers: { "x-hwid-limit": "true" }, body: links },
        "подписка: достигнут лимит устройств для этой подписки — отвяжите старое устройство в личном кабинете или у провайдера",
      ],
    ];
    for (const [name, answer, text] of refusals) {
      panel.answer(subscriptionPath, answer);
      await click(page, "button", "Действия с подпиской");
      await click(page, "[role=menuitem]", "Обновить");
      const toast = await waitForToast(page, text.slice(1));
      // The page starts the error text with a capital letter.
      assert.equal(toast, `Не получилось: ${text[0].toUpperCase()}${text.slice(1)}`);
      await screenshot(page, `refusal-${name}`);
      await dismissToasts(page);
      // The servers stay, on screen and on disk.
      assert.equal((await locationCards(page)).flatMap((c) => c.variants).length, 4);
      assert.deepEqual(storedServers(home), before);
    }
    // The last failure is kept with the subscription. A failed update answers only its error, so the page sees
    // the kept text with its next library, here the one a server choice answers with.
    const kept = "подписка: достигнут лимит устройств для этой подписки — отвяжите старое устройство в личном кабинете или у провайдера";
    assert.equal(readDataFile(home, "profiles.json").subscriptions[0].lastError, kept);
    await chooseVariant(page, "VLESS");
    await click(page, "button", "Подробнее о подписке");
    await waitForText(page, "достигнут лимит устройств для этой подписки");
    await screenshot(page, "subscription-dialog-error");
    await page.keyboard.press("Escape");

    // The panel mended: the update goes through again.
    panel.answer(subscriptionPath, { headers: { "profile-title": "Faults" }, body: links });
    await click(page, "button", "Действия с подпиской");
    await click(page, "[role=menuitem]", "Обновить");
    await waitForToast(page, "Подписка обновлена");
    assert.equal(readDataFile(home, "profiles.json").subscriptions[0].lastError ?? null, null);
    assert.equal((await app.quit()).code, 0);
  });
});

test("the far server killed while connected: traffic stops, the app disconnects cleanly and stays usable", async (t) => {
  const { app, page, home } = await appWithSubscription();
  await explainingFailure(app, "far-server-killed", async () => {
    await chooseVariant(page, "Trojan");
    await openView(page, "Обзор");
    await click(page, "button", "Подключиться");
    await waitForHero(page, "Прокси включён");
    assert.deepEqual(await fetchThroughSocks(far.socksPort, "http://dest.test/hello"), { status: 200, body: "far end" });

    await far.command("stop trojan_tls");
    const after = await fetchThroughSocks(far.socksPort, "http://dest.test/hello").catch((error) => ({ error }));
    assert.notEqual(after.body, "far end", "nothing comes through a dead server");
    // The check ran when the connection came up, while the server was alive; connecting again checks anew.
    await t.test("the page reports the failed check", async () => {
      await click(page, "button", "Отключиться");
      await waitForHero(page, "Не подключено");
      await click(page, "button", "Подключиться");
      await waitForHero(page, "Прокси включён");
      await waitForText(page, "Сервер не пропускает трафик");
      await click(page, "button", "Проверить снова");
      await waitForText(page, "Сервер не пропускает трафик");
    });
    await screenshot(page, "overview-far-server-killed");

    await click(page, "button", "Отключиться");
    await waitForHero(page, "Не подключено");
    await waitFor("the core gone", () => coresOf(home).length === 0);
    // Another server still works.
    await openView(page, "Локации");
    await chooseVariant(page, "VMess");
    await openView(page, "Обзор");
    await click(page, "button", "Подключиться");
    await waitForHero(page, "Прокси включён");
    assert.deepEqual(await fetchThroughSocks(far.socksPort, "http://dest.test/hello"), { status: 200, body: "far end" });
    await click(page, "button", "Отключиться");
    await waitForHero(page, "Не подключено");
    assert.equal((await app.quit()).code, 0);
  });
});

test("Orvane killed while connected: no core survives, the next start reads every file", async () => {
  const { app, page, home } = await appWithSubscription();
  let deviceId;
  await explainingFailure(app, "killed-while-connected", async () => {
    await chooseVariant(page, "VMess");
    await openView(page, "Обзор");
    await click(page, "button", "Подключиться");
    await waitForHero(page, "Прокси включён");
    assert.equal(coresOf(home).length, 1);
    watchProcessTree(app);
    deviceId = panel.requests.at(-1).headers["x-hwid"];
    await app.disconnectPage();
    app.child.kill("SIGKILL");
    await app.exit();
    await waitFor("the core gone with Orvane", () => coresOf(home).length === 0);
  });
  const before = readDataFile(home, "profiles.json");

  const next = await startApp({ home, env: far.appEnv });
  const { page: nextPage } = await next.page();
  await explainingFailure(next, "start-after-kill", async () => {
    await waitForHero(nextPage, "Не подключено");
    // The library, the choice and the settings are all back.
    await openView(nextPage, "Локации");
    await waitForText(nextPage, "Faults");
    const cards = await locationCards(nextPage);
    assert.equal(cards.flatMap((c) => c.variants).length, 4);
    assert.deepEqual(cards.flatMap((c) => c.variants).filter((v) => v.pressed).map((v) => v.label), ["VMess"]);
    // The device id is the same: the panel sees the same device after the kill.
    await click(nextPage, "button", "Действия с подпиской");
    await click(nextPage, "[role=menuitem]", "Обновить");
    await waitForToast(nextPage, "Подписка обновлена");
    assert.equal(panel.requests.at(-1).headers["x-hwid"], deviceId);
    // It connects again.
    await openView(nextPage, "Обзор");
    await click(nextPage, "button", "Подключиться");
    await waitForHero(nextPage, "Прокси включён");
    assert.deepEqual(await fetchThroughSocks(far.socksPort, "http://dest.test/hello"), { status: 200, body: "far end" });
    assert.equal((await next.quit()).code, 0);
    assert.deepEqual(coresOf(home), []);
    assert.deepEqual(readDataFile(home, "profiles.json").profiles.map((p) => p.id), before.profiles.map((p) => p.id));
    readDataFile(home, "settings.json");
    // No half-written file is left in the data folder.
    assert.deepEqual(readdirSync(join(home.dataDir, "data")).filter((name) => /\.tmp|~$/.test(name)), []);
  });
});

test("a server pasted at the app's own SOCKS port: connect is refused with its reason, no core starts, the server stays", async () => {
  const home = prepareHome(far);
  const app = await startApp({ home, env: far.appEnv });
  const { page } = await app.page();
  await explainingFailure(app, "own-port-server", async () => {
    const trojan = far.servers.find((server) => server.kind === "trojan_tls");
    await pasteIntoImport(page, shareLink({ ...trojan.profile, port: far.socksPort }, "Свой порт • Trojan"));
    await page.keyboard.press("Control+Enter");
    await waitFor("the dialog closed", async () => !(await isShown(page, "textarea")));
    await dismissToasts(page);
    await openView(page, "Локации");
    await chooseVariant(page, "Trojan");
    await openView(page, "Обзор");
    await click(page, "button", "Подключиться");
    const toast = await waitForToast(page, "это вход самой программы (порт SOCKS из настроек)");
    assert.match(toast, new RegExp(`^Не получилось: Сервер «.+:${far.socksPort}» — это вход самой программы`));
    await screenshot(page, "refusal-own-port-server");
    // The hero keeps the reason under its title.
    await waitForHero(page, "Не удалось подключиться");
    await waitForText(page, "это вход самой программы (порт SOCKS из настроек)");
    assert.deepEqual(coresOf(home), []);
    assert.equal(readDataFile(home, "profiles.json").profiles.length, 1);
    assert.equal((await app.quit()).code, 0);
  });
});

// The core reads a server's address as Go's address parser does: "[ ::ffff:127.0.0.1 ]" is ::ffff:127.0.0.1, so this
// provider's server is the app's own SOCKS inbound however it is spelt (127.0.0.1 itself would be a placeholder).
test("a provider's server at the app's own SOCKS port in brackets and spaces: refused with its reason, no core starts", async () => {
  const home = prepareHome(far);
  const app = await startApp({ home, env: far.appEnv });
  const { page } = await app.page();
  await explainingFailure(app, "own-port-provider-server", async () => {
    const document = {
      remarks: "Провайдер • скобки",
      outbounds: [
        { protocol: "trojan", tag: "proxy",
          settings: { servers: [{ address: "[ ::ffff:127.0.0.1 ]", port: far.socksPort, password: "p" }] } },
        { protocol: "freedom", tag: "direct", settings: {} },
      ],
    };
    await pasteIntoImport(page, JSON.stringify(document));
    await page.keyboard.press("Control+Enter");
    await waitFor("the dialog closed", async () => !(await isShown(page, "textarea")));
    await dismissToasts(page);
    await openView(page, "Обзор");
    await click(page, "button", "Подключиться");
    const toast = await waitForToast(page, "это вход самой программы (порт SOCKS из настроек)");
    assert.match(toast, new RegExp(`^Не получилось: Сервер «\\[::ffff:127\\.0\\.0\\.1\\]:${far.socksPort}» — это вход самой программы`));
    await screenshot(page, "refusal-own-port-provider-server");
    await waitForHero(page, "Не удалось подключиться");
    assert.deepEqual(coresOf(home), []);
    assert.equal(readDataFile(home, "profiles.json").profiles.length, 1);
    assert.equal((await app.quit()).code, 0);
  });
});
