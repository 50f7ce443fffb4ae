// One wrapper per native command: the arguments exactly as the command reads them and the reply checked for the
// shape the page relies on.
import { openAddress, type AppSettings, type Bridge, type CoreKind, type UpdateSnapshot } from "../bridge";
import { appVersion } from "../product";
import { read, ShapeError, unexpectedReply } from "./shapes";

export const defaultUpdateSnapshot: UpdateSnapshot = {
  revision: 0,
  enabled: false,
  phase: "idle",
  currentVersion: appVersion,
  version: null,
  notes: null,
  downloaded: 0,
  total: null,
  checkedAt: null,
  error: null,
};

export const updatesOnlyInApp = "Обновления доступны только в приложении Windows";

export function commands(bridge: Bridge) {
  async function call<T>(name: string, args: Record<string, unknown>, parse: (value: unknown) => T): Promise<T> {
    const reply = await bridge.callCommand(name, args);
    try {
      return parse(reply);
    } catch (error) {
      if (error instanceof ShapeError) throw new Error(unexpectedReply(name, error));
      throw error;
    }
  }
  const none = () => undefined;

  return {
    getStatus: () => call("get_status", {}, read.status),
    getReadiness: () => call("get_readiness", {}, read.readiness),
    connect: (id: string | null) => call("connect", { id }, read.status),
    disconnect: () => call("disconnect", {}, read.status),
    recheck: () => call("recheck_connection", {}, none),
    getLibrary: () => call("get_library", {}, read.library),
    select: (id: string) => call("select_profile", { id }, read.library),
    selectAuto: () => call("select_auto", {}, read.library),
    importText: (text: string) => call("import_text", { text }, read.importResult),
    updateSubscription: (id: string) => call("update_subscription", { id }, read.library),
    updateAllSubscriptions: () => call("update_all_subscriptions", {}, read.updateAll),
    removeProfile: (id: string) => call("remove_profile", { id }, read.library),
    removeSubscription: (id: string) => call("remove_subscription", { id }, read.library),
    ping: (ids: string[]) => call("ping_profiles", { ids }, read.pings),
    getSettings: () => call("get_settings", {}, read.settings),
    saveSettings: (settings: AppSettings) => call("save_settings", { settings }, read.settings),
    previewConfig: () => call("preview_config", { id: null }, read.preview),
    installCore: (kind: CoreKind) => call("install_core", { kind }, read.coreInfo),
    openBinDir: () => call("open_bin_dir", {}, none),
    restartAsAdmin: () => call("restart_as_admin", {}, none),
    openUrl: (url: string) => openAddress(url),
    getAppUpdate: () =>
      bridge.insideShell ? call("get_app_update", {}, read.snapshot) : Promise.resolve({ ...defaultUpdateSnapshot }),
    checkAppUpdate: () =>
      bridge.insideShell ? call("check_app_update", {}, read.snapshot) : Promise.resolve({ ...defaultUpdateSnapshot }),
    installAppUpdate: () =>
      bridge.insideShell ? call("install_app_update", {}, none) : Promise.reject(updatesOnlyInApp),
  };
}

export type Commands = ReturnType<typeof commands>;
