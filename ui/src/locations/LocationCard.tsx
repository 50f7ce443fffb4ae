import { memo, type KeyboardEvent } from "react";
import type { PingResult } from "../bridge";
import { Icon, IconButton } from "../components";
import { FlagBadge, LatencyBadge, NameText, serverLabel, variantLabel } from "../servers";
import { formatHostPort, pluralRu } from "../store";
import { lowestLatency, type LocationGroup } from "./sections";

/** What every card reads besides its servers' latencies; one object, kept while none of it changes. */
export interface CardState {
  selectedId: string | null;
  liveId: string | null;
  autoSelect: boolean;
  busy: boolean;
  connected: boolean;
  pinging: boolean;
}

type Pings = Readonly<Record<string, PingResult>>;

interface CardProps {
  group: LocationGroup;
  state: CardState;
  pings: Pings;
  actions: CardActions;
}

// A card draws again only when its own inputs change: its servers (a search rebuilds groups that keep the same
// servers), the shared state, or the latency of one of its own servers. A latency run that brings new results for
// other servers leaves it alone.
const sameServers = (a: LocationGroup, b: LocationGroup) =>
  a === b ||
  (a.key === b.key &&
    a.auto === b.auto &&
    a.profiles.length === b.profiles.length &&
    a.profiles.every((p, i) => p === b.profiles[i]));

const sameCard = (a: CardProps, b: CardProps) =>
  a.state === b.state &&
  a.actions === b.actions &&
  sameServers(a.group, b.group) &&
  (a.pings === b.pings || a.group.profiles.every((p) => a.pings[p.id] === b.pings[p.id]));

/** Enter alone, pressed once: held down it would connect again with every repeat. */
export const isPlainEnter = (event: KeyboardEvent) =>
  event.key === "Enter" && !event.repeat && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;

export interface CardActions {
  select(id: string): Promise<void>;
  connect(id?: string): Promise<void>;
  removeProfile(id: string): Promise<void>;
}

/** One location with its server variants. */
export const LocationCard = memo(function LocationCard({ group, state, pings, actions }: CardProps) {
  const { selectedId, liveId, autoSelect, busy, connected, pinging } = state;
  const selected = !autoSelect && group.profiles.some((p) => p.id === selectedId);
  const live = connected && group.profiles.some((p) => p.id === liveId);
  const lowest = lowestLatency(group.profiles, pings);
  const count = group.profiles.length;
  const className = [
    "location",
    selected && "location--selected",
    live && "location--live",
    group.auto && "location--auto",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={className}>
      <div className="location__head">
        <FlagBadge flag={group.flag} size={42} auto={group.auto} />
        <div className="location__names">
          <div className="location__title">
            <NameText text={group.title} />
          </div>
          <div className="location__meta">
            {group.auto
              ? "балансировщик провайдера"
              : `${count} ${pluralRu(count, "вариант", "варианта", "вариантов")}${lowest !== undefined ? ` · от ${lowest} мс` : ""}`}
          </div>
        </div>
        {live && <span className="tag tag--live">подключено</span>}
      </div>
      <div className="location__variants">
        {group.profiles.map((profile) => {
          const rowSelected = !autoSelect && profile.id === selectedId;
          const ping = pings[profile.id];
          // A double click, or Enter on the focused row: selected first, then connected unless a connection is
          // already up or on its way.
          const connectRow = () => {
            if (!rowSelected) void actions.select(profile.id);
            if (!busy && !connected) void actions.connect(profile.id);
          };
          return (
            <div key={profile.id} className="variant">
              <button
                type="button"
                className={rowSelected ? "variant__button variant__button--selected" : "variant__button"}
                aria-pressed={rowSelected}
                title={formatHostPort(profile.address, profile.port)}
                onClick={() => {
                  if (!rowSelected) void actions.select(profile.id);
                }}
                onDoubleClick={() => {
                  if (!busy && !connected) void actions.connect(profile.id);
                }}
                onKeyDown={(event) => {
                  if (!isPlainEnter(event)) return;
                  event.preventDefault();
                  connectRow();
                }}
              >
                <span className="radio-mark" aria-hidden="true" />
                <span className="variant__names">
                  <span className="variant__label">
                    <NameText text={variantLabel(profile)} />
                  </span>
                  <span className="variant__kind">{serverLabel(profile)}</span>
                </span>
                <LatencyBadge ms={ping?.latencyMs} error={ping?.error} pending={pinging} />
              </button>
              {!profile.subscriptionId && (
                <IconButton
                  icon="trash"
                  label="Удалить сервер"
                  onClick={() => void actions.removeProfile(profile.id)}
                />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}, sameCard);

export function Notice({ name }: { name: string }) {
  return (
    <p className="section__notice">
      <Icon name="info" size={15} />
      <span>
        <NameText text={name} />
      </span>
    </p>
  );
}
