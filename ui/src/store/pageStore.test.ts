import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  emptyLibraryFixture,
  profileFixture,
  ScriptedBridge,
  settingsFixture,
  statusFixture,
  updateSnapshotFixture,
} from "../test/scriptedBridge";
import { createPageStore, type PageStore } from "./pageStore";

const settle = () => new Promise((r) => setTimeout(r, 0));

const events = ["vpn://log", "vpn://status", "vpn://traffic", "vpn://library", "vpn://download", "vpn://notice"];

async function loaded(bridge = new ScriptedBridge()) {
  const store = createPageStore(bridge);
  store.start();
  await settle();
  return { store, bridge, s: () => store.getSnapshot() };
}

let stores: PageStore[] = [];
const track = (store: PageStore) => (stores.push(store), store);
afterEach(() => {
  stores.forEach((s) => s.dispose());
  stores = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the initial load", () => {
  it("subscribes to the six events in order, then asks for exactly four records, and nothing else", async () => {
    const { store, bridge, s } = await loaded();
    track(store);
    expect(bridge.sent.map((x) => `${x.kind} ${x.name}`)).toEqual([
      ...events.map((e) => `listen ${e}`),
      "call get_status",
      "call get_library",
      "call get_settings",
      "call get_readiness",
    ]);
    expect(bridge.calls().every((c) => JSON.stringify(c.args) === "{}")).toBe(true);
    expect(s()).toMatchObject({ loaded: true, loadError: null, settings: settingsFixture, status: statusFixture() });
  });

  it("the store and its snapshot carry exactly their members", () => {
    const store = track(createPageStore(new ScriptedBridge()));
    // What the provider and useStore use of the store itself; the actions are the snapshot's.
    expect(Object.keys(store).sort()).toEqual(["dispose", "getSnapshot", "start", "subscribe"]);
    expect(Object.keys(store.getSnapshot()).sort()).toEqual(
      [
        "view",
        "setView",
        "loaded",
        "loadError",
        "reload",
        "status",
        "library",
        "settings",
        "readiness",
        "logs",
        "traffic",
        "history",
        "pings",
        "pinging",
        "installs",
        "toasts",
        "selectedProfile",
        "subscriptionOf",
        "isPending",
        "notify",
        "dismissToast",
        "ping",
        "select",
        "selectAuto",
        "importText",
        "updateSubscription",
        "updateAllSubscriptions",
        "removeProfile",
        "removeSubscription",
        "connect",
        "disconnect",
        "recheck",
        "saveSettings",
        "setMode",
        "installCore",
        "restartAsAdmin",
        "openBinDir",
        "openExternal",
        "previewConfig",
        "copy",
        "clearLogs",
        "appUpdate",
        "followAppUpdate",
        "checkAppUpdate",
        "installAppUpdate",
      ].sort(),
    );
  });

  it("a failed record leaves nothing stored and the first failure's text; reload clears it and tries again", async () => {
    const bridge = new ScriptedBridge().fail("get_settings", "ошибка файловой системы (чтение): нет доступа");
    const { store, s } = await loaded(bridge);
    track(store);
    expect(s()).toMatchObject({ loaded: false, status: null, settings: null, readiness: null });
    expect(s().loadError).toBe("Ошибка файловой системы (чтение): нет доступа");

    bridge.reply("get_settings", settingsFixture).hold("get_status");
    s().reload();
    expect(s().loadError).toBeNull();
    // The first cycle's subscriptions are gone; the new cycle has its own.
    await settle();
    expect(bridge.listeners("vpn://status")).toBe(1);
    bridge.held[0].resolve(statusFixture());
    await settle();
    expect(s().loaded).toBe(true);
  });

  it.each([
    ["a missing field", { ...emptyLibraryFixture, autoSelect: undefined }],
    ["null where a list belongs", { ...emptyLibraryFixture, profiles: null }],
    ["a broken profile", { ...emptyLibraryFixture, profiles: [{ id: 1 }] }],
    ["no object at all", null],
  ])("a library reply with %s ends on the failure screen with the reason", async (_what, library) => {
    const { store, s } = await loaded(new ScriptedBridge().reply("get_library", library));
    track(store);
    expect(s().loaded).toBe(false);
    expect(s().loadError).toMatch(/^Неожиданный ответ get_library \(библиотека/);
  });

  it("an event that arrives while the records load is not overwritten by the older records", async () => {
    const bridge = new ScriptedBridge().hold("get_library");
    const store = track(createPageStore(bridge));
    store.start();
    await settle();
    const library = { ...emptyLibraryFixture, profiles: [profileFixture("a")], selectedId: "a" };
    bridge.emit("vpn://status", statusFixture("connected"));
    bridge.emit("vpn://library", library);
    bridge.held[0].resolve(emptyLibraryFixture);
    await settle();
    expect(store.getSnapshot()).toMatchObject({ loaded: true, status: { state: { state: "connected" } }, library });
  });

  it("replies of a torn-down cycle are dropped, and late subscriptions are undone at once", async () => {
    const bridge = new ScriptedBridge().hold("get_status");
    const store = track(createPageStore(bridge));
    store.start();
    store.dispose();
    await settle();
    bridge.held[0].resolve(statusFixture("connected"));
    await settle();
    expect(store.getSnapshot().status).toBeNull();
    expect(events.map((e) => bridge.listeners(e))).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it("a refused subscription gives one toast", async () => {
    const { store, s } = await loaded(new ScriptedBridge().fail("listen:vpn://traffic", "нет канала"));
    track(store);
    expect(s().toasts).toMatchObject([
      { tone: "error", title: "Не удалось подписаться на события", text: "Нет канала" },
    ]);
  });

  it("outside the shell the update calls answer by themselves", async () => {
    const { commands } = await import("./commands");
    const outside = commands(new ScriptedBridge(false));
    await expect(outside.getAppUpdate()).resolves.toMatchObject({ enabled: false, phase: "idle", revision: 0 });
    await expect(outside.checkAppUpdate()).resolves.toMatchObject({ currentVersion: "0.2.0" });
    await expect(outside.installAppUpdate()).rejects.toBe("Обновления доступны только в приложении Windows");
  });

  it("the first automatic ping runs once, for every server, when a loaded library holds a server", async () => {
    const bridge = new ScriptedBridge().reply("ping_profiles", [{ id: "a", latencyMs: 40, error: null }]);
    const { store, s } = await loaded(bridge);
    track(store);
    expect(bridge.calls("ping_profiles")).toHaveLength(0);
    bridge.emit("vpn://library", { ...emptyLibraryFixture, profiles: [profileFixture("a")] });
    bridge.emit("vpn://library", { ...emptyLibraryFixture, profiles: [profileFixture("a"), profileFixture("b")] });
    await settle();
    expect(bridge.calls("ping_profiles")).toEqual([{ kind: "call", name: "ping_profiles", args: { ids: [] } }]);
    expect(s().pings).toEqual({ a: { id: "a", latencyMs: 40, error: null } });
    expect(s().pinging).toBe(false);
  });
});

describe("events", () => {
  it("1500 log lines within one flush leave the last 1000, in one update", async () => {
    vi.useFakeTimers();
    const bridge = new ScriptedBridge();
    const store = track(createPageStore(bridge));
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    let updates = 0;
    store.subscribe(() => updates++);
    for (let i = 0; i < 1500; i++)
      bridge.emit("vpn://log", { source: "app", level: "info", text: `#${i}`, timestampMs: i });
    expect(store.getSnapshot().logs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    const logs = store.getSnapshot().logs;
    expect(logs).toHaveLength(1000);
    expect([logs[0].text, logs[999].text]).toEqual(["#500", "#1499"]);
    expect(updates).toBe(1);
    bridge.emit("vpn://log", { source: "xray", level: "error", text: "new", timestampMs: 1 });
    await vi.advanceTimersByTimeAsync(200);
    expect(
      store
        .getSnapshot()
        .logs.map((l) => l.text)
        .slice(-2),
    ).toEqual(["#1499", "new"]);
    expect(store.getSnapshot().logs).toHaveLength(1000);
  });

  it("traffic builds a history of 60 points that a status other than connected clears", async () => {
    const { store, bridge, s } = await loaded();
    track(store);
    const sample = (n: number) => ({ uploadSpeed: n, downloadSpeed: 2 * n, uploaded: n, downloaded: n });
    for (let i = 1; i <= 61; i++) bridge.emit("vpn://traffic", sample(i));
    expect(s().history).toHaveLength(60);
    expect(s().history[0]).toEqual({ up: 2, down: 4 });
    expect(s().traffic).toEqual(sample(61));
    bridge.emit("vpn://status", statusFixture("connected"));
    expect(s().history).toHaveLength(60);
    bridge.emit("vpn://status", statusFixture("disconnected"));
    expect(s()).toMatchObject({ traffic: null, history: [] });
    bridge.emit("vpn://traffic", sample(7));
    expect(s().history).toEqual([{ up: 7, down: 14 }]);
  });

  it("downloads, libraries and notices land where they belong", async () => {
    const { store, bridge, s } = await loaded();
    track(store);
    bridge.emit("vpn://download", { kind: "xray", stage: "downloading", received: 5, total: 10 });
    bridge.emit("vpn://download", { kind: "sing-box", stage: "resolving", received: 0, total: null });
    bridge.emit("vpn://download", { kind: "xray", stage: "verifying", received: 10, total: 10 });
    expect(s().installs).toEqual({
      xray: { kind: "xray", stage: "verifying", received: 10, total: 10 },
      "sing-box": { kind: "sing-box", stage: "resolving", received: 0, total: null },
    });
    const library = { ...emptyLibraryFixture, profiles: [profileFixture("p")], selectedId: "p" };
    bridge.emit("vpn://library", library);
    expect(s().library).toEqual(library);
    expect(s().selectedProfile?.id).toBe("p");
    bridge.emit("vpn://notice", { tone: "error", title: "Не удалось подключиться", text: "порт занят" });
    expect(s().toasts).toMatchObject([{ tone: "error", title: "Не удалось подключиться", text: "порт занят" }]);
  });

  it.each([
    ["vpn://status", { state: "connected" }],
    ["vpn://library", { profiles: null, subscriptions: [] }],
    ["vpn://traffic", { uploadSpeed: "fast" }],
    ["vpn://log", null],
    ["vpn://download", [1, 2]],
    ["vpn://notice", { tone: "info" }],
  ])("a broken %s payload is ignored with a warning", async (name, payload) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { store, bridge, s } = await loaded();
    track(store);
    const before = s();
    bridge.emit(name, payload);
    await settle();
    expect(s()).toBe(before);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toContain(name);
  });
});

describe("run: the pending-operation wrapper", () => {
  it("two quick connects send one command; a disconnect meanwhile sends nothing", async () => {
    const { store, bridge, s } = await loaded(
      new ScriptedBridge().hold("connect").reply("disconnect", statusFixture()),
    );
    track(store);
    const first = s().connect();
    const second = s().connect("p1");
    const third = s().disconnect();
    expect(s().isPending("connect")).toBe(true);
    await Promise.all([second, third]);
    expect(bridge.calls("connect")).toEqual([{ kind: "call", name: "connect", args: { id: null } }]);
    expect(bridge.calls("disconnect")).toHaveLength(0);
    expect(s().toasts).toEqual([]);
    bridge.held[0].resolve(statusFixture("connected"));
    await first;
    expect(s().isPending("connect")).toBe(false);
    expect(s().status?.state.state).toBe("connected");
  });

  it("a second install of one core is dropped; the other core may install meanwhile", async () => {
    const bridge = new ScriptedBridge().hold("install_core");
    const { store, s } = await loaded(bridge);
    track(store);
    const xray = s().installCore("xray");
    void s().installCore("xray");
    const singbox = s().installCore("sing-box");
    expect(bridge.calls("install_core").map((c) => c.args)).toEqual([{ kind: "xray" }, { kind: "sing-box" }]);
    bridge.emit("vpn://download", { kind: "xray", stage: "installing", received: 1, total: 1 });
    bridge.held[0].resolve({ kind: "xray", installed: true, version: "25.1.1", path: "/bin/xray" });
    bridge.held[1].resolve({ kind: "sing-box", installed: true, version: null, path: "/bin/sing-box" });
    await Promise.all([xray, singbox]);
    await settle();
    expect(s().toasts.map((t) => [t.title, t.text])).toEqual([
      ["Xray 25.1.1 установлен", "Контрольная сумма совпала"],
      ["sing-box установлен", "Контрольная сумма совпала"],
    ]);
    expect(s().installs).toEqual({});
    expect(bridge.calls("get_readiness")).toHaveLength(3);
  });

  it("a failed install still clears its progress and refreshes the readiness; the failure is a toast", async () => {
    const bridge = new ScriptedBridge().fail("install_core", "загрузка ядра: ядро уже загружается");
    const { store, s } = await loaded(bridge);
    track(store);
    bridge.emit("vpn://download", { kind: "xray", stage: "resolving", received: 0, total: null });
    await s().installCore("xray");
    await settle();
    expect(s().installs).toEqual({});
    expect(s().toasts).toMatchObject([
      { tone: "error", title: "Не получилось", text: "Загрузка ядра: ядро уже загружается" },
    ]);
    expect(bridge.calls("get_readiness")).toHaveLength(2);
  });

  it("other keys overlap freely: two subscription updates at once, each with its own key", async () => {
    const bridge = new ScriptedBridge().hold("update_subscription").reply("ping_profiles", []);
    const { store, s } = await loaded(bridge);
    track(store);
    const a = s().updateSubscription("s1");
    const b = s().updateSubscription("s2");
    const again = s().updateSubscription("s1");
    expect(bridge.calls("update_subscription").map((c) => c.args)).toEqual([{ id: "s1" }, { id: "s2" }, { id: "s1" }]);
    expect([s().isPending("sub:s1"), s().isPending("sub:s2")]).toEqual([true, true]);
    bridge.held.forEach((h) => h.resolve(emptyLibraryFixture));
    await Promise.all([a, b, again]);
    expect([s().isPending("sub:s1"), s().isPending("sub:s2")]).toEqual([false, false]);
    expect(s().toasts.map((t) => t.title)).toEqual(["Подписка обновлена", "Подписка обновлена", "Подписка обновлена"]);
  });

  it("a reply of the wrong shape inside an action is the error toast, and the state stays", async () => {
    const { store, s } = await loaded(new ScriptedBridge().reply("select_profile", { profiles: null }));
    track(store);
    const before = s().library;
    await s().select("p1");
    expect(s().library).toBe(before);
    expect(s().toasts[0]).toMatchObject({ tone: "error", title: "Не получилось" });
    expect(s().toasts[0].text).toMatch(/^Неожиданный ответ select_profile/);
  });
});

describe("actions", () => {
  it("connect with an id selects that server in the page's library at once", async () => {
    const library = {
      ...emptyLibraryFixture,
      profiles: [profileFixture("a"), profileFixture("b")],
      selectedId: "a",
      autoSelect: true,
    };
    const bridge = new ScriptedBridge()
      .reply("get_library", library)
      .reply("connect", statusFixture("connected"))
      .reply("ping_profiles", []);
    const { store, s } = await loaded(bridge);
    track(store);
    await s().connect("b");
    expect(bridge.calls("connect")[0].args).toEqual({ id: "b" });
    expect(s().library).toMatchObject({ selectedId: "b", autoSelect: false });
    expect(s().selectedProfile?.id).toBe("b");
  });

  it.each([
    [{ added: 3, duplicates: 0, subscriptionName: "Мой VPN" }, "Подписка «Мой VPN»", "Загружено: 3 сервера"],
    [{ added: 1, duplicates: 0, subscriptionName: null }, "Серверы добавлены", "Добавлено: 1 сервер"],
    [
      { added: 5, duplicates: 2, subscriptionName: null },
      "Серверы добавлены",
      "Добавлено: 5 серверов, уже были в списке: 2",
    ],
  ])("an import %j says %s / %s, then measures", async (result, title, text) => {
    const bridge = new ScriptedBridge()
      .reply("import_text", { skipped: 0, library: emptyLibraryFixture, ...result })
      .reply("ping_profiles", []);
    const { store, s } = await loaded(bridge);
    track(store);
    await expect(s().importText("vless://...")).resolves.toBe(true);
    expect(bridge.calls("import_text")[0].args).toEqual({ text: "vless://..." });
    expect(s().toasts).toMatchObject([{ tone: "success", title, text }]);
    expect(bridge.calls("ping_profiles")).toHaveLength(1);
  });

  it("a failed import reports false", async () => {
    const { store, s } = await loaded(
      new ScriptedBridge().fail("import_text", "не удалось разобрать ссылку на сервер: x"),
    );
    track(store);
    await expect(s().importText("x")).resolves.toBe(false);
  });

  it("updating all subscriptions tells apart full and partial success", async () => {
    const bridge = new ScriptedBridge().reply("ping_profiles", []);
    const { store, s } = await loaded(bridge);
    track(store);
    bridge.reply("update_all_subscriptions", { updated: 2, failed: 1, library: emptyLibraryFixture });
    await s().updateAllSubscriptions();
    bridge.reply("update_all_subscriptions", { updated: 3, failed: 0, library: emptyLibraryFixture });
    await s().updateAllSubscriptions();
    expect(s().toasts.map((t) => [t.tone, t.title, t.text])).toEqual([
      ["error", "Не все подписки обновились", "Успешно: 2, с ошибкой: 1"],
      ["success", "Подписки обновлены", undefined],
    ]);
  });

  it("settings: a save toasts unless quiet; setMode saves only a different mode", async () => {
    const bridge = new ScriptedBridge().reply("save_settings", (args) => args.settings);
    const { store, s } = await loaded(bridge);
    track(store);
    await expect(s().saveSettings({ ...s().settings!, mtu: 1400 })).resolves.toBe(true);
    expect(s().toasts).toMatchObject([{ title: "Настройки сохранены", text: "Применятся при следующем подключении" }]);
    await s().setMode("proxy");
    await s().setMode("tun");
    expect(bridge.calls("save_settings").map((c) => (c.args!.settings as { mode: string }).mode)).toEqual([
      "proxy",
      "tun",
    ]);
    expect(s().settings?.mode).toBe("tun");
    expect(s().toasts).toHaveLength(1);
  });

  describe("a call that fails after the native side changed a record: the page holds what is in force", () => {
    const refusal = "настройки сохранены, но автозапуск изменить не удалось: нет прав администратора";

    /** save_settings as the native side runs it: it writes the file, then answers `failure`. */
    const writesThenFails = (bridge: ScriptedBridge, failure: string) =>
      bridge.reply("save_settings", (args) => {
        bridge.reply("get_settings", args.settings);
        throw failure;
      });

    it("a save whose autostart was refused is in force, a warning, and a later mode switch keeps it", async () => {
      const bridge = new ScriptedBridge();
      writesThenFails(bridge, refusal);
      const { store, s } = await loaded(bridge);
      track(store);
      const written = { ...s().settings!, socksPort: 20808, autostart: true };
      await expect(s().saveSettings(written)).resolves.toBe(true);
      expect(s().settings).toEqual(written);
      expect(s().toasts).toMatchObject([
        {
          tone: "warning",
          title: "Автозапуск не изменился",
          text: "Настройки сохранены, но автозапуск изменить не удалось: нет прав администратора",
        },
      ]);

      bridge.reply("save_settings", (args) => args.settings);
      await s().setMode("tun");
      expect(bridge.calls("save_settings")[1].args).toEqual({ settings: { ...written, mode: "tun" } });
      expect(s().settings).toEqual({ ...written, mode: "tun" });
    });

    it("a save refused before anything was written keeps the old settings and says it failed", async () => {
      const bridge = new ScriptedBridge().fail("save_settings", "ошибка файловой системы (запись): диск заполнен");
      const { store, s } = await loaded(bridge);
      track(store);
      const before = s().settings;
      await expect(s().saveSettings({ ...before!, socksPort: 20808 })).resolves.toBe(false);
      expect(s().settings).toEqual(before);
      expect(bridge.calls("get_settings")).toHaveLength(2);
      expect(s().toasts).toMatchObject([
        { tone: "error", title: "Не получилось", text: "Ошибка файловой системы (запись): диск заполнен" },
      ]);
    });

    it("a failed connect to a chosen server shows the selection the native side made", async () => {
      const library = { ...emptyLibraryFixture, profiles: [profileFixture("a"), profileFixture("b")], selectedId: "a" };
      const bridge = new ScriptedBridge().reply("get_library", library).reply("ping_profiles", []);
      bridge.reply("connect", (args) => {
        bridge.reply("get_library", { ...library, selectedId: args.id });
        throw "ядро Xray завершилось при запуске";
      });
      const { store, s } = await loaded(bridge);
      track(store);
      await s().connect("b");
      expect(s().selectedProfile?.id).toBe("b");
      expect(s().toasts).toMatchObject([
        { tone: "error", title: "Не получилось", text: "Ядро Xray завершилось при запуске" },
      ]);

      // Without a server of its own choice a connect changes no selection: nothing is read again.
      await s().connect();
      expect(bridge.calls("get_library")).toHaveLength(2);
    });
  });

  it("the arguments of the remaining commands", async () => {
    const bridge = new ScriptedBridge()
      .reply("select_auto", emptyLibraryFixture)
      .reply("remove_profile", emptyLibraryFixture)
      .reply("remove_subscription", emptyLibraryFixture)
      .reply("recheck_connection", statusFixture("connected"))
      .reply("preview_config", { xray: "{}", singbox: null })
      .reply("open_bin_dir", null)
      .reply("restart_as_admin", null);
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    const { store, s } = await loaded(bridge);
    track(store);
    await s().selectAuto();
    await s().removeProfile("p");
    await s().removeSubscription("s");
    await s().recheck();
    await expect(s().previewConfig()).resolves.toEqual({ xray: "{}", singbox: null });
    await s().openBinDir();
    await s().restartAsAdmin();
    await s().openExternal("https://example.org/");
    expect(
      bridge
        .calls()
        .slice(4)
        .map((c) => [c.name, c.args]),
    ).toEqual([
      ["select_auto", {}],
      ["remove_profile", { id: "p" }],
      ["remove_subscription", { id: "s" }],
      ["recheck_connection", {}],
      ["preview_config", { id: null }],
      ["open_bin_dir", {}],
      ["restart_as_admin", {}],
      ["get_readiness", {}],
    ]);
    expect(opened).toHaveBeenCalledWith("https://example.org/", "_blank", "noopener,noreferrer");
    await s().openExternal("не адрес");
    expect(opened).toHaveBeenCalledTimes(1);
    expect(s().toasts.map((t) => [t.title, t.text])).toEqual([
      ["Подписка удалена", undefined],
      ["Не получилось", "Адрес ссылки не читается"],
    ]);
  });

  it("a newer ping drops the older one's reply; a failed ping has its own toast", async () => {
    const bridge = new ScriptedBridge().hold("ping_profiles");
    const { store, s } = await loaded(bridge);
    track(store);
    const older = s().ping();
    const newer = s().ping();
    expect(s().pinging).toBe(true);
    bridge.held[1].resolve([{ id: "a", latencyMs: 10, error: null }]);
    await newer;
    expect(s().pinging).toBe(true);
    bridge.held[0].resolve([
      { id: "a", latencyMs: 999, error: null },
      { id: "b", latencyMs: 1, error: null },
    ]);
    await older;
    expect(s().pings).toEqual({ a: { id: "a", latencyMs: 10, error: null } });
    expect(s().pinging).toBe(false);
    const failed = s().ping();
    bridge.held[2].reject("сеть недоступна");
    await failed;
    expect(s().toasts).toMatchObject([{ title: "Не удалось измерить задержку", text: "Сеть недоступна" }]);
  });

  it("copy writes the clipboard, falls back to the copy command, or says it cannot", async () => {
    const { store, s } = await loaded();
    track(store);
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValue(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const copied: string[] = [];
    const execCommand = vi.fn(() => {
      copied.push((document.activeElement as HTMLTextAreaElement).value);
      return copied.length === 1;
    });
    Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
    await s().copy("socks5://127.0.0.1:10808");
    await s().copy("http://127.0.0.1:10809", "Адрес скопирован");
    await s().copy("x");
    expect(writeText).toHaveBeenCalledWith("socks5://127.0.0.1:10808");
    expect(copied).toEqual(["http://127.0.0.1:10809", "x"]);
    expect(document.querySelector("textarea")).toBeNull();
    expect(s().toasts.map((t) => [t.tone, t.title, t.text])).toEqual([
      ["success", "Скопировано", undefined],
      ["success", "Адрес скопирован", undefined],
      ["error", "Не удалось скопировать", "Буфер обмена недоступен"],
    ]);
  });

  it("clearLogs empties the list and the lines still queued", async () => {
    vi.useFakeTimers();
    const bridge = new ScriptedBridge();
    const store = track(createPageStore(bridge));
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit("vpn://log", { source: "app", level: "info", text: "a", timestampMs: 1 });
    await vi.advanceTimersByTimeAsync(200);
    bridge.emit("vpn://log", { source: "app", level: "info", text: "b", timestampMs: 2 });
    store.getSnapshot().clearLogs();
    await vi.advanceTimersByTimeAsync(400);
    expect(store.getSnapshot().logs).toEqual([]);
  });
});

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());

  it("errors stay 8 s, others 4.5 s", () => {
    const store = track(createPageStore(new ScriptedBridge()));
    const s = () => store.getSnapshot();
    s().notify("error", "Ошибка");
    s().notify("success", "Готово", "текст");
    s().notify("info", "Сведения");
    vi.advanceTimersByTime(4499);
    expect(s().toasts.map((t) => t.title)).toEqual(["Ошибка", "Готово", "Сведения"]);
    vi.advanceTimersByTime(1);
    expect(s().toasts.map((t) => t.title)).toEqual(["Ошибка"]);
    vi.advanceTimersByTime(3499);
    expect(s().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(s().toasts).toEqual([]);
  });

  it("at most four: a fifth drops the oldest, ids count up, dismiss stops the timer", () => {
    const store = track(createPageStore(new ScriptedBridge()));
    const s = () => store.getSnapshot();
    for (let i = 1; i <= 5; i++) s().notify("info", `#${i}`);
    expect(s().toasts.map((t) => [t.id, t.title])).toEqual([
      [2, "#2"],
      [3, "#3"],
      [4, "#4"],
      [5, "#5"],
    ]);
    s().dismissToast(3);
    expect(s().toasts.map((t) => t.id)).toEqual([2, 4, 5]);
    expect(vi.getTimerCount()).toBe(3);
    store.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the application update", () => {
  const snap = updateSnapshotFixture;

  it("is followed only on demand: the highest revision of event, start reply and check reply is kept", async () => {
    const bridge = new ScriptedBridge().hold("get_app_update").reply("check_app_update", snap({ revision: 4 }));
    const { store, s } = await loaded(bridge);
    track(store);
    expect(bridge.sent.some((x) => x.name.includes("app"))).toBe(false);

    const stop = s().followAppUpdate();
    await settle();
    expect(bridge.listeners("vpn://app-update")).toBe(1);
    bridge.emit("vpn://app-update", snap({ revision: 5, version: "0.3.0" }));
    bridge.held[0].resolve(snap({ revision: 3 }));
    await settle();
    expect(s().appUpdate.snapshot).toMatchObject({ revision: 5, version: "0.3.0" });
    await expect(s().checkAppUpdate()).resolves.toBe(true);
    expect(s().appUpdate.snapshot?.revision).toBe(5);
    bridge.emit("vpn://app-update", snap({ revision: 5, phase: "upToDate" }));
    expect(s().appUpdate.snapshot).toMatchObject({ revision: 5, phase: "upToDate" });

    stop();
    expect(bridge.listeners("vpn://app-update")).toBe(0);
    bridge.reply("check_app_update", snap({ revision: 9 }));
    await s().checkAppUpdate();
    expect(s().appUpdate.snapshot?.revision).toBe(5);
  });

  it("one own call at a time, none while the snapshot is busy; a failure is the update's own error", async () => {
    const bridge = new ScriptedBridge().reply("get_app_update", snap({ revision: 1 })).hold("check_app_update");
    const { store, s } = await loaded(bridge);
    track(store);
    s().followAppUpdate();
    await settle();
    const first = s().checkAppUpdate();
    await expect(s().installAppUpdate()).resolves.toBe(false);
    expect(bridge.calls("check_app_update")).toHaveLength(1);
    expect(bridge.calls("install_app_update")).toHaveLength(0);
    bridge.held[0].reject("нет связи");
    await expect(first).resolves.toBe(false);
    expect(s().appUpdate).toMatchObject({ calling: false, ownError: "Нет связи" });
    expect(s().toasts).toEqual([]);

    bridge.emit("vpn://app-update", snap({ revision: 2, phase: "downloading" }));
    await expect(s().checkAppUpdate()).resolves.toBe(false);
    expect(bridge.calls("check_app_update")).toHaveLength(1);
  });
});
