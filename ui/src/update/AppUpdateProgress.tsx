import type { UpdateSnapshot } from "../bridge";
import { ProgressBar } from "../components";
import { formatBytes } from "../store";

export function AppUpdateProgress({ snapshot }: { snapshot: UpdateSnapshot | null }) {
  if (!snapshot || (snapshot.phase !== "downloading" && snapshot.phase !== "installing")) return null;
  const known = !!snapshot.total;
  const text =
    snapshot.phase === "installing"
      ? "Отключаем VPN и запускаем установщик…"
      : `Загружено ${formatBytes(snapshot.downloaded)}${known ? ` из ${formatBytes(snapshot.total!)}` : ""}`;
  return (
    <div className="update-progress">
      <ProgressBar value={known ? Math.min(1, snapshot.downloaded / snapshot.total!) : null} />
      <div className="update-progress__text" role="status">
        {text}
      </div>
    </div>
  );
}
