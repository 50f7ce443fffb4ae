import { Icon, IconButton, type IconName } from "../components";
import type { Toast } from "../store";

const toneIcons: Record<Toast["tone"], IconName> = { success: "check", error: "alert", warning: "alert", info: "info" };

// The stack is one polite live region, on the page from its first draw, so that a toast added to it is read once,
// whatever its kind. No toast is a live region of its own: one inside the stack (an error as an alert) was read a
// second time, and one added already filled in, outside a region, may not be read at all. A status region is
// atomic unless told otherwise, and an atomic one is read whole on every change: the toasts already shown would be
// read again with each new one.
export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div className="toasts" role="status" aria-live="polite" aria-atomic="false">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast--${toast.tone}`}>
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
