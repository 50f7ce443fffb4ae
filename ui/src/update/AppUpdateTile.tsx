import { Button, Icon } from "../components";
import { longVersionLabel } from "../product";
import { once } from "../store/format";
import { AppUpdateProgress } from "./AppUpdateProgress";
import type { AppUpdateState } from "./useAppUpdateState";

const checkedAtFormat = once(
  () =>
    new Intl.DateTimeFormat("ru-RU", {
      day: "2-digit",
      month: "2-digit",
      year: "numeric",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    }),
);

export function updateStatusText({ snapshot }: Pick<AppUpdateState, "snapshot">): string {
  if (!snapshot) return "Получаем состояние обновлений…";
  if (!snapshot.enabled) return "Установка обновлений доступна в приложении для Windows.";
  if (snapshot.phase === "checking") return "Проверяем новую версию…";
  if (snapshot.version) return `Доступна версия ${snapshot.version}`;
  if (snapshot.phase === "upToDate") return "Установлена последняя версия.";
  return "Проверяем автоматически при запуске и каждые 6 часов.";
}

export function AppUpdateTile({ updates, onOpen }: { updates: AppUpdateState; onOpen: () => void }) {
  const { snapshot, busy, error } = updates;
  return (
    <section className="settings-tile update-tile" aria-label="Обновления приложения">
      <h2 className="settings-tile__title">
        <span className="settings-tile__badge">
          <Icon name="download" size={15} />
        </span>
        Обновления приложения
      </h2>
      <div className="update-tile__version">
        Orvane <span className="update-tile__muted">{longVersionLabel()}</span>
      </div>
      <div className="update-tile__status">{updateStatusText(updates)}</div>
      {snapshot?.checkedAt != null && (
        <div className="update-tile__checked">Последняя проверка: {checkedAtFormat().format(snapshot.checkedAt)}</div>
      )}
      {error && (
        <div className="update-error" role="alert">
          {error}
        </div>
      )}
      <AppUpdateProgress snapshot={snapshot} />
      <div className="update-tile__buttons">
        <Button
          size="small"
          icon="refresh"
          disabled={busy || snapshot?.enabled === false}
          loading={snapshot?.phase === "checking"}
          onClick={() => void updates.check()}
        >
          Проверить обновления
        </Button>
        {snapshot?.version && (
          <Button size="small" variant="primary" icon="download" onClick={onOpen}>
            Обновить
          </Button>
        )}
      </div>
    </section>
  );
}
