// The Overview, the Locations view and the dialogs in a real Chromium against the stand-in bridge: the main job
// from an empty library to a connection and back, names that must stay text, a huge paste, and the layout of
// every view and dialog at the window's two sizes (screenshots kept).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { profile, providerLibrary, replies, status, subscription } from "./fixtures.mjs";
import { emit, frameShown, pageSuite, sentByPage, sentNames, tab } from "./harness.mjs";

const { open, shot } = pageSuite();
const pings = [
  { id: "p-de-a", latencyMs: 120, error: null },
  { id: "p-de-b", latencyMs: 80, error: null },
  { id: "p-nl", latencyMs: null, error: "истекло время ожидания" },
  { id: "p-fi", latencyMs: 410, error: null },
];

describe("the views in Chromium", () => {
  it("paste a subscription, see its servers grouped, measure, choose, connect, watch the check, disconnect", async () => {
    const library = providerLibrary({ selectedId: null });
    const chosen = { ...library, selectedId: "p-de-b" };
    const script = {
      replies: {
        ...replies(),
        import_text: { added: 4, duplicates: 0, skipped: 0, subscriptionName: "Северный ветер", library },
        ping_profiles: pings,
        select_profile: chosen,
        connect: { ...status("connecting", "proxy"), profileId: "p-de-b" },
        disconnect: status("disconnected", "proxy"),
      },
    };
    const { page, context, log } = await open(script);
    await frameShown(page);
    await page.getByRole("button", { name: "Добавить подписку" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Добавить подписку или серверы" });
    await dialog.getByRole("textbox").fill("HTTPS://panel.example/sub/abc");
    await dialog.getByText("Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами").waitFor();
    await dialog.getByRole("button", { name: "Загрузить подписку" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".toast", { hasText: "Подписка «Северный ветер»" }).getByText("Загружено: 4 сервера").waitFor();

    await tab(page, "Локации").click();
    const germany = page.locator(".location", { hasText: "Германия" });
    await germany.getByText("2 варианта · от 80 мс").waitFor();
    await page.getByRole("button", { name: "Измерить задержку" }).click();
    await page.locator(".location", { hasText: "Нидерланды" }).getByText("нет ответа").waitFor();
    const rowB = germany.getByRole("button", { name: /^B/ });
    await rowB.click();
    await page.waitForFunction(() => document.querySelector(".variant__button--selected")?.textContent.startsWith("B"));
    await rowB.dblclick();
    await page.waitForFunction(() => window.__standIn.sent.some((s) => s.name === "connect"));
    await emit(page, "vpn://status", {
      ...status("connected", "proxy"),
      profileId: "p-de-b",
      connectedAtMs: Date.now(),
      check: { state: "checking" },
    });
    await germany.getByText("подключено").waitFor();

    await tab(page, "Обзор").click();
    await page.getByRole("heading", { name: "Прокси включён" }).waitFor();
    await page.getByText("Проверяем доступ в интернет…").waitFor();
    await emit(page, "vpn://status", {
      ...status("connected", "proxy"),
      profileId: "p-de-b",
      connectedAtMs: Date.now(),
      check: { state: "ok", latencyMs: 143 },
    });
    await page.getByText("Интернет доступен · 143 мс").waitFor();
    await page.getByText("143 мс через сервер").waitFor();
    await page.getByRole("button", { name: "Отключиться" }).click();
    await page.getByRole("heading", { name: "Не подключено" }).waitFor();

    const sent = await sentByPage(page);
    const calls = sent.filter((s) => s.kind === "call").map((s) => `${s.name} ${JSON.stringify(s.args)}`);
    // The first load's four commands, then the update interface's own get_app_update, then the user's.
    assert.deepEqual(calls.slice(5), [
      'import_text {"text":"HTTPS://panel.example/sub/abc"}',
      'ping_profiles {"ids":[]}',
      'ping_profiles {"ids":[]}',
      'ping_profiles {"ids":[]}',
      'select_profile {"id":"p-de-b"}',
      'connect {"id":"p-de-b"}',
      "disconnect {}",
    ]);
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("names with markup, right-to-left text, 500 characters or only a flag stay text inside their cards", async () => {
    const sub = subscription("s-odd", '<b onmouseover="x">Провайдер</b>');
    const odd = [
      '<img src=x onerror="window.__hacked = 1">',
      "🇮🇱 ישראל • תל אביב",
      `🇩🇪 ${"Очень длинное имя сервера ".repeat(20)}`,
      "🇫🇮",
      "<script>window.__hacked = 2</script> • <i>курсив</i>",
    ].map((name, i) => profile(`odd-${i}`, name, { subscriptionId: sub.id }));
    const library = { profiles: odd, subscriptions: [sub], selectedId: "odd-2", autoSelect: false };
    const { page, context, log } = await open({ replies: { ...replies(), get_library: library, ping_profiles: [] } });
    await frameShown(page);
    await tab(page, "Локации").click();
    await page.getByText('<b onmouseover="x">Провайдер</b>').waitFor();
    const seen = await page.evaluate(() => {
      const view = document.querySelector(".workspace__view");
      const cards = [...document.querySelectorAll(".location")];
      return {
        hacked: window.__hacked ?? null,
        markup: document.querySelectorAll(
          ".workspace__view img, .workspace__view script, .workspace__view b, .workspace__view i",
        ).length,
        titles: cards.map((c) => c.querySelector(".location__title").textContent),
        overflowing: cards.filter((c) => c.scrollWidth > c.clientWidth + 1).length,
        viewScrollsSideways: view.scrollWidth > view.clientWidth,
      };
    });
    assert.equal(seen.hacked, null);
    assert.equal(seen.markup, 0);
    assert.ok(seen.titles.includes("ישראל"), seen.titles.join(" / "));
    assert.ok(seen.titles.includes("🇫🇮"));
    assert.ok(seen.titles.some((t) => t.startsWith("script>window.__hacked = 2</script>")));
    assert.equal(seen.overflowing, 0);
    assert.equal(seen.viewScrollsSideways, false);
    await tab(page, "Обзор").click();
    await page
      .locator(".picker__title")
      .getByText(/^Очень длинное имя/)
      .waitFor();
    assert.equal(
      await page.evaluate(
        () =>
          document.querySelector(".workspace__view").scrollWidth >
          document.querySelector(".workspace__view").clientWidth,
      ),
      false,
    );
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("a library of 2,000 servers is drawn windowed: scrolling reaches every section, rows never overlap, latencies and search reach rows drawn later", async () => {
    const countries = [
      "Германия",
      "Нидерланды",
      "Финляндия",
      "Франция",
      "Польша",
      "Швеция",
      "Япония",
      "Турция",
      "Канада",
      "Норвегия",
    ];
    const subs = Array.from({ length: 20 }, (_, s) => subscription(`big-${s}`, `Провайдер ${s + 1}`));
    const many = subs.flatMap((sub) =>
      countries.flatMap((country) =>
        ["Reality", "XHTTP", "WS", "gRPC", "Hysteria", "TCP", "QUIC", "H2", "VMess", "SS"].map((variant) =>
          profile(`${sub.id}-${country}-${variant}`, `🇩🇪 ${country} • ${variant}`, { subscriptionId: sub.id }),
        ),
      ),
    );
    const results = many.map((p, i) => ({ id: p.id, latencyMs: 40 + (i % 300), error: null }));
    const library = { profiles: many, subscriptions: subs, selectedId: many[0].id, autoSelect: false };
    const { page, context, log } = await open({
      replies: { ...replies(), get_library: library, ping_profiles: results },
      hold: ["ping_profiles"],
    });
    await frameShown(page);
    await tab(page, "Локации").click();
    await page.locator(".section-window .variant").first().waitFor();

    // Reads what is drawn: the rows in the document, whether any two overlap, the section heads and the badges.
    const drawn = () =>
      page.evaluate(() => {
        const rows = [...document.querySelectorAll(".section-window__row")]
          .map((row) => row.getBoundingClientRect())
          .sort((a, b) => a.top - b.top);
        return {
          variants: document.querySelectorAll(".variant").length,
          overlapping: rows.filter((box, i) => i > 0 && box.top < rows[i - 1].bottom - 0.5).length,
          heads: [...document.querySelectorAll(".section__name")].map((h) => h.textContent),
          titles: [...document.querySelectorAll(".location__title")].map((t) => t.textContent),
          pending: document.querySelectorAll(".latency--pending").length,
          badges: [...document.querySelectorAll(".variant .latency")].map((b) => b.textContent),
        };
      });
    const scrollToEnd = () =>
      page.evaluate(async () => {
        const view = document.querySelector(".workspace__view");
        // The rows are measured as they are drawn, so the list's height settles while it is walked down.
        for (let settled = 0, last = -1; settled < 3;) {
          view.scrollTop = view.scrollHeight;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          settled = view.scrollHeight === last ? settled + 1 : 0;
          last = view.scrollHeight;
        }
        return view.scrollTop + view.clientHeight >= view.scrollHeight - 1;
      });

    // From the end, a screen at a time upwards until the head is drawn (or the start is reached).
    const headAbove = (name) =>
      page.evaluate(async (name) => {
        const view = document.querySelector(".workspace__view");
        for (;;) {
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          if ([...document.querySelectorAll(".section__name")].some((h) => h.textContent === name)) return true;
          if (view.scrollTop === 0) return false;
          view.scrollTop -= view.clientHeight;
        }
      }, name);

    const top = await drawn();
    assert.ok(top.variants > 0 && top.variants < 300, `${top.variants} rows drawn`);
    assert.equal(top.overlapping, 0);
    assert.equal(top.heads[0], "Провайдер 1");
    assert.ok(
      top.badges.every((b) => b === "···"),
      "measuring is under way",
    );

    await page.evaluate(() => window.__standIn.release());
    await page.waitForFunction(() => !document.querySelector(".latency--pending"));
    assert.ok((await drawn()).badges.every((b) => /^\d+ мс$/.test(b)));

    assert.equal(await scrollToEnd(), true);
    const bottom = await drawn();
    assert.equal(bottom.overlapping, 0);
    assert.equal(bottom.titles.at(-1), "Норвегия");
    assert.ok(
      bottom.badges.length > 0 && bottom.badges.every((b) => /^\d+ мс$/.test(b)),
      "rows drawn later show the latencies",
    );
    assert.equal(await headAbove("Провайдер 20"), true, "the last section's head is above its cards");

    await page.getByRole("searchbox", { name: "Поиск серверов" }).fill("норв");
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".location__title")].every((t) => t.textContent === "Норвегия"),
    );
    assert.equal(await scrollToEnd(), true);
    const found = await drawn();
    assert.equal(found.overlapping, 0);
    assert.ok(found.titles.length > 0 && found.titles.every((t) => t === "Норвегия"));
    assert.equal(await headAbove("Провайдер 20"), true);
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("a paste of 5 MB gets its hint and leaves the field responsive; the text goes out whole", async () => {
    const { page, context } = await open({
      replies: {
        ...replies(),
        import_text: { added: 0, duplicates: 0, skipped: 0, subscriptionName: null, library: providerLibrary() },
      },
      hold: ["import_text"],
    });
    await frameShown(page);
    await page.getByRole("button", { name: "Добавить подписку" }).first().click();
    const field = page.getByRole("textbox", { name: "Ссылка на подписку или ключи серверов" });
    const link =
      "vless://00000000-0000-4000-8000-000000000000@203.0.113.5:443?security=reality&type=tcp#%F0%9F%87%A9%F0%9F%87%AA%20Server\n";
    const count = Math.ceil((5 * 1024 * 1024) / link.length);
    await page.evaluate(
      ([l, n]) => {
        const area = document.querySelector("textarea");
        const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
        setter.call(area, l.repeat(n));
        area.dispatchEvent(new Event("input", { bubbles: true }));
      },
      [link, count],
    );
    await page.getByText(`Найдено ключей: ${count}`).waitFor();
    await field.press("End");
    await field.pressSequentially("ss://x");
    await page.getByText(`Найдено ключей: ${count + 1}`).waitFor();
    await page.getByRole("button", { name: "Добавить серверы" }).click();
    const sentLength = await page.evaluate(
      () => window.__standIn.sent.find((s) => s.name === "import_text").args.text.length,
    );
    assert.equal(sentLength, link.length * count + "ss://x".length);
    await context.close();
  });

  for (const [width, height] of [
    [1120, 740],
    [920, 600],
  ]) {
    it(`every view and dialog at ${width} x ${height}: nothing cut off or sideways (screenshots kept)`, async () => {
      const library = providerLibrary({
        subscriptions: [
          subscription("sub-1", "Северный ветер", { announce: "Плановые работы в субботу с 02:00 до 04:00" }),
        ],
      });
      const { page, context, log } = await open(
        { replies: { ...replies(), get_library: library, ping_profiles: pings } },
        { width, height },
      );
      const settle = async () => {
        await page.evaluate(() => document.fonts.ready);
        await page.evaluate(() =>
          Promise.all(
            document
              .getAnimations()
              .filter((a) => a.effect.getTiming().iterations !== Infinity)
              .map((a) => a.finished),
          ),
        );
      };
      const check = async (name) => {
        await settle();
        const problems = await page.evaluate(() => {
          const found = [];
          const view = document.querySelector(".workspace__view");
          if (view.scrollWidth > view.clientWidth) found.push("the view scrolls sideways");
          if (document.documentElement.scrollWidth > innerWidth) found.push("the page scrolls sideways");
          for (const el of document.querySelectorAll(".workspace__view *, .modal *")) {
            const r = el.getBoundingClientRect();
            if (r.width === 0 || getComputedStyle(el).position === "fixed") continue;
            if (r.right > innerWidth + 0.5 || r.left < -0.5) found.push(`${el.className || el.tagName} sticks out`);
          }
          const modal = document.querySelector(".modal");
          if (modal && modal.getBoundingClientRect().bottom > innerHeight)
            found.push("the dialog is taller than the window");
          return [...new Set(found)];
        });
        assert.deepEqual(problems, [], name);
        await shot(page, name, [width, height]);
      };

      await frameShown(page);
      await page.locator(".location, .picker").first().waitFor();
      await check("overview");
      await emit(page, "vpn://status", {
        ...status("connected", "proxy"),
        profileId: "p-de-b",
        connectedAtMs: Date.now() - 3723000,
        check: { state: "failed", message: "нет ответа за 10 с" },
      });
      for (let i = 0; i < 40; i++) {
        await emit(page, "vpn://traffic", {
          uploadSpeed: 20000 + i * 900,
          downloadSpeed: 150000 + ((i * 37) % 9) * 40000,
          uploaded: 3e6 + i,
          downloaded: 9e7 + i,
        });
      }
      await page.getByText("Сервер не пропускает трафик").waitFor();
      await check("overview-connected");

      await page.getByRole("button", { name: "Подробнее" }).click();
      await page.getByRole("dialog", { name: "Подписка" }).waitFor();
      await check("subscription-dialog");
      await page.keyboard.press("Escape");

      await tab(page, "Локации").click();
      await page.locator(".location", { hasText: "Германия" }).getByText("2 варианта · от 80 мс").waitFor();
      await check("locations");
      await page.getByRole("searchbox", { name: "Поиск серверов" }).fill("токио");
      await page.getByText("Под поиск ничего не подходит").waitFor();
      await check("locations-nothing");
      await page.getByRole("button", { name: "Очистить поиск" }).click();

      await page.getByRole("button", { name: "Действия с подпиской" }).click();
      await page.getByRole("menu").waitFor();
      await check("locations-menu");
      await page.getByRole("menuitem", { name: "Удалить подписку" }).click();
      await page.getByRole("dialog", { name: "Удалить подписку?" }).waitFor();
      await check("remove-dialog");
      await page.getByRole("button", { name: "Отмена" }).click();

      await page.getByRole("button", { name: "Добавить", exact: true }).click();
      const field = page.getByRole("textbox", { name: "Ссылка на подписку или ключи серверов" });
      await field.fill("happ://crypt3/Zm9vYmFy");
      await page.getByText("Зашифрованные ссылки Happ не поддерживаются — нужна обычная ссылка https://…").waitFor();
      await check("import-dialog");
      await page.keyboard.press("Escape");

      assert.deepEqual(log.errors, []);
      await context.close();
    });
  }

  it("the empty library: the Locations invitation and the Overview's first steps", async () => {
    const { page, context } = await open({ replies: replies() });
    await frameShown(page);
    await page.getByText("Локация не выбрана").waitFor();
    assert.equal(await page.getByRole("button", { name: "Подключиться" }).isDisabled(), true);
    await tab(page, "Локации").click();
    await page.getByRole("heading", { name: "Добавьте подписку" }).waitFor();
    await shot(page, "locations-empty", [1120, 740]);
    assert.deepEqual(await sentNames(page), [
      "get_status",
      "get_library",
      "get_settings",
      "get_readiness",
      "get_app_update",
    ]);
    await context.close();
  });
});
