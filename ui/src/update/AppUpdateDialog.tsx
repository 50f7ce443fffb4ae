import { Button, Modal } from "../components";
import { AppUpdateProgress } from "./AppUpdateProgress";
import type { AppUpdateState } from "./useAppUpdateState";

export function AppUpdateDialog({
  open,
  updates,
  onClose,
}: {
  open: boolean;
  updates: AppUpdateState;
  onClose: () => void;
}) {
  const { snapshot, busy, error } = updates;
  const notes = snapshot?.notes?.trim();
  // While a check or an installation runs, the dialog stays: no close button, Escape or backdrop closes it.
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <Modal
      open={open}
      title={snapshot?.version ? `Обновление до ${snapshot.version}` : "Обновление приложения"}
      onClose={close}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={close}>
            Позже
          </Button>
          <Button
            variant="primary"
            icon="download"
            loading={busy}
            disabled={!snapshot?.version || !snapshot.enabled}
            onClick={() => void updates.install()}
          >
            Скачать и установить
          </Button>
        </>
      }
    >
      <p className="update-dialog__text">
        Приложение скачает и проверит обновление. Перед установкой VPN отключится, а Orvane закроется. Windows может
        запросить права администратора.
      </p>
      <div className="update-dialog__notes">{notes || "Для этой версии нет описания изменений."}</div>
      <AppUpdateProgress snapshot={snapshot} />
      {error && (
        <div className="update-error" role="alert">
          {error}
        </div>
      )}
    </Modal>
  );
}
