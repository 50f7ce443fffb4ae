import { Icon, type IconName } from "../components";

/** One of the Overview's two modes, a radio of its group. */
export function ModeOption({
  value,
  current,
  icon,
  title,
  text,
  disabled,
  onChoose,
}: {
  value: string;
  current: string;
  icon: IconName;
  title: string;
  text: string;
  disabled: boolean;
  onChoose: () => void;
}) {
  const selected = value === current;
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      disabled={disabled}
      className={selected ? "mode-option mode-option--selected" : "mode-option"}
      onClick={onChoose}
    >
      <span className="mode-option__icon">
        <Icon name={icon} size={18} />
      </span>
      <span className="mode-option__body">
        <span className="mode-option__title">{title}</span>
        <span className="mode-option__text">{text}</span>
      </span>
      <span className="radio-mark" aria-hidden="true" />
    </button>
  );
}
