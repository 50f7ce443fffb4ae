// The connection slice: the connection's status, its traffic figures and their history, and the calls that
// connect, disconnect and check the connection again.
import type { Status, TrafficPoint, TrafficSample } from "../../bridge";
import { keepLast, type SliceHost } from "../host";
import type { Run } from "../pending";
import type { LibrarySlice } from "./library";

export interface ConnectionPart {
  status: Status | null;
  traffic: TrafficSample | null;
  history: TrafficPoint[];
}

export interface ConnectionActions {
  connect(id?: string): Promise<void>;
  disconnect(): Promise<void>;
  recheck(): Promise<void>;
}

export const initialConnection: ConnectionPart = { status: null, traffic: null, history: [] };

const maxHistory = 60;

/** A status replaces the held one; a status other than connected ends the traffic figures. */
export const statusChange = (status: Status): Partial<ConnectionPart> =>
  status.state.state === "connected" ? { status } : { status, traffic: null, history: [] };

/** A traffic sample is the figures shown and one more point of the history. */
export const trafficChange =
  (traffic: TrafficSample) =>
  (state: ConnectionPart): Partial<ConnectionPart> => ({
    traffic,
    history: keepLast([...state.history, { up: traffic.uploadSpeed, down: traffic.downloadSpeed }], maxHistory),
  });

export interface ConnectionNeeds {
  run: Run;
  /** Takes a status a reply brought (the load cycle counts it newer than the first load's). */
  setStatus(status: Status): void;
  library: Pick<LibrarySlice, "reread" | "chosen">;
}

export function createConnection(host: SliceHost<ConnectionPart>, { run, setStatus, library }: ConnectionNeeds) {
  const c = host.commands;
  const actions: ConnectionActions = {
    connect: async (id) => {
      await run("connect", async () => {
        try {
          setStatus(await c.connect(id ?? null));
        } catch (error) {
          // The native side selects the server before it connects: the selection stays when the attempt fails.
          if (id !== undefined) await library.reread();
          throw error;
        }
        if (id !== undefined) library.chosen(id);
      });
    },
    disconnect: async () => {
      await run("connect", async () => setStatus(await c.disconnect()));
    },
    recheck: async () => {
      await run("recheck", () => c.recheck());
    },
  };
  return { actions };
}
