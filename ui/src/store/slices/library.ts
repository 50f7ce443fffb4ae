// The library slice: the servers and subscriptions, the selection and the latencies measured.
import type { Library, PingResult } from "../../bridge";
import { errorText, pluralRu } from "../format";
import { rereadRecord, type SliceHost } from "../host";
import type { Run } from "../pending";

export interface LibraryPart {
  library: Library;
  pings: Readonly<Record<string, PingResult>>;
  pinging: boolean;
}

export interface LibraryActions {
  ping(ids?: string[]): Promise<void>;
  select(id: string): Promise<void>;
  selectAuto(): Promise<void>;
  importText(text: string): Promise<boolean>;
  updateSubscription(id: string): Promise<void>;
  updateAllSubscriptions(): Promise<void>;
  removeProfile(id: string): Promise<void>;
  removeSubscription(id: string): Promise<void>;
}

export const emptyLibrary: Library = { profiles: [], subscriptions: [], selectedId: null, autoSelect: false };

export const initialLibrary: LibraryPart = { library: emptyLibrary, pings: {}, pinging: false };

const countServers = (n: number) => `${n} ${pluralRu(n, "сервер", "сервера", "серверов")}`;

export function createLibrary(host: SliceHost<LibraryPart>, run: Run) {
  const { commands: c, set, notify } = host;
  let pingSequence = 0;
  let pingsRunning = 0;

  const actions: LibraryActions = {
    ping: async (ids = []) => {
      const sequence = ++pingSequence;
      pingsRunning += 1;
      set({ pinging: true });
      try {
        const results = await c.ping(ids);
        if (sequence !== pingSequence) return;
        set((s) => {
          const pings = { ...s.pings };
          for (const result of results) pings[result.id] = result;
          return { pings };
        });
      } catch (error) {
        notify("error", "Не удалось измерить задержку", errorText(error));
      } finally {
        pingsRunning -= 1;
        set({ pinging: pingsRunning > 0 });
      }
    },
    select: async (id) => {
      await run("select", async () => set({ library: await c.select(id) }));
    },
    selectAuto: async () => {
      await run("select", async () => set({ library: await c.selectAuto() }));
    },
    importText: async (text) => {
      const done = await run("import", async () => {
        const result = await c.importText(text);
        set({ library: result.library });
        if (result.subscriptionName !== null) {
          notify("success", `Подписка «${result.subscriptionName}»`, `Загружено: ${countServers(result.added)}`);
        } else {
          const duplicates = result.duplicates > 0 ? `, уже были в списке: ${result.duplicates}` : "";
          notify("success", "Серверы добавлены", `Добавлено: ${countServers(result.added)}${duplicates}`);
        }
        void actions.ping();
        return true;
      });
      return done ?? false;
    },
    updateSubscription: async (id) => {
      await run(`sub:${id}`, async () => {
        set({ library: await c.updateSubscription(id) });
        notify("success", "Подписка обновлена");
        void actions.ping();
      });
    },
    updateAllSubscriptions: async () => {
      await run("updateAll", async () => {
        const result = await c.updateAllSubscriptions();
        set({ library: result.library });
        if (result.failed > 0) {
          notify("error", "Не все подписки обновились", `Успешно: ${result.updated}, с ошибкой: ${result.failed}`);
        } else {
          notify("success", "Подписки обновлены");
        }
        void actions.ping();
      });
    },
    removeProfile: async (id) => {
      await run("remove", async () => set({ library: await c.removeProfile(id) }));
    },
    removeSubscription: async (id) => {
      await run("remove", async () => {
        set({ library: await c.removeSubscription(id) });
        notify("info", "Подписка удалена");
      });
    },
  };

  return {
    actions,
    /** After a failed call that may have changed the library natively: the library in force. */
    reread: () =>
      rereadRecord(
        () => host.state().library,
        () => c.getLibrary(),
        (library) => set({ library }),
      ),
    /** The page's library shows `id` chosen by hand, before the next library arrives. */
    chosen: (id: string) => set((s) => ({ library: { ...s.library, selectedId: id, autoSelect: false } })),
  };
}

export type LibrarySlice = ReturnType<typeof createLibrary>;
