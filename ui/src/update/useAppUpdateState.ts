// The page's one application-update state: it follows the native snapshot (the highest revision wins) and runs the
// check and the installation, one own call at a time.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge, UpdateSnapshot } from "../bridge";
import { commands } from "../store/commands";
import { errorText } from "../store/format";
import { watchAppUpdate } from "../store";

export interface AppUpdateState {
  snapshot: UpdateSnapshot | null;
  busy: boolean;
  error: string | null;
  check(): Promise<boolean>;
  install(): Promise<boolean>;
}

const busyPhases = new Set(["checking", "downloading", "installing"]);

/** Keeps `next` unless it is older than `held`; an equal revision replaces. */
export const acceptSnapshot = (held: UpdateSnapshot | null, next: UpdateSnapshot) =>
  held && next.revision < held.revision ? held : next;

export function useAppUpdateState(bridge: Bridge): AppUpdateState {
  const [snapshot, setSnapshot] = useState<UpdateSnapshot | null>(null);
  const [ownError, setOwnError] = useState<string | null>(null);
  const [calling, setCalling] = useState(false);
  const guard = useRef(false);
  const live = useRef(true);
  const busyRef = useRef(false);
  const c = useMemo(() => commands(bridge), [bridge]);

  const offer = useCallback((next: UpdateSnapshot) => {
    if (live.current) setSnapshot((held) => acceptSnapshot(held, next));
  }, []);

  useEffect(() => {
    live.current = true;
    const stop = watchAppUpdate(bridge, offer, (text) => live.current && setOwnError(text));
    return () => {
      live.current = false;
      stop();
    };
  }, [bridge, offer]);

  const busy = calling || (snapshot !== null && busyPhases.has(snapshot.phase));
  busyRef.current = busy;

  const guarded = useCallback(async (call: () => Promise<unknown>) => {
    if (guard.current || busyRef.current) return false;
    guard.current = true;
    setCalling(true);
    setOwnError(null);
    try {
      await call();
      return true;
    } catch (error) {
      if (live.current) setOwnError(errorText(error));
      return false;
    } finally {
      guard.current = false;
      if (live.current) setCalling(false);
    }
  }, []);

  const check = useCallback(() => guarded(async () => offer(await c.checkAppUpdate())), [guarded, offer, c]);
  const install = useCallback(() => guarded(() => c.installAppUpdate()), [guarded, c]);

  return { snapshot, busy, error: ownError ?? snapshot?.error ?? null, check, install };
}
