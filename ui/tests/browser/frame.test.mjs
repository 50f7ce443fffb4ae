// The page in a real Chromium against the stand-in bridge: the frame, its first load, its failure paths, its
// policy and storage rules, keyboard reach, contrast and screenshots at the window's two sizes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { replies, status } from "./fixtures.mjs";
import { emit, frameShown, holdPageClock, pageSuite, sentByPage } from "./harness.mjs";

const { open, origin, shot } = pageSuite();

describe("the frame in Chromium", () => {
  it("loads with no console error, no policy violation, no other origin and nothing stored", async () => {
    const { page, context, log } = await open({ replies: replies() });
    await frameShown(page);
    await page.getByText("Не защищено").waitFor();
    // Let the fonts and the favicon arrive before looking at what was requested.
    await page.evaluate(() => document.fonts.ready);
    await page.waitForLoadState("networkidle");
    assert.deepEqual(log.errors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.ok(log.requests.some((url) => /\/assets\/index-[\w-]+\.js$/.test(url)));
    assert.ok(
      log.requests.some((url) => /\/assets\/manrope-cyrillic-\d00-normal-[\w-]+\.woff2$/.test(url)),
      "a Cyrillic face is loaded",
    );
    // Country flags come from the page's own flag font, which covers only the flag characters.
    const flagFaces = await page.evaluate(async () =>
      (await document.fonts.load("16px 'Twemoji Country Flags'", "🇩🇪")).map((f) => `${f.family} ${f.status}`),
    );
    assert.deepEqual(flagFaces, ["Twemoji Country Flags loaded"]);
    assert.deepEqual(
      await page.evaluate(async () => (await document.fonts.load("16px 'Twemoji Country Flags'", "Ж")).length),
      0,
    );
    assert.ok(log.requests.some((url) => /\/assets\/TwemojiCountryFlags-[\w-]+\.woff2$/.test(url)));
    const foreign = log.requests.filter((url) => !url.startsWith(`${origin()}/`));
    assert.deepEqual(foreign, []);
    const stored = await page.evaluate(async () => ({
      local: localStorage.length,
      session: sessionStorage.length,
      cookie: document.cookie,
      databases: (await indexedDB.databases()).length,
      caches: (await caches.keys()).length,
    }));
    assert.deepEqual(stored, { local: 0, session: 0, cookie: "", databases: 0, caches: 0 });
    const cookies = await context.cookies();
    assert.deepEqual(cookies, []);
    await context.close();
  });

  it("the first load sends its seven subscriptions and five commands in order, and nothing else", async () => {
    const { page, context } = await open({ replies: { ...replies(), open_bin_dir: null } });
    await frameShown(page);
    // A round trip after the load: the user's next command is the next thing sent, so nothing came in between.
    await page.getByRole("button", { name: "Настройки" }).click();
    await page.getByRole("button", { name: "Открыть", exact: true }).click();
    await page.waitForFunction(() => window.__standIn.sent.some((s) => s.name === "open_bin_dir"));
    const sent = await sentByPage(page);
    assert.deepEqual(
      sent.map((s) => `${s.kind} ${s.name}${s.args ? " " + JSON.stringify(s.args) : ""}`),
      // The store's first load leaves before the frame is drawn; the update state's follows from the frame.
      [
        "listen vpn://log",
        "listen vpn://status",
        "listen vpn://traffic",
        "listen vpn://library",
        "listen vpn://download",
        "listen vpn://notice",
        "call get_status {}",
        "call get_library {}",
        "call get_settings {}",
        "call get_readiness {}",
        "listen vpn://app-update",
        "call get_app_update {}",
        "call open_bin_dir {}",
      ],
    );
    await context.close();
  });

  it("with no bridge at all: the failure screen and its retry", async () => {
    const { page, context, log } = await open(null);
    await page.getByRole("heading", { name: "Не удалось запустить интерфейс" }).waitFor();
    const retry = page.getByRole("button", { name: "Повторить загрузку" });
    await retry.click();
    await page.getByRole("heading", { name: "Не удалось запустить интерфейс" }).waitFor();
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("a reply of the wrong shape ends on the failure screen with its reason, never a blank page", async () => {
    const script = {
      replies: {
        ...replies(),
        get_library: { profiles: null, subscriptions: [], selectedId: null, autoSelect: false },
      },
    };
    const { page, context } = await open(script);
    await page.getByRole("heading", { name: "Не удалось запустить интерфейс" }).waitFor();
    await page.getByText(/^Неожиданный ответ get_library \(библиотека\.profiles: ожидалось список\)$/).waitFor();
    await context.close();
  });

  it("a broken event is dropped with a warning; a good one after it still counts", async () => {
    const { page, context, log } = await open({ replies: replies() });
    await frameShown(page);
    await emit(page, "vpn://status", { state: null });
    await emit(page, "vpn://status", status("connected", "tun"));
    await page.locator(".status-pill").getByText("Защищено", { exact: true }).waitFor();
    assert.equal(log.warnings.filter((w) => w.includes("vpn://status")).length, 1);
    assert.deepEqual(log.errors, []);
    await context.close();
  });

  it("a notice is a toast that closes on Закрыть", async () => {
    const { page, context } = await open({ replies: replies() });
    await frameShown(page);
    await holdPageClock(page);
    await emit(page, "vpn://notice", { tone: "error", title: "Не удалось подключиться", text: "порт 10808 уже занят" });
    const toast = page.locator(".toast", { hasText: "Не удалось подключиться" });
    await toast.waitFor();
    await toast.getByRole("button", { name: "Закрыть" }).click();
    await toast.waitFor({ state: "detached" });
    await context.close();
  });

  it("a toast shown while another is up is read alone: the stack is the one live region and is not atomic", async () => {
    const { page, context } = await open({ replies: replies() });
    await frameShown(page);
    await holdPageClock(page);
    const toasts = [
      { tone: "success", title: "Подключено", text: "Сервер: Германия" },
      { tone: "error", title: "Сбой ядра", text: "xray завершился" },
    ];
    for (const toast of toasts) {
      await emit(page, "vpn://notice", toast);
      await page.locator(".toast", { hasText: toast.title }).waitFor();
    }
    // What a screen reader is told comes from the browser's accessibility tree: an atomic region is read whole on
    // every change, so the second toast would have the first read again with it.
    const cdp = await context.newCDPSession(page);
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: ".toasts" });
    const { node: stackElement } = await cdp.send("DOM.describeNode", { nodeId });
    const byId = new Map(nodes.map((node) => [node.nodeId, node]));
    const under = (node) => [node, ...(node.childIds ?? []).flatMap((id) => under(byId.get(id)))];
    const stack = nodes.find((node) => node.backendDOMNodeId === stackElement.backendNodeId);
    const properties = (node) => Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value]));
    const regions = under(stack).filter((node) => "live" in properties(node));
    assert.deepEqual(
      regions.map((node) => ({ role: node.role.value, ...properties(node) })),
      [{ role: "status", live: "polite", atomic: false, relevant: "additions text" }],
    );
    assert.equal(regions[0], stack);
    const titles = toasts.map((t) => t.title);
    const texts = under(stack)
      .filter((node) => node.role.value === "StaticText")
      .map((node) => node.name.value);
    assert.deepEqual(
      texts.filter((text) => titles.includes(text)),
      titles,
    );
    await context.close();
  });

  it("every control of the frame is reached with Tab, in order, and shows a focus ring", async () => {
    const { page, context } = await open({ replies: replies() });
    await frameShown(page);
    await holdPageClock(page);
    await emit(page, "vpn://notice", { tone: "info", title: "Сведения", text: "текст" });
    await page.locator(".toast").waitFor();
    const reached = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      reached.push(
        await page.evaluate(() => {
          const el = document.activeElement;
          const ring = getComputedStyle(el).outlineStyle !== "none" && getComputedStyle(el).outlineWidth === "2px";
          return `${el.getAttribute("aria-label") || el.textContent.trim()}${ring ? "" : " (no ring)"}`;
        }),
      );
    }
    // after the tabs comes the Overview's first control; the toast's close button is reached too
    assert.deepEqual(reached, ["Обзор", "Локации", "Журнал", "Настройки", "Добавить подписку"]);
    let toastReached = false;
    for (let i = 0; i < 40 && !toastReached; i++) {
      await page.keyboard.press("Tab");
      toastReached = await page.evaluate(() => !!document.activeElement.closest(".toast"));
    }
    assert.ok(toastReached, "the toast's close button is reached with Tab");
    // Enter on a focused tab opens it.
    await page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: "Настройки" }).focus();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Настройки");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Настройки" }).waitFor();
    await context.close();
  });

  it("body text on the page background has a contrast of at least 4.5:1", async () => {
    const { page, context } = await open({ replies: replies() });
    await frameShown(page);
    const ratios = await page.evaluate(() => {
      const rgb = (css) =>
        css
          .match(/[\d.]+/g)
          .slice(0, 3)
          .map(Number);
      const luminance = ([r, g, b]) => {
        const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      const ratio = (a, b) => {
        const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
      };
      const body = getComputedStyle(document.body);
      const vars = getComputedStyle(document.documentElement);
      const probe = document.createElement("div");
      document.body.append(probe);
      const colour = (name) => {
        probe.style.color = vars.getPropertyValue(name);
        return rgb(getComputedStyle(probe).color);
      };
      const result = {
        body: ratio(rgb(body.color), rgb(body.backgroundColor)),
        secondaryOnSidebar: ratio(colour("--text-2"), colour("--bg-2")),
        mutedOnSurface: ratio(colour("--text-3"), colour("--surface")),
      };
      probe.remove();
      return result;
    });
    assert.ok(ratios.body >= 4.5, `body text contrast ${ratios.body.toFixed(2)}`);
    assert.ok(ratios.secondaryOnSidebar >= 4.5, `secondary text contrast ${ratios.secondaryOnSidebar.toFixed(2)}`);
    assert.ok(ratios.mutedOnSurface >= 4.5, `muted text contrast ${ratios.mutedOnSurface.toFixed(2)}`);
    await context.close();
  });

  for (const [width, height] of [
    [1120, 740],
    [920, 600],
  ]) {
    it(`at ${width} x ${height} nothing is cut off or overlaps (screenshot kept)`, async () => {
      const { page, context } = await open({ replies: replies() }, { width, height });
      await frameShown(page);
      await emit(page, "vpn://status", status("connected", "proxy"));
      await page.evaluate(() => {
        window.__standIn.emit("vpn://notice", { tone: "info", title: "Подключено", text: "Германия • Франкфурт" });
        window.__standIn.emit("vpn://notice", {
          tone: "error",
          title: "Не получилось",
          text: "Порт 10808 уже занят другой программой",
        });
      });
      await page.evaluate(() => document.fonts.ready);
      await page.evaluate(() =>
        Promise.all(
          document
            .getAnimations()
            .filter((a) => a.effect.getTiming().iterations !== Infinity)
            .map((a) => a.finished),
        ),
      );
      const layout = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel).getBoundingClientRect();
        const sidebar = document.querySelector(".sidebar");
        return {
          pageScrolls:
            document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
          sidebarScrolls: sidebar.scrollHeight > sidebar.clientHeight,
          sidebarWidth: box(".sidebar").width,
          footerBottom: box(".sidebar__footer").bottom,
          tabsBottom: box(".tabs").bottom,
          footerTop: box(".sidebar__footer").top,
          barHeight: box(".workspace__bar").height,
          toastsRight: box(".toasts").right,
          brandRight: Math.max(
            ...[...document.querySelectorAll(".sidebar__brand *")].map((e) => e.getBoundingClientRect().right),
          ),
          sidebarInner: box(".sidebar").right - parseFloat(getComputedStyle(sidebar).paddingRight),
        };
      });
      assert.equal(layout.pageScrolls, false);
      assert.equal(layout.sidebarScrolls, false);
      assert.equal(layout.sidebarWidth, width > 1000 ? 208 : 174);
      assert.ok(layout.footerBottom <= height, "the sidebar footer is inside the window");
      assert.ok(layout.tabsBottom <= layout.footerTop, "the tabs end above the footer");
      assert.equal(layout.barHeight, 58);
      assert.ok(
        layout.brandRight <= layout.sidebarInner,
        `the brand ends at ${layout.brandRight}, inside ${layout.sidebarInner}`,
      );
      assert.equal(layout.toastsRight, width - 20);
      await shot(page, "frame", [width, height]);
      await context.close();
    });
  }
});
