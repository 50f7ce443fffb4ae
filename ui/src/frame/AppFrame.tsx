import { useEffect } from "react";
import { useStore } from "../store";
import { LoadScreen } from "./LoadScreen";
import { PlaceholderView } from "./PlaceholderView";
import { RenderGuard } from "./RenderGuard";
import { hasLogsTab, Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";

export function AppFrame() {
  const store = useStore();
  const logsTab = hasLogsTab(store);
  const { view, setView } = store;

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
              <PlaceholderView view={view === "logs" && !logsTab ? "home" : view} />
            ) : (
              <LoadScreen error={store.loadError} onRetry={store.reload} />
            )}
          </RenderGuard>
        </div>
      </main>
      <ToastStack toasts={store.toasts} onDismiss={store.dismissToast} />
    </div>
  );
}
