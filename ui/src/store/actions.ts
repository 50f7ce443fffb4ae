// One action per user operation. Each sends its command through the pending-operation wrapper and puts the reply
// into the state.
import type { CoreKind } from "../bridge";
import { writeClipboard } from "../bridge/clipboard";
import { saveRefusal } from "../settings/saveRefusal";
import type { AppUpdate } from "./appUpdate";
import { nativeTexts } from "../generated/nativeRules";
import { errorText, pluralRu } from "./format";
import type { LoadCycles } from "./loadCycle";
import { templateParts } from "./nativeText";
import type { Pending } from "./pending";
import type { StoreActions, StoreHost } from "./state";

const coreNames: Record<CoreKind, string> = { xray: "Xray", "sing-box": "sing-box" };
const countServers = (n: number) => `${n} ${pluralRu(n, "сервер", "сервера", "серверов")}`;

/** The refusal that save_settings gives after it wrote the file: the autostart entry did not follow. */
const savedButAutostartRefused = (error: unknown) =>
  templateParts(nativeTexts.autostartAfterSave, errorText(error)) !== null;

export interface ActionParts {
  host: StoreHost;
  pending: Pending;
  cycles: LoadCycles;
  appUpdate: AppUpdate;
  dismiss(id: number): void;
}

export function createActions({ host, pending, cycles, appUpdate, dismiss }: ActionParts): StoreActions {
  const { commands: c, set, notify } = host;
  const { run } = pending;
  let pingSequence = 0;
  let pingsRunning = 0;

  /** After a failed call that may have changed them natively: the records in force, read again. */
  // A record read again that has not changed keeps the page's own copy, so that views holding unsaved edits
  // against it (the Settings form) keep them.
  async function rereadAfterFailure(what: "settings" | "library") {
    const unchanged = (held: unknown, read: unknown) => JSON.stringify(held) === JSON.stringify(read);
    try {
      if (what === "settings") {
        const settings = await c.getSettings();
        if (!unchanged(host.state().settings, settings)) set({ settings });
      } else {
        const library = await c.getLibrary();
        if (!unchanged(host.state().library, library)) set({ library });
      }
    } catch {
      // The call's own failure is what the user is told.
    }
  }

  function refreshReadiness() {
    c.getReadiness().then(
      (readiness) => set({ readiness }),
      () => {},
    );
  }

  const actions: StoreActions = {
    setView: (view) => set({ view }),
    reload: () => cycles.reload(),
    isPending: pending.isPending,
    notify: (tone, title, text) => notify(tone, title, text),
    dismissToast: (id) => dismiss(id),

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
    connect: async (id) => {
      await run("connect", async () => {
        try {
          cycles.setStatus(await c.connect(id ?? null));
        } catch (error) {
          // The native side selects the server before it connects: the selection stays when the attempt fails.
          if (id !== undefined) await rereadAfterFailure("library");
          throw error;
        }
        if (id !== undefined) set((s) => ({ library: { ...s.library, selectedId: id, autoSelect: false } }));
      });
    },
    disconnect: async () => {
      await run("connect", async () => cycles.setStatus(await c.disconnect()));
    },
    recheck: async () => {
      await run("recheck", () => c.recheck());
    },
    saveSettings: async (settings, quiet = false) => {
      const done = await run("settings", async () => {
        try {
          set({ settings: await c.saveSettings(settings) });
        } catch (error) {
          // A save may fail after the file was written; the page then holds what is in force, so that a later
          // save (a mode switch) does not undo it.
          await rereadAfterFailure("settings");
          if (savedButAutostartRefused(error)) {
            notify("warning", "Автозапуск не изменился", errorText(error));
            return true;
          }
          // A refusal over a number field names that field; any other keeps the ordinary error toast.
          const refusal = saveRefusal(settings, errorText(error));
          if (!refusal) throw error;
          notify("error", refusal.title, refusal.text);
          return false;
        }
        if (!quiet) notify("success", "Настройки сохранены", "Применятся при следующем подключении");
        return true;
      });
      return done ?? false;
    },
    setMode: async (mode) => {
      const settings = host.state().settings;
      if (!settings || settings.mode === mode) return;
      await actions.saveSettings({ ...settings, mode }, true);
    },
    installCore: async (kind) => {
      await run(`install:${kind}`, async () => {
        try {
          const info = await c.installCore(kind);
          const title = [coreNames[kind], info.version, "установлен"].filter(Boolean).join(" ");
          notify("success", title, "Контрольная сумма совпала");
        } finally {
          set((s) => {
            const installs = { ...s.installs };
            delete installs[kind];
            return { installs };
          });
          refreshReadiness();
        }
      });
    },
    restartAsAdmin: async () => {
      await run("restart", async () => {
        await c.restartAsAdmin();
        refreshReadiness();
      });
    },
    openBinDir: async () => {
      await run("openBin", () => c.openBinDir());
    },
    openExternal: async (url) => {
      await run("open", () => c.openUrl(url));
    },
    previewConfig: () => run("preview", () => c.previewConfig()),
    copy: async (text, title = "Скопировано") => {
      try {
        await writeClipboard(text);
        notify("success", title);
      } catch {
        notify("error", "Не удалось скопировать", "Буфер обмена недоступен");
      }
    },
    clearLogs: () => cycles.clearLogs(),
    followAppUpdate: () => appUpdate.follow(),
    checkAppUpdate: () => appUpdate.check(),
    installAppUpdate: () => appUpdate.install(),
  };
  return actions;
}
