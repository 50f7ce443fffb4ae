import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ImportDialog } from "../dialogs/ImportDialog";
import { HomeView } from "../home/HomeView";
import { LocationsView } from "../locations/LocationsView";
import { LogsView } from "../logs/LogsView";
import { SettingsView } from "../settings/SettingsView";
import { useStore, type View } from "../store";
import { AppUpdateBanner } from "../update/AppUpdateBanner";
import { AppUpdateDialog } from "../update/AppUpdateDialog";
import { useAppUpdateState, type AppUpdateState } from "../update/useAppUpdateState";
import { LoadScreen } from "./LoadScreen";
import { RenderGuard } from "./RenderGuard";
import { hasLogsTab, Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";

export function AppFrame() {
  const store = useStore((s) => ({
    view: s.view,
    setView: s.setView,
    logsTab: hasLogsTab(s),
    loaded: s.loaded,
    loadError: s.loadError,
    reload: s.reload,
    toasts: s.toasts,
    dismissToast: s.dismissToast,
  }));
  const { view, setView, logsTab } = store;
  const [importOpen, setImportOpen] = useState(false);
  const openImport = () => setImportOpen(true);
  const updates = useAppUpdateState();
  const [updateOpen, setUpdateOpen] = useState(false);
  const openUpdate = () => setUpdateOpen(true);

  useEffect(() => {
    if (view === "logs" && !logsTab) setView("home");
  }, [view, logsTab, setView]);

  // Every view opens at its top, whatever the view before it was scrolled to; none keeps a position of its own.
  const viewArea = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (viewArea.current) viewArea.current.scrollTop = 0;
  }, [view]);

  return (
    <div className="app">
      <Sidebar />
      <main className="workspace">
        <header className="workspace__bar">
          <span>Личное пространство</span>
          <span className="workspace__tag">
            <span className="workspace__tag-dot" aria-hidden="true" />
            VPN-клиент для Windows
          </span>
        </header>
        <div ref={viewArea} className="workspace__view">
          <AppUpdateBanner updates={updates} onOpen={openUpdate} />
          <RenderGuard onRetry={store.reload}>
            {store.loaded ? (
              <CurrentView
                view={view === "logs" && !logsTab ? "home" : view}
                onAdd={openImport}
                updates={updates}
                onOpenUpdate={openUpdate}
              />
            ) : (
              <LoadScreen error={store.loadError} onRetry={store.reload} />
            )}
          </RenderGuard>
        </div>
      </main>
      <ImportDialog open={importOpen} onClose={() => setImportOpen(false)} />
      <AppUpdateDialog open={updateOpen} updates={updates} onClose={() => setUpdateOpen(false)} />
      <ToastStack toasts={store.toasts} onDismiss={store.dismissToast} />
    </div>
  );
}

interface ViewProps {
  view: View;
  onAdd: () => void;
  updates: AppUpdateState;
  onOpenUpdate: () => void;
}

function CurrentView({ view, onAdd, updates, onOpenUpdate }: ViewProps) {
  switch (view) {
    case "home":
      return <HomeView onAdd={onAdd} />;
    case "locations":
      return <LocationsView onAdd={onAdd} />;
    case "logs":
      return <LogsView />;
    case "settings":
      return <SettingsView updates={updates} onOpenUpdate={onOpenUpdate} />;
  }
}
