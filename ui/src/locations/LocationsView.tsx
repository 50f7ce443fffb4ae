import { memo, useMemo, useState, type KeyboardEvent } from "react";
import type { Subscription } from "../bridge";
import { Button, ConfirmDialog, Icon, IconButton, OverflowMenu, Spinner, type MenuItem } from "../components";
import { SubscriptionDialog } from "../dialogs/SubscriptionDialog";
import {
  FlagBadge,
  FormatBadge,
  LatencyBadge,
  NameText,
  UsageBar,
  fastestOf,
  parseServerName,
  usableServers,
} from "../servers";
import { pluralRu, useStore } from "../store";
import { LocationCard, Notice, isPlainEnter, type CardActions, type CardState } from "./LocationCard";
import { SectionList } from "./SectionList";
import { filterSections, indexLibrary, isEmptyLibrary, nothingMatches } from "./sections";

export function LocationsView({ onAdd }: { onAdd: () => void }) {
  const store = useStore((s) => ({
    library: s.library,
    status: s.status,
    pings: s.pings,
    pinging: s.pinging,
    updatingAll: s.isPending("updateAll"),
    ping: s.ping,
    select: s.select,
    connect: s.connect,
    removeProfile: s.removeProfile,
    updateAllSubscriptions: s.updateAllSubscriptions,
    removeSubscription: s.removeSubscription,
  }));
  const { library, status, pings, pinging, updatingAll } = store;
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<string | null>(null);
  const [removing, setRemoving] = useState<Subscription | null>(null);
  const [detailsId, setDetailsId] = useState<string | null>(null);

  const index = useMemo(() => indexLibrary(library), [library]);
  const options = index.options;
  const sections = useMemo(() => filterSections(index, search, filter), [index, search, filter]);

  const state = status?.state.state ?? "disconnected";
  const connected = state === "connected";
  const busy = state === "connecting" || state === "disconnecting";
  const cardState: CardState = useMemo(
    () => ({
      selectedId: library.selectedId,
      liveId: status?.profileId ?? null,
      autoSelect: library.autoSelect,
      busy,
      connected,
      pinging,
    }),
    [library.selectedId, library.autoSelect, status?.profileId, busy, connected, pinging],
  );
  const cardActions: CardActions = useMemo(
    () => ({ select: store.select, connect: store.connect, removeProfile: store.removeProfile }),
    [store.select, store.connect, store.removeProfile],
  );

  const empty = isEmptyLibrary(library);
  const noMatch = nothingMatches(library, search, filter, sections);
  const details = library.subscriptions.find((s) => s.id === detailsId) ?? null;

  return (
    <section className="locations" aria-labelledby="locations-title">
      <header className="view-head">
        <div>
          <h1 id="locations-title" className="view-head__title">
            Локации
          </h1>
          <p className="view-head__text">Щелчок выбирает сервер, двойной щелчок — сразу подключает.</p>
        </div>
        <div className="view-head__actions">
          <IconButton
            icon="activity"
            label="Измерить задержку"
            spinning={pinging}
            disabled={pinging || empty}
            onClick={() => void store.ping()}
          />
          <IconButton
            icon="refresh"
            label="Обновить все подписки"
            spinning={updatingAll}
            disabled={updatingAll || library.subscriptions.length === 0}
            onClick={() => void store.updateAllSubscriptions()}
          />
          <Button variant="primary" icon="plus" onClick={onAdd}>
            Добавить
          </Button>
        </div>
      </header>

      {!empty && (
        <div className="toolbar">
          <label className="search">
            <Icon name="search" size={16} />
            <input
              type="search"
              aria-label="Поиск серверов"
              placeholder="Страна, город или адрес"
              spellCheck={false}
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            {search !== "" && (
              <button type="button" className="search__clear" aria-label="Очистить поиск" onClick={() => setSearch("")}>
                <Icon name="x" size={14} />
              </button>
            )}
          </label>
          {options.length > 1 && (
            <div className="chips" role="tablist" aria-label="Вариант подключения">
              <button
                type="button"
                role="tab"
                aria-selected={filter === null}
                className={filter === null ? "chip-tab chip-tab--selected" : "chip-tab"}
                onClick={() => setFilter(null)}
              >
                Все
              </button>
              {options.map((option) => {
                const selected = filter !== null && filter.toUpperCase() === option.toUpperCase();
                return (
                  <button
                    key={option.toUpperCase()}
                    type="button"
                    role="tab"
                    aria-selected={selected}
                    className={selected ? "chip-tab chip-tab--selected" : "chip-tab"}
                    onClick={() => setFilter(selected ? null : option)}
                  >
                    {option}
                  </button>
                );
              })}
            </div>
          )}
        </div>
      )}

      {empty ? (
        <LocationsEmpty onAdd={onAdd} />
      ) : noMatch ? (
        <p className="locations__nothing">Под поиск ничего не подходит</p>
      ) : (
        <div className="locations__body" onKeyDown={moveBetweenRows}>
          {search === "" && filter === null && <AutoCard busy={busy} connected={connected} />}
          <SectionList
            sections={sections}
            head={(section) => (
              <>
                {section.subscription ? (
                  <SubscriptionSectionHead
                    subscription={section.subscription}
                    onRemove={setRemoving}
                    onDetails={setDetailsId}
                  />
                ) : (
                  section.groups.length > 0 && <h2 className="section__title">Добавленные вручную</h2>
                )}
                {section.notices.map((notice) => (
                  <Notice key={notice.id} name={notice.name} />
                ))}
              </>
            )}
            card={(group) => (
              <LocationCard key={group.key} group={group} state={cardState} pings={pings} actions={cardActions} />
            )}
          />
        </div>
      )}

      <SubscriptionDialog subscription={details} onClose={() => setDetailsId(null)} />
      <ConfirmDialog
        open={removing !== null}
        title="Удалить подписку?"
        text={`Подписка «${removing?.name ?? ""}» и все её серверы исчезнут из списка. Вернуть их можно, снова вставив ссылку.`}
        confirmLabel="Удалить"
        onConfirm={() => removing && void store.removeSubscription(removing.id)}
        onClose={() => setRemoving(null)}
      />
    </section>
  );
}

