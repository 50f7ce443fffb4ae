import { useState } from "react";
import type { Subscription } from "../bridge";
import { Button, Icon, IconButton } from "../components";
import { SubscriptionDialog } from "../dialogs/SubscriptionDialog";
import {
  FormatBadge,
  NameText,
  SubscriptionStatePill,
  SubscriptionStats,
  UsageBar,
  subscriptionFacts,
} from "../servers";
import { formatAgo, formatDate, useStore } from "../store";

/** The Overview's tile of the subscription in use: its state, traffic, dates and its own actions. */
export function SubscriptionTile({ subscription, now }: { subscription: Subscription; now: number }) {
  const store = useStore((s) => ({
    library: s.library,
    pending: s.isPending(`sub:${subscription.id}`) || s.isPending("updateAll"),
    updateSubscription: s.updateSubscription,
    openExternal: s.openExternal,
  }));
  const { pending } = store;
  const [details, setDetails] = useState(false);
  const facts = subscriptionFacts(subscription, store.library, now);
  const traffic = subscription.traffic;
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
