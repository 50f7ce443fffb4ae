// The logs slice: the lines of the log shown, taken in from a queue in batches (the load cycle's timer flushes
// it), each bounded to 1000 lines.
import type { LogLine } from "../../bridge";
import { keepLast, type SliceHost } from "../host";

export interface LogsPart {
  logs: LogLine[];
}

export interface LogsActions {
  clearLogs(): void;
}

export const initialLogs: LogsPart = { logs: [] };

const maxLogLines = 1000;

export function createLogs(host: SliceHost<LogsPart>) {
  let queue: LogLine[] = [];

  function queueLine(line: LogLine) {
    queue.push(line);
    if (queue.length > maxLogLines) queue = queue.slice(-maxLogLines);
  }

  /** The lines queued since the last flush join the list, in one change; nothing when none came. */
  function flush() {
    if (queue.length === 0) return;
    const batch = queue;
    queue = [];
    host.set((s) => ({ logs: keepLast([...s.logs, ...batch], maxLogLines) }));
  }

  const actions: LogsActions = {
    clearLogs() {
      queue = [];
      host.set({ logs: [] });
    },
  };
  return { actions, queueLine, flush };
}

export type LogsSlice = ReturnType<typeof createLogs>;
