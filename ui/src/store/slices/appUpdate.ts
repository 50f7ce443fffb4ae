// The application update as the page follows it: the snapshot of the highest revision (from the start call, a
// check reply or a "vpn://app-update" event), and one own call (check or install) at a time. The frame follows it
// while it is shown; the store keeps the state.
import type { Bridge, UpdateSnapshot } from "../../bridge";
import { errorText } from "../format";
import type { SliceHost } from "../host";
import { read } from "../shapes";

export interface AppUpdateHeld {
  snapshot: UpdateSnapshot | null;
  /** An own call (check or install) is running. */
  calling: boolean;
  /** The failure of the start or of the last own call; cleared when an own call starts. */
  ownError: string | null;
}

export interface AppUpdatePart {
  appUpdate: AppUpdateHeld;
}

export interface AppUpdateActions {
  /** Follows the application update (its event and its current snapshot) until the result is called. */
  followAppUpdate(): () => void;
  /** Each gives true when the call was made and succeeded; one runs at a time. */
  checkAppUpdate(): Promise<boolean>;
  installAppUpdate(): Promise<boolean>;
}

export const noAppUpdate: AppUpdateHeld = { snapshot: null, calling: false, ownError: null };

export const initialAppUpdate: AppUpdatePart = { appUpdate: noAppUpdate };

/** Keeps `next` unless it is older than `held`; an equal revision replaces. */
export const acceptSnapshot = (held: UpdateSnapshot | null, next: UpdateSnapshot) =>
  held && next.revision < held.revision ? held : next;

const busyPhases = new Set(["checking", "downloading", "installing"]);

export const appUpdateBusy = (held: AppUpdateHeld) =>
  held.calling || (held.snapshot !== null && busyPhases.has(held.snapshot.phase));

export const appUpdateError = (held: AppUpdateHeld) => held.ownError ?? held.snapshot?.error ?? null;

interface Following {
  live: boolean;
  unsubscribe: (() => void) | null;
}

export function createAppUpdate(host: SliceHost<AppUpdatePart>, bridge: Bridge) {
  let following: Following | null = null;

  const change = (patch: Partial<AppUpdateHeld>) => host.set((s) => ({ appUpdate: { ...s.appUpdate, ...patch } }));
  const offer = (snapshot: UpdateSnapshot) => {
    if (following) change({ snapshot: acceptSnapshot(host.state().appUpdate.snapshot, snapshot) });
  };

  function stop(own: Following) {
    own.live = false;
    if (following === own) following = null;
    own.unsubscribe?.();
  }

  /** Subscribes to the event, then asks for the current snapshot; the result stops following. */
  function follow(): () => void {
    if (following) stop(following);
    const own: Following = { live: true, unsubscribe: null };
    following = own;
    const listening = bridge.insideShell
      ? bridge
          .listenEvent("vpn://app-update", (payload) => {
            if (!own.live) return;
            try {
              offer(read.snapshot(payload));
            } catch (error) {
              console.warn(`событие vpn://app-update пропущено: ${errorText(error)}`);
            }
          })
          .then((unsubscribe) => {
            if (own.live) own.unsubscribe = unsubscribe;
            else unsubscribe();
          })
      : Promise.resolve();
    listening
      .then(() => host.commands.getAppUpdate())
      .then(
        (snapshot) => own.live && offer(snapshot),
        (error) => own.live && change({ ownError: errorText(error) }),
      );
    return () => stop(own);
  }

  async function ownCall(call: () => Promise<unknown>) {
    if (appUpdateBusy(host.state().appUpdate)) return false;
    change({ calling: true, ownError: null });
    try {
      await call();
      return true;
    } catch (error) {
      change({ ownError: errorText(error) });
      return false;
    } finally {
      change({ calling: false });
    }
  }

  const actions: AppUpdateActions = {
    followAppUpdate: follow,
    checkAppUpdate: () => ownCall(async () => offer(await host.commands.checkAppUpdate())),
    installAppUpdate: () => ownCall(() => host.commands.installAppUpdate()),
  };
  return { actions, dispose: () => following && stop(following) };
}
