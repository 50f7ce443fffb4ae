import { Icon, IconButton, type IconName } from "../components";
import type { Toast } from "../store";

const toneIcons: Record<Toast["tone"], IconName> = { success: "check", error: "alert", warning: "alert", info: "info" };

// Each toast is its own live region and the stack none, so that a toast is read once whatever its kind: an error
// is an alert, read at once; the others are statuses, read when the reader is idle. (A live stack would read an
// alert inside it a second time.)
export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div className="toasts">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast--${toast.tone}`} role={toast.tone === "error" ? "alert" : "status"}>
          <span className="toast__icon">
            <Icon name={toneIcons[toast.tone]} size={16} />
          </span>
          <div className="toast__body">
            <div className="toast__title">{toast.title}</div>
            {toast.text && <div className="toast__text">{toast.text}</div>}
          </div>
          <IconButton icon="x" label="Закрыть" className="toast__close" onClick={() => onDismiss(toast.id)} />
        </div>
      ))}
    </div>
  );
}
