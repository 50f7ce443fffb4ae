import { useState } from "react";
import type { CheckState, Status, Subscription, TrafficPoint } from "../bridge";
import { Button, Icon, IconButton, Spinner, type IconName } from "../components";
import { SubscriptionDialog } from "../dialogs/SubscriptionDialog";
import {
  FormatBadge,
  NameText,
  SubscriptionStatePill,
  SubscriptionStats,
  UsageBar,
  subscriptionFacts,
} from "../servers";
import { formatAgo, formatDate, formatSpeed, useStore } from "../store";
import { chartGeometry, chartHeight, chartWidth } from "./chart";

export function CheckChip({ status }: { status: Status }) {
  const store = useStore();
  const check: CheckState = status.check;
  switch (check.state) {
    case "checking":
      return (
        <div className="check-chip check-chip--checking">
          <Spinner size={13} />
          Проверяем доступ в интернет…
        </div>
      );
    case "ok":
      return (
        <div className="check-chip check-chip--ok">
          <Icon name="check" size={14} />
          Интернет доступен · {check.latencyMs} мс
        </div>
      );
    case "failed":
      return (
        <div className="check-chip check-chip--failed" title={check.message}>
          <Icon name="alert" size={14} />
          <span className="check-chip__text">Сервер не пропускает трафик</span>
          <button type="button" className="check-chip__retry" onClick={() => void store.recheck()}>
            Проверить снова
          </button>
        </div>
      );
    default:
      return null;
  }
}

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

export function SpeedChart({ points }: { points: TrafficPoint[] }) {
  const geometry = chartGeometry(points);
  return (
    <div className="chart">
      <svg
        className="chart__drawing"
        viewBox={`0 0 ${chartWidth} ${chartHeight}`}
        preserveAspectRatio="none"
        aria-hidden="true"
        focusable="false"
      >
        <defs>
          <linearGradient id="chart-down-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--chart-down)" stopOpacity="0.4" />
            <stop offset="1" stopColor="var(--chart-down)" stopOpacity="0" />
          </linearGradient>
          <linearGradient id="chart-up-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--chart-up)" stopOpacity="0.28" />
            <stop offset="1" stopColor="var(--chart-up)" stopOpacity="0" />
          </linearGradient>
        </defs>
        {[30, 60, 90].map((y) => (
          <line key={y} className="chart__grid" x1="0" x2={chartWidth} y1={y} y2={y} />
        ))}
        {geometry.down && (
          <g className="chart__series chart__series--down">
            <path d={geometry.down.area} fill="url(#chart-down-fill)" />
            <path d={geometry.down.line} className="chart__line" />
          </g>
        )}
        {geometry.up && (
          <g className="chart__series chart__series--up">
            <path d={geometry.up.area} fill="url(#chart-up-fill)" />
            <path d={geometry.up.line} className="chart__line" />
          </g>
        )}
      </svg>
      <span className="chart__scale">{formatSpeed(geometry.scale)}</span>
      {!geometry.down && <span className="chart__empty">График появится после подключения</span>}
    </div>
  );
}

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

export function SubscriptionTile({ subscription, now }: { subscription: Subscription; now: number }) {
  const store = useStore();
  const [details, setDetails] = useState(false);
  const facts = subscriptionFacts(subscription, store.library, now);
  const traffic = subscription.traffic;
  const pending = store.isPending(`sub:${subscription.id}`) || store.isPending("updateAll");
  const expire = traffic?.expire;
  return (
    <>
      <div className="tile__head">
        <h2 className="tile__title">Подписка</h2>
        <SubscriptionStatePill subscription={subscription} facts={facts} />
      </div>
      <div className="sub-tile__name">
        <span className="sub-tile__title">
          <NameText text={subscription.name} />
        </span>
        <FormatBadge subscription={subscription} />
      </div>
      <SubscriptionStats subscription={subscription} facts={facts} compact />
      {traffic && traffic.total > 0 && <UsageBar traffic={traffic} />}
      <ul className="sub-tile__facts">
        <li>
          <Icon name="clock" size={14} />
          {typeof expire !== "number"
            ? "Бессрочная"
            : facts.expired
              ? `Истекла ${formatDate(expire)}`
              : `Действует до ${formatDate(expire)}`}
        </li>
        {subscription.refillAt ? (
          <li>
            <Icon name="refresh" size={14} />
            Сброс трафика {formatDate(subscription.refillAt)}
          </li>
        ) : null}
        <li>
          <Icon name="check" size={14} />
          {typeof subscription.updatedAt === "number"
            ? `Обновлена ${formatAgo(subscription.updatedAt, now)}`
            : "Ещё не обновлялась"}
        </li>
      </ul>
      {subscription.lastError && (
        <p className="note note--error">
          <Icon name="alert" size={16} />
          <span>{subscription.lastError}</span>
        </p>
      )}
      <div className="sub-tile__actions">
        <Button size="small" icon="info" onClick={() => setDetails(true)}>
          Подробнее
        </Button>
        <IconButton
          icon="refresh"
          label="Обновить подписку"
          spinning={pending}
          disabled={pending}
          onClick={() => void store.updateSubscription(subscription.id)}
        />
        {subscription.webPageUrl && (
          <IconButton
            icon="user"
            label="Личный кабинет"
            onClick={() => void store.openExternal(subscription.webPageUrl!)}
          />
        )}
        {subscription.supportUrl && (
          <IconButton
            icon="support"
            label="Поддержка"
            onClick={() => void store.openExternal(subscription.supportUrl!)}
          />
        )}
      </div>
      <SubscriptionDialog subscription={details ? subscription : null} onClose={() => setDetails(false)} />
    </>
  );
}
