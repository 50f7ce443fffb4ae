// The page's one store: the only holder of the page's state and the only code that calls commands or listens to
// events. Its parts: the load cycle and its events (loadCycle.ts, events.ts), the toasts (toasts.ts), the
// pending-operation wrapper (pending.ts), the application update (appUpdate.ts) and the actions (actions.ts). React reads it through useSyncExternalStore.
import type { Bridge, Library } from "../bridge";
import { createActions } from "./actions";
import { createAppUpdate } from "./appUpdate";
import { commands as makeCommands } from "./commands";
import { createLoadCycles } from "./loadCycle";
import { createPending } from "./pending";
import { initialState, type StateChange, type Store, type StoreHost, type StoreState } from "./state";
import { createToasts } from "./toasts";

export { emptyLibrary, type Store, type StoreActions, type StoreState, type Toast, type View } from "./state";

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

  function set(change: StateChange) {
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
  const cycles = createLoadCycles(host, bridge);
  const appUpdate = createAppUpdate(host, bridge);
  const actions = createActions({ host, pending, cycles, appUpdate, dismiss: toasts.dismiss });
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
    run: pending.run,
  };
}
