import type { Mode, Profile } from "../bridge";
import { Banner, Button, Icon } from "../components";
import { settingsDefaults } from "../generated/nativeRules";
import {
  FlagBadge,
  LatencyBadge,
  NameText,
  bestServer,
  parseServerName,
  serverLabel,
  usableServers,
  useNow,
  variantLabel,
} from "../servers";
import { formatBytes, formatElapsed, formatHostPort, formatSpeed, pluralRu, useStore, type Store } from "../store";
import { homeBanners } from "./banners";
import { DetailRow } from "./DetailRow";
import { CheckChip } from "./CheckChip";
import { ModeOption } from "./ModeOption";
import { SpeedChart } from "./SpeedChart";
import { SpeedValue } from "./SpeedValue";
import { SubscriptionTile } from "./SubscriptionTile";

const heroTitles = {
  disconnected: "Не подключено",
  connecting: "Подключение…",
  disconnecting: "Отключение…",
  failed: "Не удалось подключиться",
} as const;

/** What the Overview draws from the store: it draws again only when one of these changes. */
const pickHome = (s: Store) => ({
  loaded: s.loaded,
  status: s.status,
  library: s.library,
  readiness: s.readiness,
  settings: s.settings,
  traffic: s.traffic,
  history: s.history,
  pings: s.pings,
  pinging: s.pinging,
  selectedProfile: s.selectedProfile,
  subscriptionOf: s.subscriptionOf,
  connecting: s.isPending("connect"),
  restarting: s.isPending("restart"),
  connect: s.connect,
  disconnect: s.disconnect,
  setView: s.setView,
  setMode: s.setMode,
  copy: s.copy,
  restartAsAdmin: s.restartAsAdmin,
});

type HomeStore = ReturnType<typeof pickHome>;

/** Everything the Overview derives from the store at each drawing. */
function homeModel(store: HomeStore) {
  const { status, library, readiness, settings } = store;
  const state = status?.state.state ?? "disconnected";
  const connected = state === "connected";
  const busy = state === "connecting" || state === "disconnecting" || store.connecting;
  const mode: Mode = connected && status ? status.mode : (settings?.mode ?? "proxy");
  const auto = library.autoSelect;
  let shown: Profile | null = null;
  if ((state === "connected" || state === "connecting") && status?.profileId) {
    shown = library.profiles.find((p) => p.id === status.profileId) ?? null;
  }
  shown ??= store.selectedProfile;
  const best = bestServer(library.profiles, store.pings);
  const usableCount = usableServers(library.profiles).length;
  const subscription =
    store.subscriptionOf(shown ?? best?.profile) ?? (auto ? (library.subscriptions[0] ?? null) : null);
  const xrayMissing = !!readiness && !readiness.xray.installed;
  const modeReady = mode !== "tun" || (!!readiness && readiness.singbox.installed && readiness.elevated);
  const canConnect =
    store.loaded && !!readiness && (!!shown || (auto && usableCount > 0)) && !xrayMissing && modeReady && !busy;
  return { state, connected, busy, mode, auto, shown, best, usableCount, subscription, xrayMissing, canConnect };
}

const port = (...candidates: (number | undefined)[]) => candidates.find((p) => !!p);

