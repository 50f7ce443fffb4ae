import type { Subscription, TrafficInfo } from "../bridge";
import { Icon, ProgressBar, type IconName } from "../components";
import { formatBytes, pluralRu } from "../store/format";
import type { SubscriptionFacts } from "./rules";

export function FlagBadge({ flag, size = 32, auto = false }: { flag?: string; size?: number; auto?: boolean }) {
  return (
    <span
      className={flag ? "flag-badge" : "flag-badge flag-badge--empty"}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.72) }}
      aria-hidden="true"
    >
      {flag ?? <Icon name="globe" size={Math.round(size * 0.52)} />}
      {auto && (
        <span className="flag-badge__auto">
          <Icon name="bolt" size={Math.max(9, Math.round(size * 0.3))} />
        </span>
      )}
    </span>
  );
}

export function latencyTone(ms: number): "good" | "fair" | "poor" {
  return ms < 150 ? "good" : ms < 400 ? "fair" : "poor";
}

export function LatencyBadge({
  ms,
  error,
  pending = false,
}: {
  ms?: number | null;
  error?: string | null;
  pending?: boolean;
}) {
  const pendingClass = pending ? " latency--pending" : "";
  if (ms === undefined) return <span className={`latency latency--none${pendingClass}`}>{pending ? "···" : "—"}</span>;
  if (ms === null) {
    return (
      <span className="latency latency--poor" title={error || undefined}>
        нет ответа
      </span>
    );
  }
  return <span className={`latency latency--${latencyTone(ms)}${pendingClass}`}>{ms} мс</span>;
}

export function usage(traffic: TrafficInfo) {
  const used = traffic.upload + traffic.download;
  const limited = traffic.total > 0;
  const fraction = limited ? Math.min(1, used / traffic.total) : 0;
  const tone: "danger" | "warn" | "accent" = fraction > 0.9 ? "danger" : fraction > 0.75 ? "warn" : "accent";
  return { used, limited, fraction, tone };
}

export function UsageBar({ traffic }: { traffic: TrafficInfo }) {
  const { used, limited, fraction, tone } = usage(traffic);
  return (
    <div className="usage">
      <div className="usage__numbers">
        <span className="usage__used">{formatBytes(used)}</span>
        <span className="usage__limit">{limited ? `из ${formatBytes(traffic.total)}` : "без лимита"}</span>
      </div>
      {limited && <ProgressBar value={Math.round(fraction * 100) / 100} tone={tone} />}
    </div>
  );
}

interface StatCell {
  label: string;
  icon: IconName;
  value: string;
  hint: string;
  tone?: "danger" | "warn";
}

export function subscriptionStatCells(
  subscription: Subscription,
  facts: SubscriptionFacts,
  compact = false,
): StatCell[] {
  const traffic = subscription.traffic;
  const cells: StatCell[] = [
    {
      label: "Трафик",
      icon: "activity",
      value: traffic ? formatBytes(traffic.upload + traffic.download) : "—",
      hint: !traffic ? "панель не сообщает" : traffic.total > 0 ? `из ${formatBytes(traffic.total)}` : "без лимита",
    },
    {
      label: "Осталось",
      icon: "clock",
      value: facts.left === undefined ? "∞" : facts.expired ? "0" : String(facts.left),
      hint:
        facts.left === undefined
          ? "бессрочно"
          : facts.expired
            ? "подписка истекла"
            : pluralRu(facts.left, "день", "дня", "дней"),
      tone: facts.expired ? "danger" : facts.left !== undefined && facts.left <= 3 ? "warn" : undefined,
    },
    {
      label: "Серверов",
      icon: "server",
      value: String(facts.servers),
      hint: `${facts.locations} ${pluralRu(facts.locations, "локация", "локации", "локаций")}`,
    },
  ];
  if (!compact) {
    cells.push({
      label: "Обновление",
      icon: "refresh",
      value: `${facts.intervalHours} ч`,
      hint: "интервал от провайдера",
    });
  }
  return cells;
}

export function SubscriptionStats({
  subscription,
  facts,
  compact = false,
}: {
  subscription: Subscription;
  facts: SubscriptionFacts;
  compact?: boolean;
}) {
  return (
    <div className={compact ? "sub-stats sub-stats--compact" : "sub-stats"}>
      {subscriptionStatCells(subscription, facts, compact).map((cell) => (
        <div key={cell.label} className={cell.tone ? `sub-stat sub-stat--${cell.tone}` : "sub-stat"}>
          <div className="sub-stat__label">
            <Icon name={cell.icon} size={14} />
            {cell.label}
          </div>
          <div className="sub-stat__value">{cell.value}</div>
          <div className="sub-stat__hint">{cell.hint}</div>
        </div>
      ))}
    </div>
  );
}

export function subscriptionState(subscription: Subscription, facts: SubscriptionFacts) {
  if (facts.expired) return { text: "Истекла", tone: "danger" } as const;
  if (subscription.lastError) return { text: "Ошибка обновления", tone: "warn" } as const;
  return { text: "Активна", tone: "ok" } as const;
}

export function SubscriptionStatePill({
  subscription,
  facts,
}: {
  subscription: Subscription;
  facts: SubscriptionFacts;
}) {
  const state = subscriptionState(subscription, facts);
  return <span className={`state-pill state-pill--${state.tone}`}>{state.text}</span>;
}

export function FormatBadge({ subscription }: { subscription: Subscription }) {
  return subscription.format === "xray-json" ? (
    <span
      className="format-badge format-badge--accent"
      title="Панель отдала полные конфиги Xray: работают её маршрутизация и автовыбор сервера"
    >
      <Icon name="route" size={13} />
      Конфиги провайдера
    </span>
  ) : (
    <span className="format-badge" title="Панель отдала только ссылки на серверы">
      <Icon name="link" size={13} />
      Ссылки
    </span>
  );
}
