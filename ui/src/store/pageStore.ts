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
import { commands, type Commands } from "./commands";
import { errorText, pluralRu } from "./format";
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

export class PageStore {
  private state: StoreState = initialState;
  private snapshot: Store;
  private readonly listeners = new Set<() => void>();
  private readonly commands: Commands;
  private readonly running = new Map<string, number>();
  private readonly toastTimers = new Map<number, ReturnType<typeof setTimeout>>();
  private toastCounter = 0;
  private logQueue: LogLine[] = [];
  private pingSequence = 0;
  private pingsRunning = 0;
  private firstPingDone = false;
  private cycle: LoadCycle | null = null;
  private derivedFor: Library | null = null;
  private derived: Pick<Store, "selectedProfile" | "subscriptionOf"> = {
    selectedProfile: null,
    subscriptionOf: () => null,
  };
  private readonly actions: StoreActions;

  constructor(private readonly bridge: Bridge) {
    this.commands = commands(bridge);
    this.actions = this.makeActions();
    this.snapshot = this.buildSnapshot();
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getSnapshot = () => this.snapshot;

  /** Subscribes to the events and runs the initial load. */
  start() {
    if (this.cycle) return;
    this.startCycle();
  }

  /** The store goes away: subscriptions, the log timer and every toast timer stop. */
  dispose() {
    this.endCycle();
    for (const timer of this.toastTimers.values()) clearTimeout(timer);
    this.toastTimers.clear();
  }

  /** The pending-operation wrapper: counts the key as pending while fn runs and turns a failure into a toast. */
  async run<T>(key: string, fn: () => Promise<T>): Promise<T | undefined> {
    if (exclusiveKey(key) && (this.running.get(key) ?? 0) > 0) return undefined;
    this.running.set(key, (this.running.get(key) ?? 0) + 1);
    this.publish();
    try {
      return await fn();
    } catch (error) {
      this.notify("error", "Не получилось", errorText(error));
      return undefined;
    } finally {
      const left = (this.running.get(key) ?? 1) - 1;
      if (left > 0) this.running.set(key, left);
      else this.running.delete(key);
      this.publish();
    }
  }

  // --- state ---

  private set(change: Partial<StoreState> | ((state: StoreState) => Partial<StoreState>)) {
    const patch = typeof change === "function" ? change(this.state) : change;
    this.state = { ...this.state, ...patch };
    this.publish();
    this.maybeFirstPing();
  }

  private publish() {
    this.snapshot = this.buildSnapshot();
    for (const listener of [...this.listeners]) listener();
  }

  private buildSnapshot(): Store {
    const library = this.state.library;
    if (this.derivedFor !== library) {
      this.derivedFor = library;
      const selectedProfile = library.autoSelect
        ? null
        : (library.profiles.find((p) => p.id === library.selectedId) ?? null);
      const byId = new Map(library.subscriptions.map((s) => [s.id, s]));
      this.derived = {
        selectedProfile,
        subscriptionOf: (profile) => (profile?.subscriptionId ? (byId.get(profile.subscriptionId) ?? null) : null),
      };
    }
    return { ...this.state, ...this.derived, ...this.actions };
  }

  private setStatus(status: Status) {
    this.set(status.state.state === "connected" ? { status } : { status, traffic: null, history: [] });
  }

  // --- load cycle and events ---

  private startCycle() {
    const cycle: LoadCycle = {
      live: true,
      unsubscribes: [],
      flushTimer: setInterval(() => this.flushLogs(), logFlushMs),
    };
    this.cycle = cycle;

    for (const [name, handle] of this.eventHandlers()) {
      this.bridge.listenEvent(name, (payload) => cycle.live && handle(payload)).then(
        (unsubscribe) => {
          if (cycle.live) cycle.unsubscribes.push(unsubscribe);
          else unsubscribe();
        },
        (error) => {
          if (cycle.live) this.notify("error", "Не удалось подписаться на события", errorText(error));
        },
      );
    }

    const c = this.commands;
    Promise.all([c.getStatus(), c.getLibrary(), c.getSettings(), c.getReadiness()]).then(
      ([status, library, settings, readiness]) => {
        if (!cycle.live) return;
        this.set({ status, library, settings, readiness, loaded: true });
      },
      (error) => {
        if (!cycle.live) return;
        this.set({ loadError: errorText(error) });
      },
    );
  }

  private endCycle() {
    const cycle = this.cycle;
    if (!cycle) return;
    this.cycle = null;
    cycle.live = false;
    for (const unsubscribe of cycle.unsubscribes) unsubscribe();
    clearInterval(cycle.flushTimer);
  }

  private eventHandlers(): [string, (payload: unknown) => void][] {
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
          this.logQueue.push(line);
          if (this.logQueue.length > maxLogLines) this.logQueue = this.logQueue.slice(-maxLogLines);
        }),
      ],
      ["vpn://status", checked("vpn://status", read.status, (status) => this.setStatus(status))],
      [
        "vpn://traffic",
        checked("vpn://traffic", read.trafficSample, (traffic) =>
          this.set((s) => ({
            traffic,
            history: keepLast([...s.history, { up: traffic.uploadSpeed, down: traffic.downloadSpeed }], maxHistory),
          })),
        ),
      ],
      ["vpn://library", checked("vpn://library", read.library, (library) => this.set({ library }))],
      [
        "vpn://download",
        checked("vpn://download", read.download, (progress) =>
          this.set((s) => ({ installs: { ...s.installs, [progress.kind]: progress } })),
        ),
      ],
      [
        "vpn://notice",
        checked("vpn://notice", read.notice, (notice) =>
          this.notify(notice.tone === "error" || notice.tone === "success" ? notice.tone : "info", notice.title, notice.text || undefined),
        ),
      ],
    ];
    return events;
  }

  private flushLogs() {
    if (this.logQueue.length === 0) return;
    const batch = this.logQueue;
    this.logQueue = [];
    this.set((s) => ({ logs: keepLast([...s.logs, ...batch], maxLogLines) }));
  }

  private maybeFirstPing() {
    if (this.firstPingDone || !this.state.loaded || this.state.library.profiles.length === 0) return;
    this.firstPingDone = true;
    void this.actions.ping();
  }

  private refreshReadiness() {
    this.commands.getReadiness().then(
      (readiness) => this.set({ readiness }),
      () => {},
    );
  }

  // --- toasts ---

  notify(tone: Tone, title: string, text?: string) {
    const id = ++this.toastCounter;
    const toast: Toast = text === undefined ? { id, tone, title } : { id, tone, title, text };
    this.set((s) => {
      const kept = s.toasts.slice(-(maxToasts - 1));
      for (const dropped of s.toasts.slice(0, s.toasts.length - kept.length)) this.stopToastTimer(dropped.id);
      return { toasts: [...kept, toast] };
    });
    this.toastTimers.set(
      id,
      setTimeout(() => this.dismiss(id), toastLifetimeMs(tone)),
    );
  }

  private stopToastTimer(id: number) {
    const timer = this.toastTimers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.toastTimers.delete(id);
  }

  private dismiss(id: number) {
    this.stopToastTimer(id);
    if (this.state.toasts.some((t) => t.id === id)) this.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  }

  // --- actions ---

  private makeActions(): StoreActions {
    const c = this.commands;
    const run = <T>(key: string, fn: () => Promise<T>) => this.run(key, fn);
    const countServers = (n: number) => `${n} ${pluralRu(n, "сервер", "сервера", "серверов")}`;

    const actions: StoreActions = {
      setView: (view) => this.set({ view }),
      reload: () => {
        this.endCycle();
        this.set({ loadError: null });
        this.startCycle();
      },
      isPending: (key) => (this.running.get(key) ?? 0) > 0,
      notify: (tone, title, text) => this.notify(tone, title, text),
      dismissToast: (id) => this.dismiss(id),

      ping: async (ids = []) => {
        const sequence = ++this.pingSequence;
        this.pingsRunning += 1;
        this.set({ pinging: true });
        try {
          const results = await c.ping(ids);
          if (sequence !== this.pingSequence) return;
          this.set((s) => {
            const pings = { ...s.pings };
            for (const result of results) pings[result.id] = result;
            return { pings };
          });
        } catch (error) {
          this.notify("error", "Не удалось измерить задержку", errorText(error));
        } finally {
          this.pingsRunning -= 1;
          this.set({ pinging: this.pingsRunning > 0 });
        }
      },

      select: async (id) => {
        await run("select", async () => this.set({ library: await c.select(id) }));
      },
      selectAuto: async () => {
        await run("select", async () => this.set({ library: await c.selectAuto() }));
      },
      importText: async (text) => {
        const done = await run("import", async () => {
          const result = await c.importText(text);
          this.set({ library: result.library });
          if (result.subscriptionName !== null) {
            this.notify("success", `Подписка «${result.subscriptionName}»`, `Загружено: ${countServers(result.added)}`);
          } else {
            const duplicates = result.duplicates > 0 ? `, уже были в списке: ${result.duplicates}` : "";
            this.notify("success", "Серверы добавлены", `Добавлено: ${countServers(result.added)}${duplicates}`);
          }
          void actions.ping();
          return true;
        });
        return done ?? false;
      },
      updateSubscription: async (id) => {
        await run(`sub:${id}`, async () => {
          this.set({ library: await c.updateSubscription(id) });
          this.notify("success", "Подписка обновлена");
          void actions.ping();
        });
      },
      updateAllSubscriptions: async () => {
        await run("updateAll", async () => {
          const result = await c.updateAllSubscriptions();
          this.set({ library: result.library });
          if (result.failed > 0) {
            this.notify(
              "error",
              "Не все подписки обновились",
              `Успешно: ${result.updated}, с ошибкой: ${result.failed}`,
            );
          } else {
            this.notify("success", "Подписки обновлены");
          }
          void actions.ping();
        });
      },
      removeProfile: async (id) => {
        await run("remove", async () => this.set({ library: await c.removeProfile(id) }));
      },
      removeSubscription: async (id) => {
        await run("remove", async () => {
          this.set({ library: await c.removeSubscription(id) });
          this.notify("info", "Подписка удалена");
        });
      },
      connect: async (id) => {
        await run("connect", async () => {
          const status = await c.connect(id ?? null);
          this.setStatus(status);
          if (id !== undefined) this.set((s) => ({ library: { ...s.library, selectedId: id, autoSelect: false } }));
        });
      },
      disconnect: async () => {
        await run("connect", async () => this.setStatus(await c.disconnect()));
      },
      recheck: async () => {
        await run("recheck", () => c.recheck());
      },
      saveSettings: async (settings, quiet = false) => {
        const done = await run("settings", async () => {
          this.set({ settings: await c.saveSettings(settings) });
          if (!quiet) this.notify("success", "Настройки сохранены", "Применятся при следующем подключении");
          return true;
        });
        return done ?? false;
      },
      setMode: async (mode) => {
        const settings = this.state.settings;
        if (!settings || settings.mode === mode) return;
        await actions.saveSettings({ ...settings, mode }, true);
      },
      installCore: async (kind) => {
        await run(`install:${kind}`, async () => {
          try {
            const info = await c.installCore(kind);
            const title = [coreNames[kind], info.version, "установлен"].filter(Boolean).join(" ");
            this.notify("success", title, "Контрольная сумма совпала");
          } finally {
            this.set((s) => {
              const installs = { ...s.installs };
              delete installs[kind];
              return { installs };
            });
            this.refreshReadiness();
          }
        });
      },
      restartAsAdmin: async () => {
        await run("restart", async () => {
          await c.restartAsAdmin();
          this.refreshReadiness();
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
          this.notify("success", title);
        } catch {
          this.notify("error", "Не удалось скопировать", "Буфер обмена недоступен");
        }
      },
      clearLogs: () => {
        this.logQueue = [];
        this.set({ logs: [] });
      },
    };
    return actions;
  }
}
