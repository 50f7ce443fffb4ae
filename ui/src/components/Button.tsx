import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Icon, type IconName } from "./Icon";
import { Spinner } from "./Spinner";

type NativeButton = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "children">;

export interface ButtonProps extends NativeButton {
  variant?: "primary" | "secondary" | "ghost" | "danger";
  size?: "medium" | "small";
  icon?: IconName;
  loading?: boolean;
  children?: ReactNode;
}

export function Button({
  variant = "secondary",
  size = "medium",
  icon,
  loading = false,
  disabled,
  className,
  children,
  ...rest
}: ButtonProps) {
  const iconSize = size === "small" ? 15 : 16;
  return (
    <button
      {...rest}
      type="button"
      className={["button", `button--${variant}`, `button--${size}`, className].filter(Boolean).join(" ")}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
    >
      {loading ? <Spinner size={14} /> : icon && <Icon name={icon} size={iconSize} />}
      {children !== undefined && <span className="button__label">{children}</span>}
    </button>
  );
}

export interface IconButtonProps extends NativeButton {
  icon: IconName;
  label: string;
  active?: boolean;
  spinning?: boolean;
}

export function IconButton({
  icon,
  label,
  active = false,
  spinning = false,
  className,
  title,
  ...rest
}: IconButtonProps) {
  return (
    <button
      {...rest}
      type="button"
      title={title ?? label}
      aria-label={label}
      className={["icon-button", active && "icon-button--active", spinning && "icon-button--spinning", className]
        .filter(Boolean)
        .join(" ")}
    >
      <Icon name={icon} size={17} />
    </button>
  );
}
