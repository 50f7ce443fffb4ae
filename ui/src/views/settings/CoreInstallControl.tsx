import { Button, ProgressBar } from "../../components";
import type { CoreKind, DownloadProgress } from "../../bridge";
import { formatBytes, useStore } from "../../store";

export const coreDisplayName: Record<CoreKind, string> = { xray: "Xray", "sing-box": "sing-box" };

export function stageText(progress: DownloadProgress): string {
  switch (progress.stage) {
    case "resolving":
      return "Поиск последней версии…";
    case "downloading":
      return progress.total
        ? `Загрузка ${formatBytes(progress.received)} из ${formatBytes(progress.total)}`
        : "Загрузка";
    case "verifying":
      return "Проверка SHA-256…";
    case "installing":
      return "Установка…";
  }
}

/** Installs or updates one core. Every instance for a kind reads the one store, so all show the same state. */
export function CoreInstallControl({ kind, update = false }: { kind: CoreKind; update?: boolean }) {
  const store = useStore();
  const pending = store.isPending(`install:${kind}`);
  const progress = store.installs[kind];
  if (pending && progress) {
    const fraction =
      progress.stage === "downloading" && progress.total ? progress.received / progress.total : null;
    return (
      <div className="core-install" aria-live="polite">
        <span className="core-install__stage">{stageText(progress)}</span>
        <ProgressBar value={fraction} />
      </div>
    );
  }
  return (
    <Button
      size="small"
      icon="download"
      variant={update ? "secondary" : "primary"}
      loading={pending}
      onClick={() => void store.installCore(kind)}
    >
      {update ? "Обновить" : `Скачать ${coreDisplayName[kind]}`}
    </Button>
  );
}