export function HomeView({ onAdd }: { onAdd: () => void }) {
  const store = useStore(pickHome);
  const model = homeModel(store);
  const { status, settings, traffic } = store;
  const { state, connected, busy, mode, auto, shown, usableCount, subscription } = model;
  // While connected the clock ticks on the connection's own seconds, so the timer turns as each second begins.
  const now = useNow(1000, (connected && status?.connectedAtMs) || undefined);
  const banners = homeBanners(store, mode, now, subscription);

  const title =
    state === "connected"
      ? mode === "tun"
        ? "Защищено"
        : "Прокси включён"
      : heroTitles[state as keyof typeof heroTitles];
  const line = (() => {
    if (connected && status?.connectedAtMs) {
      return <span className="hero__timer">{formatElapsed(now - status.connectedAtMs)}</span>;
    }
    if (status?.state.state === "failed") return <span className="hero__error">{status.state.message}</span>;
    const hint = model.xrayMissing
      ? "Сначала установите ядро Xray"
      : auto && usableCount > 0
        ? "Нажмите — Orvane сам выберет самый быстрый сервер"
        : shown
          ? mode === "tun"
            ? "Весь трафик компьютера пойдёт через VPN"
            : "Нажмите, чтобы подключиться"
          : "Выберите локацию";
    return <span className="hero__hint">{hint}</span>;
  })();

  const press = () => {
    if (connected) void store.disconnect();
    else if (model.canConnect) void store.connect();
  };
  const socks = port(status?.socksPort, settings?.socksPort, settingsDefaults.socksPort);
  const http = port(status?.httpPort, settings?.httpPort, settingsDefaults.httpPort);
  const modesLocked = connected || busy || !settings;

  return (
    <section className="home" aria-labelledby="home-title">
      <header className="view-head">
        <div>
          <div className="view-head__kicker">ВАША СЕТЬ, ВАШИ ПРАВИЛА</div>
          <h1 id="home-title" className="view-head__title">
            Обзор подключения
          </h1>
          <p className="view-head__text">Управляйте соединением и следите за активностью сети.</p>
        </div>
        <div className="view-head__actions">
          <Button variant="primary" icon="plus" onClick={onAdd}>
            Добавить подписку
          </Button>
        </div>
      </header>

      {banners.length > 0 && (
        <div className="banners">
          {banners.map(({ key, ...banner }) => (
            <Banner key={key} {...banner} />
          ))}
        </div>
      )}

      <div className="home__grid">
        <div className={`tile hero hero--${state}`}>
          <div className="hero__power-wrap">
            <span className="hero__glow" aria-hidden="true" />
            <button
              type="button"
              className="hero__power"
              aria-label={connected ? "Отключиться" : "Подключиться"}
              disabled={busy || (!connected && !model.canConnect)}
              onClick={press}
            >
              <span className="hero__ring" aria-hidden="true" />
              <Icon name="power" size={46} />
            </button>
          </div>
          <h2 className="hero__title">{title}</h2>
          <div className="hero__line">{line}</div>
          {connected && status && <CheckChip status={status} />}
          <button type="button" className="picker" onClick={() => store.setView("locations")}>
            <Picker store={store} model={model} />
            <Icon name="chevronRight" size={18} className="picker__chevron" />
          </button>
        </div>

        <div className="tile home__mode">
          <h2 className="tile__title">Режим работы</h2>
          <div className="mode-options" role="radiogroup" aria-label="Режим работы">
            <ModeOption
              value="proxy"
              current={mode}
              icon="globe"
              title="Прокси"
              text="Программы с настройкой прокси"
              disabled={modesLocked}
              onChoose={() => void store.setMode("proxy")}
            />
            <ModeOption
              value="tun"
              current={mode}
              icon="shield"
              title="Весь трафик"
              text="Все программы через туннель TUN"
              disabled={modesLocked}
              onChoose={() => void store.setMode("tun")}
            />
          </div>
          {connected && <p className="tile__note">Режим меняется после отключения</p>}
        </div>

        <div className="tile home__speed">
          <div className="tile__head">
            <h2 className="tile__title">Скорость</h2>
            <div className="legend">
              <span className="legend__item legend__item--down">загрузка</span>
              <span className="legend__item legend__item--up">отдача</span>
            </div>
          </div>
          <div className="speed-values">
            <SpeedValue
              icon="arrowDown"
              tone="down"
              value={connected && traffic ? formatSpeed(traffic.downloadSpeed) : "—"}
              total={connected && traffic ? `всего ${formatBytes(traffic.downloaded)}` : "нет данных"}
            />
            <SpeedValue
              icon="arrowUp"
              tone="up"
              value={connected && traffic ? formatSpeed(traffic.uploadSpeed) : "—"}
              total={connected && traffic ? `всего ${formatBytes(traffic.uploaded)}` : "нет данных"}
            />
          </div>
          {settings && !settings.trafficStats ? (
            <p className="tile__note">Статистика выключена в настройках</p>
          ) : (
            <SpeedChart points={store.history} />
          )}
        </div>

        <div className="tile home__sub">
          {subscription ? (
            <SubscriptionTile subscription={subscription} now={now} />
          ) : (
            <>
              <h2 className="tile__title">Подписка</h2>
              <p className="tile__text">
                {store.library.profiles.length > 0 ? "Серверы добавлены вручную." : "Добавьте свою первую подписку."}{" "}
                Подписка Remnawave даёт автообновление, маршрутизацию и автовыбор сервера.
              </p>
              <div>
                <Button size="small" icon="plus" onClick={onAdd}>
                  Добавить подписку
                </Button>
              </div>
            </>
          )}
        </div>

        <div className="tile home__details">
          <h2 className="tile__title">Соединение</h2>
          <div className="details">
            <DetailRow
              label="Сервер"
              value={shown ? formatHostPort(shown.address, shown.port) : auto ? "выберется при подключении" : "—"}
            />
            <DetailRow
              label="Задержка"
              value={status?.check.state === "ok" ? `${status.check.latencyMs} мс через сервер` : "—"}
            />
            <DetailRow
              label="SOCKS5"
              value={`127.0.0.1:${socks}`}
              onCopy={() => void store.copy(`127.0.0.1:${socks}`, "Адрес SOCKS5 скопирован")}
            />
            <DetailRow
              label="HTTP"
              value={`127.0.0.1:${http}`}
              onCopy={() => void store.copy(`127.0.0.1:${http}`, "Адрес HTTP-прокси скопирован")}
            />
          </div>
        </div>
      </div>
    </section>
  );
}

