// The page's one store: the only holder of the page's state and the only code that calls commands or listens to
// events. It puts together the slices (slices/: the page, the library, the connection, the settings, the cores,
// the logs and the application update, each with its part of the state and its actions), the toasts (toasts.ts),
// the pending-operation wrapper (pending.ts) and the load cycle with its events (loadCycle.ts, events.ts). React
// reads it through useSyncExternalStore.
import type { Bridge, Library } from "../bridge";
import { commands as makeCommands } from "./commands";
import { createLoadCycles } from "./loadCycle";
import { createPending } from "./pending";
import { createAppUpdate } from "./slices/appUpdate";
import { createConnection } from "./slices/connection";
import { createCores } from "./slices/cores";
import { createLibrary } from "./slices/library";
import { createLogs } from "./slices/logs";
import { createPage } from "./slices/page";
import { createSettings } from "./slices/settings";
import { initialState, type Store, type StoreActions, type StoreHost, type StoreState } from "./state";
import type { StateChange } from "./host";
import { createToasts } from "./toasts";

export { type Store, type StoreActions, type StoreState } from "./state";
export { emptyLibrary } from "./slices/library";
export type { View } from "./slices/page";
export type { Toast } from "./toasts";
export type { PendingKey } from "./pending";

/** The store behind `useStore`: React subscribes to it; the provider starts it and disposes of it. */
export interface PageStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): Store;
  /** Subscribes to the events and runs the initial load. */
  start(): void;
  /** The store goes away: subscriptions, the log timer and every toast timer stop. */
  dispose(): void;
}

type Derived = Pick<Store, "selectedProfile" | "subscriptionOf">;

function derive(library: Library): Derived {
  const selectedProfile = library.autoSelect
    ? null
    : (library.profiles.find((p) => p.id === library.selectedId) ?? null);
  const byId = new Map(library.subscriptions.map((s) => [s.id, s]));
  return {
    selectedProfile,
    subscriptionOf: (profile) => (profile?.subscriptionId ? (byId.get(profile.subscriptionId) ?? null) : null),
  };
}

export function createPageStore(bridge: Bridge): PageStore {
  let state: StoreState = initialState;
  const listeners = new Set<() => void>();
  let derivedFor: Library | null = null;
  let derived: Derived = derive(state.library);
  let firstPingDone = false;

  function set(change: StateChange<StoreState>) {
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
    if (derivedFor !== state.library) {
      derivedFor = state.library;
      derived = derive(state.library);
    }
    return { ...state, ...derived, ...actions };
  }

  /** The first automatic ping: once, when a loaded library first holds a server. */
  function maybeFirstPing() {
    if (firstPingDone || !state.loaded || state.library.profiles.length === 0) return;
    firstPingDone = true;
    void actions.ping();
  }

  const toasts = createToasts(() => state, set);
  const host: StoreHost = { commands: makeCommands(bridge), state: () => state, set, publish, notify: toasts.notify };
  const pending = createPending(host);
  const { run } = pending;
  const logs = createLogs(host);
  const cycles = createLoadCycles(host, bridge, logs);
  const library = createLibrary(host, run);
  const connection = createConnection(host, { run, setStatus: cycles.setStatus, library });
  const settings = createSettings(host, run);
  const cores = createCores(host, run);
  const appUpdate = createAppUpdate(host, bridge);
  const page = createPage(host, { pending, toasts, reload: cycles.reload });
  const actions: StoreActions = {
    ...page.actions,
    ...library.actions,
    ...connection.actions,
    ...settings.actions,
    ...cores.actions,
    ...logs.actions,
    ...appUpdate.actions,
  };
  let snapshot: Store = buildSnapshot();

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    start: cycles.start,
    dispose() {
      cycles.end();
      appUpdate.dispose();
      toasts.dispose();
    },
  };
}
