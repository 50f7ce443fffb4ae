// The toasts: at most four at a time, each closing by itself after its tone's lifetime.
import type { Tone } from "../bridge";

/** A warning: the operation took effect, though not whole. */
export type ToastTone = Tone | "warning";

export interface Toast {
  id: number;
  tone: ToastTone;
  title: string;
  text?: string;
}

export interface ToastsPart {
  toasts: Toast[];
}

export const initialToasts: ToastsPart = { toasts: [] };

const maxToasts = 4;
const toastLifetimeMs = (tone: ToastTone) => (tone === "error" || tone === "warning" ? 8000 : 4500);

type ToastsChange = Partial<ToastsPart> | ((state: ToastsPart) => Partial<ToastsPart>);

export function createToasts(state: () => ToastsPart, set: (change: ToastsChange) => void) {
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let counter = 0;

  function stopTimer(id: number) {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
  }

  function dismiss(id: number) {
    stopTimer(id);
    if (state().toasts.some((t) => t.id === id)) set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  }

  function notify(tone: ToastTone, title: string, text?: string) {
    const id = ++counter;
    const toast: Toast = text === undefined ? { id, tone, title } : { id, tone, title, text };
    set((s) => {
      const kept = s.toasts.slice(-(maxToasts - 1));
      for (const dropped of s.toasts.slice(0, s.toasts.length - kept.length)) stopTimer(dropped.id);
      return { toasts: [...kept, toast] };
    });
    timers.set(
      id,
      setTimeout(() => dismiss(id), toastLifetimeMs(tone)),
    );
  }

  /** Every timer stops; the toasts shown stay as they are. */
  function dispose() {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  }

  return { notify, dismiss, dispose };
}

export type Toasts = ReturnType<typeof createToasts>;
