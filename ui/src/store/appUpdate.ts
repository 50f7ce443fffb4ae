// The application update's own subscription, used by the update interface: it listens first, then asks for the
// current snapshot, and keeps the snapshot of the highest revision (a later one of equal revision wins).
import type { Bridge, UpdateSnapshot } from "../bridge";
import { commands } from "./commands";
import { errorText } from "./format";
import { read } from "./shapes";

export function watchAppUpdate(
  bridge: Bridge,
  onSnapshot: (snapshot: UpdateSnapshot) => void,
  onError: (text: string) => void,
): () => void {
  let live = true;
  let held: UpdateSnapshot | null = null;
  let unsubscribe: (() => void) | null = null;
  const offer = (snapshot: UpdateSnapshot) => {
    if (!live || (held && snapshot.revision < held.revision)) return;
    held = snapshot;
    onSnapshot(snapshot);
  };
  const fail = (error: unknown) => live && onError(errorText(error));

  const listening = bridge.insideShell
    ? bridge
        .listenEvent("vpn://app-update", (payload) => {
          try {
            offer(read.snapshot(payload));
          } catch (error) {
            console.warn(`событие vpn://app-update пропущено: ${errorText(error)}`);
          }
        })
        .then((stop) => {
          if (live) unsubscribe = stop;
          else stop();
        })
    : Promise.resolve();
  listening.then(() => commands(bridge).getAppUpdate()).then(offer, fail);

  return () => {
    live = false;
    unsubscribe?.();
  };
}
