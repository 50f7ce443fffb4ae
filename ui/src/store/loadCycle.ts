// The load cycle: the event subscriptions, the first load of the four records and the log flush timer. A reload
// ends the cycle and starts a new one; replies and events of an ended cycle are dropped.
import type { Bridge, Library, LogLine, Status, Unsubscribe } from "../bridge";
import { eventHandlers } from "./events";
import { errorText } from "./format";
import { keepLast, type StoreHost } from "./state";

const maxLogLines = 1000;
const logFlushMs = 200;

interface LoadCycle {
  live: boolean;
  unsubscribes: Unsubscribe[];
  flushTimer: ReturnType<typeof setInterval>;
  /** The records an event or an action brought while the first ones were loading: newer than those replies. */
  fresher: Set<"status" | "library">;
}

export function createLoadCycles(host: StoreHost, bridge: Bridge) {
  let current: LoadCycle | null = null;
  let logQueue: LogLine[] = [];

  function setStatus(status: Status) {
    current?.fresher.add("status");
    host.set(status.state.state === "connected" ? { status } : { status, traffic: null, history: [] });
  }

  function setLibraryFromEvent(library: Library) {
    current?.fresher.add("library");
    host.set({ library });
  }

  function queueLog(line: LogLine) {
    logQueue.push(line);
    if (logQueue.length > maxLogLines) logQueue = logQueue.slice(-maxLogLines);
  }

  function flushLogs() {
    if (logQueue.length === 0) return;
    const batch = logQueue;
    logQueue = [];
    host.set((s) => ({ logs: keepLast([...s.logs, ...batch], maxLogLines) }));
  }

  function clearLogs() {
    logQueue = [];
    host.set({ logs: [] });
  }

  function begin() {
    const cycle: LoadCycle = {
      live: true,
      unsubscribes: [],
      flushTimer: setInterval(flushLogs, logFlushMs),
      fresher: new Set(),
    };
    current = cycle;

    for (const [name, handle] of eventHandlers({ host, queueLog, setStatus, setLibrary: setLibraryFromEvent })) {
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
    clearLogs,
  };
}

export type LoadCycles = ReturnType<typeof createLoadCycles>;
