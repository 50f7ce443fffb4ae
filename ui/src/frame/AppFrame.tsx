import { useEffect, useState } from "react";
import { useBridge, useStore } from "../store";
import { AppUpdateBanner } from "../update/AppUpdateBanner";
import { AppUpdateDialog } from "../update/AppUpdateDialog";
import { useAppUpdateState } from "../update/useAppUpdateState";
import { LogsView } from "../views/logs/LogsView";
import { SettingsView } from "../views/settings/SettingsView";
import { LoadScreen } from "./LoadScreen";
import { PlaceholderView } from "./PlaceholderView";
import { RenderGuard } from "./RenderGuard";
import { hasLogsTab, Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";

export function AppFrame() {
  const store = useStore();
  const logsTab = hasLogsTab(store);
  const { view, setView } = store;
  const updates = useAppUpdateState(useBridge());
  const [updateOpen, setUpdateOpen] = useState(false);
  const openUpdate = () => setUpdateOpen(true);
  const shown = view === "logs" && !logsTab ? "home" : view;

  useEffect(() => {
    if (view === "logs" && !logsTab) setView("home");
  }, [view, logsTab, setView]);

  return (
    <div className="app">
      <Sidebar store={store} />
      <main className="workspace">
        <header className="workspace__bar">
          <span>Личное пространство</span>
          <span className="workspace__tag">
            <span className="workspace__tag-dot" aria-hidden="true" />
            VPN-клиент для Windows
          </span>
        </header>
        <div className="workspace__view">
          <AppUpdateBanner updates={updates} onOpen={openUpdate} />
          <RenderGuard onRetry={store.reload}>
            {store.loaded ? (
              shown === "settings" ? (
                <SettingsView updates={updates} onOpenUpdate={openUpdate} />
              ) : shown === "logs" ? (
                <LogsView />
              ) : (
                <PlaceholderView view={shown} />
              )
            ) : (
              <LoadScreen error={store.loadError} onRetry={store.reload} />
            )}
          </RenderGuard>
        </div>
      </main>
      <AppUpdateDialog open={updateOpen} updates={updates} onClose={() => setUpdateOpen(false)} />
      <ToastStack toasts={store.toasts} onDismiss={store.dismissToast} />
    </div>
  );
}
