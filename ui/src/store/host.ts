// What a slice of the store is handed: its part of the one state (read and changed through `state` and `set`),
// the command wrappers and the toasts. A slice names the parts it reads in `S`; the store hands each slice the
// same host over the whole state.
import type { Commands } from "./commands";
import type { ToastTone } from "./toasts";

export type StateChange<S> = Partial<S> | ((state: S) => Partial<S>);

export interface SliceHost<S> {
  readonly commands: Commands;
  state(): S;
  set(change: StateChange<S>): void;
  /** Tells the readers that something outside the state changed (a pending key). */
  publish(): void;
  notify(tone: ToastTone, title: string, text?: string): void;
}

export const keepLast = <T>(list: T[], limit: number) => (list.length > limit ? list.slice(list.length - limit) : list);

/**
 * After a failed call that may have changed it natively: the record in force, read again. A record read again that
 * has not changed keeps the page's own copy, so that views holding unsaved edits against it (the Settings form)
 * keep them. A failure to read is not told: the call's own failure is what the user is told.
 */
export async function rereadRecord<T>(held: () => T, read: () => Promise<T>, keep: (record: T) => void) {
  try {
    const record = await read();
    if (JSON.stringify(held()) !== JSON.stringify(record)) keep(record);
  } catch {
    // The call's own failure is what the user is told.
  }
}
