// The load cycle: the event subscriptions, the first load of the four records and the log flush timer. A reload
// ends the cycle and starts a new one; replies and events of an ended cycle are dropped.
import type { Bridge, Library, Status, Unsubscribe } from "../bridge";
import { eventHandlers } from "./events";
import { errorText } from "./format";
import { statusChange } from "./slices/connection";
import type { LogsSlice } from "./slices/logs";
import type { StoreHost } from "./state";

const logFlushMs = 200;

interface LoadCycle {
  live: boolean;
  unsubscribes: Unsubscribe[];
  flushTimer: ReturnType<typeof setInterval>;
  /** The records an event or an action brought while the first ones were loading: newer than those replies. */
  fresher: Set<"status" | "library">;
}

export function createLoadCycles(host: StoreHost, bridge: Bridge, logs: Pick<LogsSlice, "queueLine" | "flush">) {
  let current: LoadCycle | null = null;

  function setStatus(status: Status) {
    current?.fresher.add("status");
    host.set(statusChange(status));
  }

  function setLibraryFromEvent(library: Library) {
    current?.fresher.add("library");
    host.set({ library });
  }

  function begin() {
    const cycle: LoadCycle = {
      live: true,
      unsubscribes: [],
      flushTimer: setInterval(logs.flush, logFlushMs),
      fresher: new Set(),
    };
    current = cycle;

    for (const [name, handle] of eventHandlers({
      host,
      queueLog: logs.queueLine,
      setStatus,
      setLibrary: setLibraryFromEvent,
    })) {
      bridge
        .listenEvent(name, (payload) => cycle.live && handle(payload))
        .then(
          (unsubscribe) => {
            if (cycle.live) cycle.unsubscribes.push(unsubscribe);
            else unsubscribe();
          },
          (error) => {
            if (cycle.live) host.notify("error", "Не удалось подписаться на события", errorText(error));
          },
        );
    }

    const c = host.commands;
    Promise.all([c.getStatus(), c.getLibrary(), c.getSettings(), c.getReadiness()]).then(
      ([status, library, settings, readiness]) => {
        if (!cycle.live) return;
        // The replies were made before the events the cycle has heard since: those keep what they brought.
        host.set({
          ...(cycle.fresher.has("status") ? {} : { status }),
          ...(cycle.fresher.has("library") ? {} : { library }),
          settings,
          readiness,
          loaded: true,
        });
      },
      (error) => {
        if (!cycle.live) return;
        host.set({ loadError: errorText(error) });
      },
    );
  }

  function end() {
    const cycle = current;
    if (!cycle) return;
    current = null;
    cycle.live = false;
    for (const unsubscribe of cycle.unsubscribes) unsubscribe();
    clearInterval(cycle.flushTimer);
  }

  return {
    /** Starts the first cycle; nothing when one runs. */
    start() {
      if (!current) begin();
    },
    end,
    reload() {
      end();
      host.set({ loadError: null });
      begin();
    },
    setStatus,
  };
}
