import { Icon, type IconName } from "../components";

/** One direction's speed and its total so far. */
export function SpeedValue({
  icon,
  tone,
  value,
  total,
}: {
  icon: IconName;
  tone: "down" | "up";
  value: string;
  total: string;
}) {
  return (
    <div className={`speed-value speed-value--${tone}`}>
      <span className="speed-value__icon">
        <Icon name={icon} size={16} />
      </span>
      <div>
        <div className="speed-value__value">{value}</div>
        <div className="speed-value__total">{total}</div>
      </div>
    </div>
  );
}
