// The frame's view of the application update: the store holds the snapshot and runs the calls; the frame follows
// the update while it is shown and hands this to the banner, the Settings tile and the dialog.
import { useEffect } from "react";
import type { UpdateSnapshot } from "../bridge";
import { appUpdateBusy, appUpdateError, useStore } from "../store";

export interface AppUpdateState {
  snapshot: UpdateSnapshot | null;
  busy: boolean;
  error: string | null;
  check(): Promise<boolean>;
  install(): Promise<boolean>;
}

export function useAppUpdateState(): AppUpdateState {
  const { held, follow, check, install } = useStore((s) => ({
    held: s.appUpdate,
    follow: s.followAppUpdate,
    check: s.checkAppUpdate,
    install: s.installAppUpdate,
  }));
  useEffect(() => follow(), [follow]);
  return { snapshot: held.snapshot, busy: appUpdateBusy(held), error: appUpdateError(held), check, install };
}