function Picker({ store, model }: { store: HomeStore; model: ReturnType<typeof homeModel> }) {
  const { shown, auto, best, usableCount } = model;
  if (shown) {
    const name = parseServerName(shown.name);
    const ping = store.pings[shown.id];
    return (
      <>
        <FlagBadge flag={name.flag} size={40} auto={name.auto || auto} />
        <span className="picker__body">
          <span className="picker__title">
            <NameText text={name.title} />
          </span>
          <span className="picker__meta">
            {auto && <span className="chip chip--auto">Автовыбор</span>}
            <span className="chip">
              <NameText text={variantLabel(shown)} />
            </span>
            <span className="picker__label">{serverLabel(shown)}</span>
          </span>
        </span>
        <LatencyBadge ms={ping?.latencyMs} error={ping?.error} pending={store.pinging} />
      </>
    );
  }
  if (auto && usableCount > 0) {
    return (
      <>
        <span className="bolt-tile">
          <Icon name="bolt" size={20} />
        </span>
        <span className="picker__body">
          <span className="picker__title">Автовыбор</span>
          <span className="picker__meta">
            <span className="chip chip--auto">Рекомендуется</span>
            <span className="picker__label">
              {best ? (
                <>
                  быстрее всех: <NameText text={parseServerName(best.profile.name).title} />
                </>
              ) : (
                `самый быстрый из ${usableCount} ${pluralRu(usableCount, "сервера", "серверов", "серверов")}`
              )}
            </span>
          </span>
        </span>
        <LatencyBadge ms={best?.ms} pending={store.pinging} />
      </>
    );
  }
  return (
    <>
      <FlagBadge size={40} />
      <span className="picker__body">
        <span className="picker__title">Локация не выбрана</span>
        <span className="picker__label">Добавьте подписку на вкладке «Локации»</span>
      </span>
    </>
  );
}
