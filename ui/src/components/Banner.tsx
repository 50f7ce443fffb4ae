import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";

export function Banner({
  tone = "info",
  icon,
  title,
  text,
  action,
}: {
  tone?: "info" | "warn" | "danger" | "success";
  icon: IconName;
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className={`banner banner--${tone}`} role={tone === "danger" ? "alert" : "status"}>
      <span className="banner__icon">
        <Icon name={icon} size={18} />
      </span>
      <div className="banner__body">
        <div className="banner__title">{title}</div>
        {text && <div className="banner__text">{text}</div>}
      </div>
      {action && <div className="banner__action">{action}</div>}
    </div>
  );
}
