// The page's one store: its whole state, one action per user operation, the toasts and the event subscriptions.
// It is the only code that calls commands or listens to events. React reads it through useSyncExternalStore.
import type {
  AppSettings,
  Bridge,
  CoreKind,
  DownloadProgress,
  Library,
  LogLine,
  Mode,
  PingResult,
  Profile,
  Readiness,
  Status,
  Subscription,
  Tone,
  TrafficPoint,
  TrafficSample,
  Unsubscribe,
} from "../bridge";
import { writeClipboard } from "../bridge/clipboard";
import { commands as makeCommands } from "./commands";
import { errorText, pluralRu } from "./format";
import { saveRefusal } from "../settings/saveRefusal";
import { read } from "./shapes";

export type View = "home" | "locations" | "logs" | "settings";

export interface Toast {
  id: number;
  tone: Tone;
  title: string;
  text?: string;
}

export interface StoreState {
  view: View;
  loaded: boolean;
  loadError: string | null;
  status: Status | null;
  library: Library;
  settings: AppSettings | null;
  readiness: Readiness | null;
  logs: LogLine[];
  traffic: TrafficSample | null;
  history: TrafficPoint[];
  pings: Readonly<Record<string, PingResult>>;
  pinging: boolean;
  installs: Readonly<Partial<Record<CoreKind, DownloadProgress>>>;
  toasts: Toast[];
}

export interface StoreActions {
  setView(view: View): void;
  reload(): void;
  isPending(key: string): boolean;
  notify(tone: Tone, title: string, text?: string): void;
  dismissToast(id: number): void;
  ping(ids?: string[]): Promise<void>;
  select(id: string): Promise<void>;
  selectAuto(): Promise<void>;
  importText(text: string): Promise<boolean>;
  updateSubscription(id: string): Promise<void>;
  updateAllSubscriptions(): Promise<void>;
  removeProfile(id: string): Promise<void>;
  removeSubscription(id: string): Promise<void>;
  connect(id?: string): Promise<void>;
  disconnect(): Promise<void>;
  recheck(): Promise<void>;
  saveSettings(settings: AppSettings, quiet?: boolean): Promise<boolean>;
  setMode(mode: Mode): Promise<void>;
  installCore(kind: CoreKind): Promise<void>;
  restartAsAdmin(): Promise<void>;
  openBinDir(): Promise<void>;
  openExternal(url: string): Promise<void>;
  previewConfig(): Promise<{ xray: string; singbox: string | null } | undefined>;
  copy(text: string, title?: string): Promise<void>;
  clearLogs(): void;
}

export interface Store extends StoreState, StoreActions {
  selectedProfile: Profile | null;
  subscriptionOf(profile: Profile | null | undefined): Subscription | null;
}

export const emptyLibrary: Library = { profiles: [], subscriptions: [], selectedId: null, autoSelect: false };

const maxLogLines = 1000;
const maxHistory = 60;
const maxToasts = 4;
const logFlushMs = 200;
const toastLifetimeMs = (tone: Tone) => (tone === "error" ? 8000 : 4500);
const coreNames: Record<CoreKind, string> = { xray: "Xray", "sing-box": "sing-box" };

/** The keys whose second call is dropped while the first still runs. */
const exclusiveKey = (key: string) => key === "connect" || key.startsWith("install:");

const keepLast = <T>(list: T[], limit: number) => (list.length > limit ? list.slice(list.length - limit) : list);

interface LoadCycle {
  live: boolean;
  unsubscribes: Unsubscribe[];
  flushTimer: ReturnType<typeof setInterval>;
  /** The records an event brought while the first ones were loading: newer than those replies. */
  fromEvents: Set<"status" | "library">;
}

const initialState: StoreState = {
  view: "home",
  loaded: false,
  loadError: null,
  status: null,
  library: emptyLibrary,
  settings: null,
  readiness: null,
  logs: [],
  traffic: null,
  history: [],
  pings: {},
  pinging: false,
  installs: {},
  toasts: [],
};

/** The store behind `useStore`: React subscribes to it; the provider starts it and disposes of it. */
export interface PageStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): Store;
  /** Subscribes to the events and runs the initial load. */
  start(): void;
  /** The store goes away: subscriptions, the log timer and every toast timer stop. */
  dispose(): void;
  run<T>(key: string, fn: () => Promise<T>): Promise<T | undefined>;
}

