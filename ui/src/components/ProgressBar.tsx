export function ProgressBar({
  value,
  tone = "accent",
}: {
  value?: number | null;
  tone?: "accent" | "warn" | "danger";
}) {
  const known = typeof value === "number" && Number.isFinite(value);
  const percent = known ? Math.round(Math.min(1, Math.max(0, value)) * 100) : undefined;
  return (
    <div
      className={`progress progress--${tone}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <div
        className={known ? "progress__bar" : "progress__bar progress__bar--indeterminate"}
        style={known ? { width: `${percent}%` } : undefined}
      />
    </div>
  );
}
