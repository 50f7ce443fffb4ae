// The page slice: which view is shown, the first load's outcome, the toasts and the pending operations as the
// views read them, and the calls that leave the page: the clipboard and the browser.
import { writeClipboard } from "../../bridge/clipboard";
import type { SliceHost } from "../host";
import type { PendingKey, Pending } from "../pending";
import type { Toasts, ToastTone } from "../toasts";

export type View = "home" | "locations" | "logs" | "settings";

export interface PagePart {
  view: View;
  loaded: boolean;
  loadError: string | null;
}

export interface PageActions {
  setView(view: View): void;
  reload(): void;
  isPending(key: PendingKey): boolean;
  notify(tone: ToastTone, title: string, text?: string): void;
  dismissToast(id: number): void;
  openExternal(url: string): Promise<void>;
  copy(text: string, title?: string): Promise<void>;
}

export const initialPage: PagePart = { view: "home", loaded: false, loadError: null };

export interface PageNeeds {
  pending: Pending;
  toasts: Pick<Toasts, "dismiss">;
  reload(): void;
}

export function createPage(host: SliceHost<PagePart>, { pending, toasts, reload }: PageNeeds) {
  const { set, notify } = host;
  const actions: PageActions = {
    setView: (view) => set({ view }),
    reload,
    isPending: pending.isPending,
    notify: (tone, title, text) => notify(tone, title, text),
    dismissToast: (id) => toasts.dismiss(id),
    openExternal: async (url) => {
      await pending.run("open", () => host.commands.openUrl(url));
    },
    copy: async (text, title = "Скопировано") => {
      try {
        await writeClipboard(text);
        notify("success", title);
      } catch {
        notify("error", "Не удалось скопировать", "Буфер обмена недоступен");
      }
    },
  };
  return { actions };
}