export function createPageStore(bridge: Bridge): PageStore {
  let state: StoreState = initialState;
  const listeners = new Set<() => void>();
  const c = makeCommands(bridge);
  const running = new Map<string, number>();
  const toastTimers = new Map<number, ReturnType<typeof setTimeout>>();
  let toastCounter = 0;
  let logQueue: LogLine[] = [];
  let pingSequence = 0;
  let pingsRunning = 0;
  let firstPingDone = false;
  let liveCycle: LoadCycle | null = null;
  let derivedFor: Library | null = null;
  let derived: Pick<Store, "selectedProfile" | "subscriptionOf"> = { selectedProfile: null, subscriptionOf: () => null };

  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };

  const getSnapshot = () => snapshot;

  function start() {
    if (liveCycle) return;
    startCycle();
  }

  function dispose() {
    endCycle();
    for (const timer of toastTimers.values()) clearTimeout(timer);
    toastTimers.clear();
  }

  /** The pending-operation wrapper: counts the key as pending while fn runs and turns a failure into a toast. */
  async function run<T>(key: string, fn: () => Promise<T>): Promise<T | undefined> {
    if (exclusiveKey(key) && (running.get(key) ?? 0) > 0) return undefined;
    running.set(key, (running.get(key) ?? 0) + 1);
    publish();
    try {
      return await fn();
    } catch (error) {
      notify("error", "Не получилось", errorText(error));
      return undefined;
    } finally {
      const left = (running.get(key) ?? 1) - 1;
      if (left > 0) running.set(key, left);
      else running.delete(key);
      publish();
    }
  }

  // --- state ---

  function set(change: Partial<StoreState> | ((state: StoreState) => Partial<StoreState>)) {
    const patch = typeof change === "function" ? change(state) : change;
    state = { ...state, ...patch };
    publish();
    maybeFirstPing();
  }

  function publish() {
    snapshot = buildSnapshot();
    for (const listener of [...listeners]) listener();
  }

  function buildSnapshot(): Store {
    const library = state.library;
    if (derivedFor !== library) {
      derivedFor = library;
      const selectedProfile = library.autoSelect
        ? null
        : (library.profiles.find((p) => p.id === library.selectedId) ?? null);
      const byId = new Map(library.subscriptions.map((s) => [s.id, s]));
      derived = {
        selectedProfile,
        subscriptionOf: (profile) => (profile?.subscriptionId ? (byId.get(profile.subscriptionId) ?? null) : null),
      };
    }
    return { ...state, ...derived, ...actions };
  }

  function setStatus(status: Status) {
    liveCycle?.fromEvents.add("status");
    set(status.state.state === "connected" ? { status } : { status, traffic: null, history: [] });
  }

  // --- load cycle and events ---

  function startCycle() {
    const cycle: LoadCycle = {
      live: true,
      unsubscribes: [],
      flushTimer: setInterval(() => flushLogs(), logFlushMs),
      fromEvents: new Set(),
    };
    liveCycle = cycle;

    for (const [name, handle] of eventHandlers()) {
      bridge.listenEvent(name, (payload) => cycle.live && handle(payload)).then(
        (unsubscribe) => {
          if (cycle.live) cycle.unsubscribes.push(unsubscribe);
          else unsubscribe();
        },
        (error) => {
          if (cycle.live) notify("error", "Не удалось подписаться на события", errorText(error));
        },
      );
    }

    Promise.all([c.getStatus(), c.getLibrary(), c.getSettings(), c.getReadiness()]).then(
      ([status, library, settings, readiness]) => {
        if (!cycle.live) return;
        // The replies were made before the events the cycle has heard since: those keep what they brought.
        set({
          ...(cycle.fromEvents.has("status") ? {} : { status }),
          ...(cycle.fromEvents.has("library") ? {} : { library }),
          settings,
          readiness,
          loaded: true,
        });
      },
      (error) => {
        if (!cycle.live) return;
        set({ loadError: errorText(error) });
      },
    );
  }

  function endCycle() {
    const cycle = liveCycle;
    if (!cycle) return;
    liveCycle = null;
    cycle.live = false;
    for (const unsubscribe of cycle.unsubscribes) unsubscribe();
    clearInterval(cycle.flushTimer);
  }

  function eventHandlers(): [string, (payload: unknown) => void][] {
    const checked =
      <T>(name: string, parse: (value: unknown) => T, handle: (value: T) => void) =>
      (payload: unknown) => {
        let value: T;
        try {
          value = parse(payload);
        } catch (error) {
          console.warn(`событие ${name} пропущено: ${errorText(error)}`);
          return;
        }
        handle(value);
      };
    const events: [string, (payload: unknown) => void][] = [
      [
        "vpn://log",
        checked("vpn://log", read.logLine, (line) => {
          logQueue.push(line);
          if (logQueue.length > maxLogLines) logQueue = logQueue.slice(-maxLogLines);
        }),
      ],
      ["vpn://status", checked("vpn://status", read.status, (status) => setStatus(status))],
      [
        "vpn://traffic",
        checked("vpn://traffic", read.trafficSample, (traffic) =>
          set((s) => ({
            traffic,
            history: keepLast([...s.history, { up: traffic.uploadSpeed, down: traffic.downloadSpeed }], maxHistory),
          })),
        ),
      ],
      [
        "vpn://library",
        checked("vpn://library", read.library, (library) => {
          liveCycle?.fromEvents.add("library");
          set({ library });
        }),
      ],
      [
        "vpn://download",
        checked("vpn://download", read.download, (progress) =>
          set((s) => ({ installs: { ...s.installs, [progress.kind]: progress } })),
        ),
      ],
      [
        "vpn://notice",
        checked("vpn://notice", read.notice, (notice) =>
          notify(notice.tone === "error" || notice.tone === "success" ? notice.tone : "info", notice.title, notice.text || undefined),
        ),
      ],
    ];
    return events;
  }

  function flushLogs() {
    if (logQueue.length === 0) return;
    const batch = logQueue;
    logQueue = [];
    set((s) => ({ logs: keepLast([...s.logs, ...batch], maxLogLines) }));
  }

  function maybeFirstPing() {
    if (firstPingDone || !state.loaded || state.library.profiles.length === 0) return;
    firstPingDone = true;
    void actions.ping();
  }

  function refreshReadiness() {
    c.getReadiness().then(
      (readiness) => set({ readiness }),
      () => {},
    );
  }

  // --- toasts ---

  function notify(tone: Tone, title: string, text?: string) {
    const id = ++toastCounter;
    const toast: Toast = text === undefined ? { id, tone, title } : { id, tone, title, text };
    set((s) => {
      const kept = s.toasts.slice(-(maxToasts - 1));
      for (const dropped of s.toasts.slice(0, s.toasts.length - kept.length)) stopToastTimer(dropped.id);
      return { toasts: [...kept, toast] };
    });
    toastTimers.set(
      id,
      setTimeout(() => dismiss(id), toastLifetimeMs(tone)),
    );
  }

  function stopToastTimer(id: number) {
    const timer = toastTimers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    toastTimers.delete(id);
  }

  function dismiss(id: number) {
    stopToastTimer(id);
    if (state.toasts.some((t) => t.id === id)) set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  }

  // --- actions ---

  function makeActions(): StoreActions {
    const countServers = (n: number) => `${n} ${pluralRu(n, "сервер", "сервера", "серверов")}`;

    const actions: StoreActions = {
      setView: (view) => set({ view }),
      reload: () => {
        endCycle();
        set({ loadError: null });
        startCycle();
      },
      isPending: (key) => (running.get(key) ?? 0) > 0,
      notify: (tone, title, text) => notify(tone, title, text),
      dismissToast: (id) => dismiss(id),

      ping: async (ids = []) => {
        const sequence = ++pingSequence;
        pingsRunning += 1;
        set({ pinging: true });
        try {
          const results = await c.ping(ids);
          if (sequence !== pingSequence) return;
          set((s) => {
            const pings = { ...s.pings };
            for (const result of results) pings[result.id] = result;
            return { pings };
          });
        } catch (error) {
          notify("error", "Не удалось измерить задержку", errorText(error));
        } finally {
          pingsRunning -= 1;
          set({ pinging: pingsRunning > 0 });
        }
      },

      select: async (id) => {
        await run("select", async () => set({ library: await c.select(id) }));
      },
      selectAuto: async () => {
        await run("select", async () => set({ library: await c.selectAuto() }));
      },
      importText: async (text) => {
        const done = await run("import", async () => {
          const result = await c.importText(text);
          set({ library: result.library });
          if (result.subscriptionName !== null) {
            notify("success", `Подписка «${result.subscriptionName}»`, `Загружено: ${countServers(result.added)}`);
          } else {
            const duplicates = result.duplicates > 0 ? `, уже были в списке: ${result.duplicates}` : "";
            notify("success", "Серверы добавлены", `Добавлено: ${countServers(result.added)}${duplicates}`);
          }
          void actions.ping();
          return true;
        });
        return done ?? false;
      },
      updateSubscription: async (id) => {
        await run(`sub:${id}`, async () => {
          set({ library: await c.updateSubscription(id) });
          notify("success", "Подписка обновлена");
          void actions.ping();
        });
      },
      updateAllSubscriptions: async () => {
        await run("updateAll", async () => {
          const result = await c.updateAllSubscriptions();
          set({ library: result.library });
          if (result.failed > 0) {
            notify(
              "error",
              "Не все подписки обновились",
              `Успешно: ${result.updated}, с ошибкой: ${result.failed}`,
            );
          } else {
            notify("success", "Подписки обновлены");
          }
          void actions.ping();
        });
      },
      removeProfile: async (id) => {
        await run("remove", async () => set({ library: await c.removeProfile(id) }));
      },
      removeSubscription: async (id) => {
        await run("remove", async () => {
          set({ library: await c.removeSubscription(id) });
          notify("info", "Подписка удалена");
        });
      },
      connect: async (id) => {
        await run("connect", async () => {
          const status = await c.connect(id ?? null);
          setStatus(status);
          if (id !== undefined) set((s) => ({ library: { ...s.library, selectedId: id, autoSelect: false } }));
        });
      },
      disconnect: async () => {
        await run("connect", async () => setStatus(await c.disconnect()));
      },
      recheck: async () => {
        await run("recheck", () => c.recheck());
      },
      saveSettings: async (settings, quiet = false) => {
        const done = await run("settings", async () => {
          try {
            set({ settings: await c.saveSettings(settings) });
          } catch (error) {
            // A refusal over a number field names that field; any other keeps the ordinary error toast.
            const refusal = saveRefusal(settings, errorText(error));
            if (!refusal) throw error;
            notify("error", refusal.title, refusal.text);
            return false;
          }
          if (!quiet) notify("success", "Настройки сохранены", "Применятся при следующем подключении");
          return true;
        });
        return done ?? false;
      },
      setMode: async (mode) => {
        const settings = state.settings;
        if (!settings || settings.mode === mode) return;
        await actions.saveSettings({ ...settings, mode }, true);
      },
      installCore: async (kind) => {
        await run(`install:${kind}`, async () => {
          try {
            const info = await c.installCore(kind);
            const title = [coreNames[kind], info.version, "установлен"].filter(Boolean).join(" ");
            notify("success", title, "Контрольная сумма совпала");
          } finally {
            set((s) => {
              const installs = { ...s.installs };
              delete installs[kind];
              return { installs };
            });
            refreshReadiness();
          }
        });
      },
      restartAsAdmin: async () => {
        await run("restart", async () => {
          await c.restartAsAdmin();
          refreshReadiness();
        });
      },
      openBinDir: async () => {
        await run("openBin", () => c.openBinDir());
      },
      openExternal: async (url) => {
        await run("open", () => c.openUrl(url));
      },
      previewConfig: () => run("preview", () => c.previewConfig()),
      copy: async (text, title = "Скопировано") => {
        try {
          await writeClipboard(text);
          notify("success", title);
        } catch {
          notify("error", "Не удалось скопировать", "Буфер обмена недоступен");
        }
      },
      clearLogs: () => {
        logQueue = [];
        set({ logs: [] });
      },
    };
    return actions;
  }

  const actions = makeActions();
  let snapshot: Store = buildSnapshot();
  return { subscribe, getSnapshot, start, dispose, run };
}
