import type { CoreKind, DownloadProgress } from "../bridge";
import { Button, ProgressBar } from "../components";
import { formatBytes, useStore } from "../store";

const coreNames: Record<CoreKind, string> = { xray: "Xray", "sing-box": "sing-box" };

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
    default:
      return "Установка…";
  }
}

/** The one install widget of a core: every instance of a kind reads the same store, so all show the same state. */
export function CoreInstallControl({ kind, update = false }: { kind: CoreKind; update?: boolean }) {
  const { pending, progress, installCore } = useStore((s) => ({
    pending: s.isPending(`install:${kind}`),
    progress: s.installs[kind],
    installCore: s.installCore,
  }));
  if (pending && progress) {
    const fraction =
      progress.stage === "downloading" && progress.total ? progress.received / progress.total : undefined;
    return (
      <div className="core-install">
        <span className="core-install__stage">{stageText(progress)}</span>
        <ProgressBar value={fraction} />
      </div>
    );
  }
  return (
    <Button
      size="small"
      variant={update ? "secondary" : "primary"}
      icon="download"
      loading={pending}
      onClick={() => void installCore(kind)}
    >
      {update ? "Обновить" : `Скачать ${coreNames[kind]}`}
    </Button>
  );
}
