// The six events the store follows: each payload is checked for its shape (a bad one is dropped with a warning)
// and lands in the state.
import type { Library, LogLine, Status } from "../bridge";
import { errorText } from "./format";
import { read } from "./shapes";
import { trafficChange } from "./slices/connection";
import { progressChange } from "./slices/cores";
import type { StoreHost } from "./state";

export interface EventTargets {
  host: StoreHost;
  queueLog(line: LogLine): void;
  setStatus(status: Status): void;
  setLibrary(library: Library): void;
}

export type EventHandler = [name: string, handle: (payload: unknown) => void];

function checked<T>(name: string, parse: (value: unknown) => T, handle: (value: T) => void): EventHandler {
  return [
    name,
    (payload: unknown) => {
      let value: T;
      try {
        value = parse(payload);
      } catch (error) {
        console.warn(`событие ${name} пропущено: ${errorText(error)}`);
        return;
      }
      handle(value);
    },
  ];
}

/** The handlers in the order the store subscribes to them. */
export function eventHandlers({ host, queueLog, setStatus, setLibrary }: EventTargets): EventHandler[] {
  return [
    checked("vpn://log", read.logLine, queueLog),
    checked("vpn://status", read.status, setStatus),
    checked("vpn://traffic", read.trafficSample, (traffic) => host.set(trafficChange(traffic))),
    checked("vpn://library", read.library, setLibrary),
    checked("vpn://download", read.download, (progress) => host.set(progressChange(progress))),
    checked("vpn://notice", read.notice, (notice) =>
      host.notify(
        notice.tone === "error" || notice.tone === "success" ? notice.tone : "info",
        notice.title,
        notice.text || undefined,
      ),
    ),
  ];
}
