// The settings slice: the settings in force, their save and the mode switch.
import type { AppSettings, Mode } from "../../bridge";
import { nativeTexts } from "../../generated/nativeRules";
import { saveRefusal } from "../../settings/saveRefusal";
import { errorText } from "../format";
import { rereadRecord, type SliceHost } from "../host";
import { templateParts } from "../nativeText";
import type { Run } from "../pending";

export interface SettingsPart {
  settings: AppSettings | null;
}

export interface SettingsActions {
  saveSettings(settings: AppSettings, quiet?: boolean): Promise<boolean>;
  setMode(mode: Mode): Promise<void>;
}

export const initialSettings: SettingsPart = { settings: null };

/** The refusal that save_settings gives after it wrote the file: the autostart entry did not follow. */
const savedButAutostartRefused = (error: unknown) =>
  templateParts(nativeTexts.autostartAfterSave, errorText(error)) !== null;

export function createSettings(host: SliceHost<SettingsPart>, run: Run) {
  const { commands: c, set, notify } = host;

  const reread = () =>
    rereadRecord(
      () => host.state().settings,
      () => c.getSettings(),
      (settings) => set({ settings }),
    );

  const actions: SettingsActions = {
    saveSettings: async (settings, quiet = false) => {
      const done = await run("settings", async () => {
        try {
          set({ settings: await c.saveSettings(settings) });
        } catch (error) {
          // A save may fail after the file was written; the page then holds what is in force, so that a later
          // save (a mode switch) does not undo it.
          await reread();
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
  };
  return { actions };
}
