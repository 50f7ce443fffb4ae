import type { CheckState, Status } from "../bridge";
import { Icon, Spinner } from "../components";
import { useStore } from "../store";

/** What the check of the connection found: whether the internet is reached through the server, and how fast. */
export function CheckChip({ status }: { status: Status }) {
  const { recheck } = useStore((s) => ({ recheck: s.recheck }));
  const check: CheckState = status.check;
  switch (check.state) {
    case "checking":
      return (
        <div className="check-chip check-chip--checking">
          <Spinner size={13} />
          Проверяем доступ в интернет…
        </div>
      );
    case "ok":
      return (
        <div className="check-chip check-chip--ok">
          <Icon name="check" size={14} />
          Интернет доступен · {check.latencyMs} мс
        </div>
      );
    case "failed":
      return (
        <div className="check-chip check-chip--failed" title={check.message}>
          <Icon name="alert" size={14} />
          <span className="check-chip__text">Сервер не пропускает трафик</span>
          <button type="button" className="check-chip__retry" onClick={() => void recheck()}>
            Проверить снова
          </button>
        </div>
      );
    default:
      return null;
  }
}
