import { IconButton } from "../components";

/** One fact of the connection tile, with a copy button when it can be copied. */
export function DetailRow({ label, value, onCopy }: { label: string; value: string; onCopy?: () => void }) {
  return (
    <div className="detail-row">
      <span className="detail-row__label">{label}</span>
      <span className="detail-row__value selectable">{value}</span>
      {onCopy && (
        <IconButton
          icon="copy"
          label={`Скопировать ${label}`}
          title="Скопировать"
          className="detail-row__copy"
          onClick={onCopy}
        />
      )}
    </div>
  );
}
