import { Button, Icon } from "../components";
import type { AppUpdateState } from "./useAppUpdateState";

export function AppUpdateBanner({ updates, onOpen }: { updates: AppUpdateState; onOpen: () => void }) {
  const version = updates.snapshot?.version;
  if (!version) return null;
  return (
    <section className="update-banner" aria-label="Обновление приложения">
      <Icon name="download" size={17} />
      <span className="update-banner__text">
        Доступна новая версия <b>Orvane {version}</b>
      </span>
      <Button size="small" variant="primary" onClick={onOpen}>
        {updates.busy ? "Ход обновления" : "Подробнее"}
      </Button>
    </section>
  );
}
