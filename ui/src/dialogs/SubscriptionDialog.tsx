import type { AppSettings, Subscription } from "../bridge";
import { Button, Icon, Modal } from "../components";
import {
  NameText,
  SubscriptionStatePill,
  SubscriptionStats,
  UsageBar,
  subscriptionFacts,
  useNow,
  type SubscriptionFacts,
} from "../servers";
import { formatAgo, formatBytes, formatDate, formatDateTime, pluralRu, useStore } from "../store";

export function FactRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="fact-row">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export function subscriptionFactRows(
  subscription: Subscription,
  facts: SubscriptionFacts,
  settings: AppSettings | null,
  now: number,
): [string, string][] {
  const traffic = subscription.traffic;
  const bytes = (n: number | undefined) => (traffic && n !== undefined ? formatBytes(n) : "—");
  const next = () => {
    if (!settings?.autoUpdateSubscriptions) return "автообновление выключено";
    if (facts.nextUpdate === undefined || facts.nextUpdate * 1000 <= now) return "в ближайшие полчаса";
    return formatDateTime(facts.nextUpdate);
  };
  return [
    ["Загружено", bytes(traffic?.download)],
    ["Отдано", bytes(traffic?.upload)],
    ["Лимит трафика", !traffic ? "—" : traffic.total > 0 ? formatBytes(traffic.total) : "без лимита"],
    ["Сброс трафика", subscription.refillAt ? formatDate(subscription.refillAt) : "—"],
    ["Действует до", typeof traffic?.expire === "number" ? formatDate(traffic.expire) : "бессрочно"],
    ["Устройства", subscription.deviceBound ? "привязка к устройствам" : "без привязки"],
    ["Формат", subscription.format === "xray-json" ? "конфиги провайдера" : "список ссылок"],
    [
      "Обновлялась",
      typeof subscription.updatedAt === "number"
        ? `${formatDate(subscription.updatedAt)}, ${formatAgo(subscription.updatedAt, now)}`
        : "ещё не обновлялась",
    ],
    ["Следующее обновление", next()],
    ["Интервал", `каждые ${facts.intervalHours} ${pluralRu(facts.intervalHours, "час", "часа", "часов")}`],
  ];
}

export function SubscriptionDialog({
  subscription,
  onClose,
}: {
  subscription: Subscription | null;
  onClose: () => void;
}) {
  if (!subscription) return null;
  return <OpenSubscriptionDialog subscription={subscription} onClose={onClose} />;
}

function OpenSubscriptionDialog({ subscription, onClose }: { subscription: Subscription; onClose: () => void }) {
  const store = useStore((s) => ({
    library: s.library,
    settings: s.settings,
    pending: s.isPending(`sub:${subscription.id}`) || s.isPending("updateAll"),
    copy: s.copy,
    openExternal: s.openExternal,
    updateSubscription: s.updateSubscription,
  }));
  const { pending } = store;
  const now = useNow(30000);
  const facts = subscriptionFacts(subscription, store.library, now);
  const traffic = subscription.traffic;
  return (
    <Modal
      open
      wide
      title="Подписка"
      onClose={onClose}
      footer={
        <>
          <Button
            variant="ghost"
            icon="link"
            onClick={() => void store.copy(subscription.url, "Ссылка на подписку скопирована")}
          >
            Скопировать ссылку
          </Button>
          <span className="modal__spacer" />
          {subscription.supportUrl && (
            <Button icon="support" onClick={() => void store.openExternal(subscription.supportUrl!)}>
              Поддержка
            </Button>
          )}
          {subscription.webPageUrl && (
            <Button icon="user" onClick={() => void store.openExternal(subscription.webPageUrl!)}>
              Личный кабинет
            </Button>
          )}
          <Button
            variant="primary"
            icon="refresh"
            loading={pending}
            onClick={() => void store.updateSubscription(subscription.id)}
          >
            Обновить
          </Button>
        </>
      }
    >
      <div className="sub-dialog">
        <div className="sub-dialog__head">
          <div className="sub-dialog__names">
            <div className="sub-dialog__name">
              <NameText text={subscription.name} />
            </div>
            <div className="sub-dialog__panel">панель {facts.panelHost}</div>
          </div>
          <SubscriptionStatePill subscription={subscription} facts={facts} />
        </div>
        <SubscriptionStats subscription={subscription} facts={facts} />
        {traffic && traffic.total > 0 && <UsageBar traffic={traffic} />}
        {subscription.announce && (
          <p className="note">
            <Icon name="megaphone" size={16} />
            <span className="selectable">{subscription.announce}</span>
          </p>
        )}
        {subscription.lastError && (
          <p className="note note--error">
            <Icon name="alert" size={16} />
            <span>{subscription.lastError}</span>
          </p>
        )}
        <dl className="facts">
          {subscriptionFactRows(subscription, facts, store.settings, now).map(([label, value]) => (
            <FactRow key={label} label={label} value={value} />
          ))}
        </dl>
      </div>
    </Modal>
  );
}
