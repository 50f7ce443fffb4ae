import type { ReactNode } from "react";
import { Icon, type IconName } from "../components";

export function SettingsSection({ icon, title, children }: { icon: IconName; title: string; children: ReactNode }) {
  return (
    <section className="settings-tile" aria-label={title}>
      <h2 className="settings-tile__title">
        <span className="settings-tile__badge">
          <Icon name={icon} size={15} />
        </span>
        {title}
      </h2>
      {children}
    </section>
  );
}

export function SettingsRow({
  title,
  hint,
  stacked = false,
  children,
}: {
  title: string;
  hint?: ReactNode;
  /** The control goes under the texts at the row's full width (the wide text fields). */
  stacked?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className={stacked ? "settings-row settings-row--stacked" : "settings-row"}>
      <div className="settings-row__text">
        <div className="settings-row__title">{title}</div>
        {hint ? <div className="settings-row__hint">{hint}</div> : null}
      </div>
      <div className="settings-row__control">{children}</div>
    </div>
  );
}
