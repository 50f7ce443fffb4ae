import type { Status } from "../bridge";

export function statusWord(status: Status | null): { word: string; tone: string } {
  const state = status?.state.state ?? "disconnected";
  switch (state) {
    case "connecting":
      return { word: "Подключение…", tone: "busy" };
    case "connected":
      return { word: status?.mode === "proxy" ? "Прокси включён" : "Защищено", tone: "connected" };
    case "disconnecting":
      return { word: "Отключение…", tone: "busy" };
    case "failed":
      return { word: "Ошибка", tone: "failed" };
    default:
      return { word: "Не защищено", tone: "disconnected" };
  }
}

export function StatusPill({ status }: { status: Status | null }) {
  const { word, tone } = statusWord(status);
  return (
    <div className={`status-pill status-pill--${tone}`} role="status" aria-live="polite">
      <span className="status-pill__dot" aria-hidden="true" />
      {word}
    </div>
  );
}