// The rows a server is chosen by: the automatic choice and every variant row, in the order they are drawn.
const rowSelector = ".auto-card, .variant__button";

/** The arrow keys move the focus from row to row, keeping the focused one in view. */
function moveBetweenRows(event: KeyboardEvent<HTMLElement>) {
  const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
  const from = event.target as HTMLElement;
  if (!step || !from.matches(rowSelector)) return;
  const rows = [...event.currentTarget.querySelectorAll<HTMLElement>(rowSelector)];
  const to = rows[rows.indexOf(from) + step];
  event.preventDefault();
  if (!to) return;
  to.focus({ preventScroll: true });
  to.scrollIntoView?.({ block: "nearest" });
}

// Drawn again only when its subscription or its pending state changes, not with every new latency.
const SubscriptionSectionHead = memo(function SubscriptionSectionHead({
  subscription,
  onRemove,
  onDetails,
}: {
  subscription: Subscription;
  onRemove: (subscription: Subscription) => void;
  onDetails: (id: string) => void;
}) {
  const store = useStore((s) => ({
    pending: s.isPending(`sub:${subscription.id}`) || s.isPending("updateAll"),
    updateSubscription: s.updateSubscription,
    openExternal: s.openExternal,
    copy: s.copy,
  }));
  const { pending } = store;
  const items: MenuItem[] = [
    { label: "Подробнее о подписке", icon: "info", onSelect: () => onDetails(subscription.id) },
    { label: "Обновить", icon: "refresh", onSelect: () => void store.updateSubscription(subscription.id) },
  ];
  if (subscription.webPageUrl) {
    const url = subscription.webPageUrl;
    items.push({ label: "Личный кабинет", icon: "user", onSelect: () => void store.openExternal(url) });
  }
  if (subscription.supportUrl) {
    const url = subscription.supportUrl;
    items.push({ label: "Поддержка", icon: "support", onSelect: () => void store.openExternal(url) });
  }
  items.push(
    {
      label: "Скопировать ссылку",
      icon: "link",
      onSelect: () => void store.copy(subscription.url, "Ссылка на подписку скопирована"),
    },
    { label: "Удалить подписку", icon: "trash", danger: true, onSelect: () => onRemove(subscription) },
  );
  return (
    <div className="section__head">
      <div className="section__line">
        <button
          type="button"
          className="section__name"
          title="Подробнее о подписке"
          onClick={() => onDetails(subscription.id)}
        >
          <NameText text={subscription.name} />
        </button>
        <FormatBadge subscription={subscription} />
        {subscription.lastError && (
          <span className="section__error" title={subscription.lastError}>
            <Icon name="alert" size={15} />
          </span>
        )}
        {pending && <Spinner size={14} />}
      </div>
      {subscription.traffic && (
        <div className="section__usage">
          <UsageBar traffic={subscription.traffic} />
        </div>
      )}
      <OverflowMenu label="Действия с подпиской" items={items} />
    </div>
  );
});

