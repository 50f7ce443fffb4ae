import { useEffect, useState } from "react";
import { ImportDialog } from "../dialogs/ImportDialog";
import { HomeView } from "../home/HomeView";
import { LocationsView } from "../locations/LocationsView";
import { useStore, type View } from "../store";
import { LoadScreen } from "./LoadScreen";
import { PlaceholderView } from "./PlaceholderView";
import { RenderGuard } from "./RenderGuard";
import { hasLogsTab, Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";

export function AppFrame() {
  const store = useStore();
  const logsTab = hasLogsTab(store);
  const { view, setView } = store;
  const [importOpen, setImportOpen] = useState(false);
  const openImport = () => setImportOpen(true);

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
          <RenderGuard onRetry={store.reload}>
            {store.loaded ? (
              <CurrentView view={view === "logs" && !logsTab ? "home" : view} onAdd={openImport} />
            ) : (
              <LoadScreen error={store.loadError} onRetry={store.reload} />
            )}
          </RenderGuard>
        </div>
      </main>
      <ImportDialog open={importOpen} onClose={() => setImportOpen(false)} />
      <ToastStack toasts={store.toasts} onDismiss={store.dismissToast} />
    </div>
  );
}

function CurrentView({ view, onAdd }: { view: View; onAdd: () => void }) {
  switch (view) {
    case "home":
      return <HomeView onAdd={onAdd} />;
    case "locations":
      return <LocationsView onAdd={onAdd} />;
    default:
      return <PlaceholderView view={view} />;
  }
}
