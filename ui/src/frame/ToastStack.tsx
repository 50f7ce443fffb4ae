import { useState } from "react";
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
        <ToastCard key={toast.id} toast={toast} onDismiss={onDismiss} />
      ))}
    </div>
  );
}

// A toast lets presses through to what lies under it while it moves into place (styles.css): it comes when an
// operation ends, often under a pointer already on its way to the control beneath, and a press or a release that
// met the toast then went nowhere. On a busy machine its entrance stands at the start, neither drawn nor visible,
// for tens of milliseconds. Each entrance counts, the first and the move to the top while a dialog is open.
function ToastCard({ toast, onDismiss }: { toast: Toast; onDismiss: (id: number) => void }) {
  const [moving, setMoving] = useState(true);
  const own = (handle: () => void) => (event: { target: EventTarget; currentTarget: EventTarget }) => {
    if (event.target === event.currentTarget) handle();
  };
  return (
    <div
      className={`toast toast--${toast.tone}${moving ? " toast--moving" : ""}`}
      onAnimationStart={own(() => setMoving(true))}
      onAnimationEnd={own(() => setMoving(false))}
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
  );
}
