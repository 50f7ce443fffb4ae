import { Icon, IconButton, type IconName } from "../components";
import type { Toast } from "../store";

const toneIcons: Record<Toast["tone"], IconName> = { success: "check", error: "alert", warning: "alert", info: "info" };

// The stack is the one polite live region: a toast added to it is read once. An error is an alert of its own,
// read at once; the others carry no role, since a status inside the region would be read a second time.
export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`toast toast--${toast.tone}`}
          role={toast.tone === "error" ? "alert" : undefined}
        >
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