function AutoCard({ busy, connected }: { busy: boolean; connected: boolean }) {
  const store = useStore((s) => ({
    library: s.library,
    pings: s.pings,
    pinging: s.pinging,
    selectAuto: s.selectAuto,
    connect: s.connect,
  }));
  const { library, pings, pinging } = store;
  const usable = useMemo(() => usableServers(library.profiles), [library.profiles]);
  const best = useMemo(() => fastestOf(usable, pings), [usable, pings]);
  const count = usable.length;
  if (count === 0) return null;
  const auto = library.autoSelect;
  const className = ["auto-card", auto && "auto-card--active", auto && connected && "auto-card--live"]
    .filter(Boolean)
    .join(" ");
  const bestName = best ? parseServerName(best.profile.name) : null;
  const connectAuto = async () => {
    if (busy || connected) return;
    if (!auto) await store.selectAuto();
    await store.connect();
  };
  return (
    <button
      type="button"
      className={className}
      aria-pressed={auto}
      onClick={() => {
        if (!auto) void store.selectAuto();
      }}
      onDoubleClick={() => void connectAuto()}
      onKeyDown={(event) => {
        if (!isPlainEnter(event)) return;
        event.preventDefault();
        void connectAuto();
      }}
    >
      <span className="bolt-tile">
        <Icon name="bolt" size={20} />
      </span>
      <span className="auto-card__body">
        <span className="auto-card__title">
          Автовыбор
          <span className="chip chip--auto">
            <Icon name="check" size={12} />
            Рекомендуется
          </span>
        </span>
        <span className="auto-card__text">
          Перед подключением Orvane проверит все {count} {pluralRu(count, "сервер", "сервера", "серверов")} и выберет
          самый быстрый. Если сервер не поднимется — переключится на следующий.
        </span>
      </span>
      <span className="auto-card__side">
        <span className="auto-card__caption">{auto && connected ? "подключено" : "сейчас быстрее всех"}</span>
        {best && bestName ? (
          <span className="auto-card__best">
            <FlagBadge flag={bestName.flag} size={22} />
            <span className="auto-card__best-title">
              <NameText text={bestName.title} />
            </span>
            <LatencyBadge ms={best.ms} pending={pinging} />
          </span>
        ) : (
          <span className="auto-card__waiting">{pinging ? "замеряем задержку…" : "нажмите «Измерить задержку»"}</span>
        )}
      </span>
      <span className={auto ? "radio-mark radio-mark--on" : "radio-mark"} aria-hidden="true" />
    </button>
  );
}

function LocationsEmpty({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="empty">
      <span className="empty__picture">
        <Icon name="mapPin" size={36} />
      </span>
      <h2 className="empty__title">Добавьте подписку</h2>
      <p className="empty__text">
        Вставьте ссылку на подписку из личного кабинета или бота провайдера — локации загрузятся и будут обновляться
        сами. Подойдут и отдельные ключи <code>vless://</code>.
      </p>
      <Button variant="primary" icon="plus" onClick={onAdd}>
        Добавить подписку
      </Button>
    </div>
  );
}
