// The page's state and the store's public shape. The state is held in one place (pageStore.ts); the store's
// parts read it and change it only through the `StoreHost` they are given.
import type {
  AppSettings,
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
} from "../bridge";
import { noAppUpdate, type AppUpdateHeld } from "./appUpdate";
import type { Commands } from "./commands";

export type View = "home" | "locations" | "logs" | "settings";

/** A warning: the operation took effect, though not whole. */
export type ToastTone = Tone | "warning";

export interface Toast {
  id: number;
  tone: ToastTone;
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
  appUpdate: AppUpdateHeld;
}

export interface StoreActions {
  setView(view: View): void;
  reload(): void;
  isPending(key: string): boolean;
  notify(tone: ToastTone, title: string, text?: string): void;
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
  /** Follows the application update (its event and its current snapshot) until the result is called. */
  followAppUpdate(): () => void;
  /** Each gives true when the call was made and succeeded; one runs at a time. */
  checkAppUpdate(): Promise<boolean>;
  installAppUpdate(): Promise<boolean>;
}

export interface Store extends StoreState, StoreActions {
  selectedProfile: Profile | null;
  subscriptionOf(profile: Profile | null | undefined): Subscription | null;
}

export const emptyLibrary: Library = { profiles: [], subscriptions: [], selectedId: null, autoSelect: false };

export const initialState: StoreState = {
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
  appUpdate: noAppUpdate,
};

export type StateChange = Partial<StoreState> | ((state: StoreState) => Partial<StoreState>);

/** What the store's parts are handed: the one state, the command wrappers and the toasts. */
export interface StoreHost {
  readonly commands: Commands;
  state(): StoreState;
  set(change: StateChange): void;
  /** Tells the readers that something outside the state changed (a pending key). */
  publish(): void;
  notify(tone: ToastTone, title: string, text?: string): void;
}

export const keepLast = <T>(list: T[], limit: number) => (list.length > limit ? list.slice(list.length - limit) : list);
