import { useEffect, useState, type ReactNode } from "react";
import type { AppSettings, ConfigPreview, CoreInfo } from "../bridge";
import { Button, Icon, Logo, Segmented, Spinner, Switch } from "../components";
import { ConfigPreviewDialog, type PreviewCore } from "../preview/ConfigPreviewDialog";
import { longVersionLabel, productName } from "../product";
import { useStore } from "../store";
import { AppUpdateTile } from "../update/AppUpdateTile";
import type { AppUpdateState } from "../update/useAppUpdateState";
import { CoreInstallControl } from "../cores/CoreInstallControl";
import { settingsDefaults, settingsLimits } from "../generated/nativeRules";
import { portFromText, leadingInteger } from "./numbers";
import { SettingsRow, SettingsSection } from "./SettingsSection";

type Edit = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => void;

export function SettingsView({ updates, onOpenUpdate }: { updates: AppUpdateState; onOpenUpdate: () => void }) {
  const store = useStore((s) => ({
    settings: s.settings,
    connected: s.status?.state.state === "connected",
    hasSubscriptions: s.library.subscriptions.length > 0,
    hasSelection: !!s.selectedProfile,
    saving: s.isPending("settings"),
    updatingAll: s.isPending("updateAll"),
    previewing: s.isPending("preview"),
    saveSettings: s.saveSettings,
    updateAllSubscriptions: s.updateAllSubscriptions,
    previewConfig: s.previewConfig,
    copy: s.copy,
  }));
  const stored = store.settings;
  // The local copy follows every new stored value; unsaved edits go with the old one.
  const [copy, setCopy] = useState({ base: stored, form: stored });
  if (copy.base !== stored) setCopy({ base: stored, form: stored });
  const form = copy.base === stored ? copy.form : stored;
  const [preview, setPreview] = useState<ConfigPreview | null>(null);
  const [previewCore, setPreviewCore] = useState<PreviewCore>("xray");
  const dirty = !!form && JSON.stringify(form) !== JSON.stringify(stored);
  useEffect(() => {
    document.body.classList.toggle("with-save-bar", dirty);
    return () => document.body.classList.remove("with-save-bar");
  }, [dirty]);

  if (!stored || !form) {
    return (
      <div className="settings-loading">
        <Spinner size={22} />
      </div>
    );
  }

  const edit: Edit = (key, value) => setCopy((c) => ({ ...c, form: c.form && { ...c.form, [key]: value } }));
  const { connected } = store;
  const toggle = (key: keyof AppSettings, label: string, disabled = false) => (
    <Switch on={form[key] as boolean} label={label} disabled={disabled} onChange={(on) => edit(key, on as never)} />
  );
  const choice = <K extends "tunStack" | "logLevel">(key: K, label: string, options: [AppSettings[K], string][]) => (
    <Select label={label} value={form[key]} options={options} onChange={(v) => edit(key, v as AppSettings[K])} />
  );

  return (
    <section className="settings" aria-labelledby="settings-title">
      <header className="view-head">
        <h1 id="settings-title" className="view-head__title">
          Настройки
        </h1>
        <p className="view-head__text">Параметры подключения применяются при следующем подключении.</p>
      </header>
      <div className="settings__grid">
        <AppUpdateTile updates={updates} onOpen={onOpenUpdate} />

        <SettingsSection icon="home" title="Приложение">
          <SettingsRow
            title="Запускать от имени администратора"
            hint="Windows спросит разрешение при запуске. Без прав не работает режим «Весь трафик»."
          >
            {toggle("runAsAdmin", "Запускать от имени администратора")}
          </SettingsRow>
          <SettingsRow
            title="Запускать вместе с Windows"
            hint={
              form.runAsAdmin
                ? "Через Планировщик заданий — сразу с правами администратора, без окна UAC."
                : "Orvane появится в трее сразу после входа в систему."
            }
          >
            {toggle("autostart", "Автозапуск")}
          </SettingsRow>
          <SettingsRow title="Запускать свёрнутым" hint="При автозапуске не показывать окно — только значок в трее.">
            {toggle("startMinimized", "Запускать свёрнутым", !form.autostart)}
          </SettingsRow>
          <SettingsRow title="Подключаться при запуске" hint="К последней выбранной локации.">
            {toggle("connectOnLaunch", "Подключаться при запуске")}
          </SettingsRow>
          <SettingsRow
            title="Сворачивать в трей"
            hint="Крестик прячет окно, VPN продолжает работать. Выход — из меню значка в трее."
          >
            {toggle("closeToTray", "Сворачивать в трей")}
          </SettingsRow>
        </SettingsSection>

        <SettingsSection icon="globe" title="Подключение">
          <SettingsRow title="Режим по умолчанию" hint="«Весь трафик» пропускает через VPN все программы.">
            <Segmented
              label="Режим"
              value={form.mode}
              options={[
                { value: "proxy", label: "Прокси" },
                { value: "tun", label: "Весь трафик" },
              ]}
              onChange={(mode) => edit("mode", mode)}
            />
          </SettingsRow>
          <SettingsRow title="Порт SOCKS5" hint="Слушает только 127.0.0.1 — из сети недоступен.">
            <NumberField
              label="Порт SOCKS5"
              value={form.socksPort}
              read={portFromText}
              onChange={(v) => edit("socksPort", v)}
            />
          </SettingsRow>
          <SettingsRow title="Порт HTTP-прокси">
            <NumberField
              label="Порт HTTP-прокси"
              value={form.httpPort}
              read={portFromText}
              onChange={(v) => edit("httpPort", v)}
            />
          </SettingsRow>
          <SettingsRow title="Статистика трафика" hint="Скорость и объём на главной.">
            {toggle("trafficStats", "Статистика трафика")}
          </SettingsRow>
        </SettingsSection>

        <SettingsSection icon="route" title="Маршрутизация">
          <SettingsRow
            title="Что пускать через VPN"
            hint={
              form.routingMode === "provider"
                ? "Как у провайдера: обычно через VPN — только заблокированные сайты, остальное напрямую."
                : "Весь трафик через VPN. Напрямую — только локальная сеть и то, что провайдер оставил напрямую отдельно (например, торренты)."
            }
          >
            <Segmented
              label="Маршрутизация"
              value={form.routingMode}
              options={[
                { value: "provider", label: "Как у провайдера" },
                { value: "global", label: "Всё" },
              ]}
              onChange={(mode) => edit("routingMode", mode)}
            />
          </SettingsRow>
          <SettingsRow
            title="Telegram через VPN"
            hint="Telegram подключается по IP-адресам, и списки сайтов провайдеров его пропускают — тогда он идёт напрямую и не работает."
          >
            {toggle("telegramViaVpn", "Telegram через VPN")}
          </SettingsRow>
        </SettingsSection>

        <SettingsSection icon="refresh" title="Подписки">
          <SettingsRow
            title="Конфиги провайдера"
            hint="Запрашивать у панели полные конфиги Xray: работают её маршрутизация, автовыбор сервера и Hysteria."
          >
            {toggle("providerConfigs", "Конфиги провайдера")}
          </SettingsRow>
          <SettingsRow title="Автообновление" hint="По интервалу, который присылает провайдер.">
            {toggle("autoUpdateSubscriptions", "Автообновление подписок")}
          </SettingsRow>
          <SettingsRow title="Обновить сейчас" hint="Пока VPN подключён, подписки загружаются через туннель.">
            <Button
              size="small"
              icon="refresh"
              loading={store.updatingAll}
              disabled={!store.hasSubscriptions}
              onClick={() => void store.updateAllSubscriptions()}
            >
              Обновить все
            </Button>
          </SettingsRow>
        </SettingsSection>

        <SettingsSection icon="shield" title="Режим «Весь трафик»">
          <SettingsRow title="IPv6 в туннеле" hint="Только если сервер поддерживает IPv6.">
            {toggle("enableIpv6", "IPv6")}
          </SettingsRow>
          <SettingsRow
            title="Строгая маршрутизация"
            hint="Закрывает утечки DNS и IPv6 мимо туннеля. Может мешать VirtualBox."
          >
            {toggle("strictRoute", "Строгая маршрутизация")}
          </SettingsRow>
          <SettingsRow title="Сетевой стек" hint="mixed — TCP через систему, UDP через gVisor.">
            {choice("tunStack", "Сетевой стек", [
              ["mixed", "mixed"],
              ["system", "system"],
              ["gvisor", "gvisor"],
            ])}
          </SettingsRow>
          <SettingsRow
            title="MTU"
            hint={`От ${settingsLimits.mtu.min} до ${settingsLimits.mtu.max}. По умолчанию ${settingsDefaults.mtu}.`}
          >
            <NumberField label="MTU" value={form.mtu} read={leadingInteger} onChange={(v) => edit("mtu", v)} />
          </SettingsRow>
        </SettingsSection>

        <SettingsSection icon="lock" title="DNS">
          <SettingsRow stacked title="DNS через туннель" hint="Форматы: 1.1.1.1, tls://…, https://…/dns-query.">
            <TextField label="DNS через туннель" value={form.dnsRemote} onChange={(v) => edit("dnsRemote", v)} />
          </SettingsRow>
          <SettingsRow stacked title="Прямой DNS" hint="Только для имён самих серверов. Нужен IP-адрес.">
            <TextField label="Прямой DNS" value={form.dnsLocal} onChange={(v) => edit("dnsLocal", v)} />
          </SettingsRow>
        </SettingsSection>

        <CoresSection />

        <SettingsSection icon="code" title="Диагностика">
          <SettingsRow
            title="Подробность журнала"
            hint="«Подробно» и «Отладка» показывают каждое соединение. «Выключен» убирает вкладку «Журнал»."
          >
            {choice("logLevel", "Подробность журнала", [
              ["error", "Только ошибки"],
              ["warning", "Предупреждения"],
              ["info", "Подробно"],
              ["debug", "Отладка"],
              ["none", "Выключен"],
            ])}
          </SettingsRow>
          <SettingsRow title="Конфиг ядер" hint="Что уйдёт в Xray и sing-box для выбранной локации.">
            <Button
              size="small"
              variant="ghost"
              icon="code"
              loading={store.previewing}
              disabled={!store.hasSelection}
              onClick={async () => {
                const reply = await store.previewConfig();
                if (reply) setPreview(reply);
              }}
            >
              Показать
            </Button>
          </SettingsRow>
        </SettingsSection>

        <section className="settings-tile settings-about" aria-label="О программе">
          <Logo size={48} />
          <div>
            <div className="settings-about__name">{productName}</div>
            <div className="settings-about__line">Версия {longVersionLabel()} · Xray + sing-box</div>
            <div className="settings-about__small">Флаги — Twemoji (CC BY 4.0)</div>
          </div>
        </section>
      </div>

      {dirty && (
        <div className="save-bar" role="region" aria-label="Несохранённые изменения">
          <Icon name="info" size={17} />
          <span className="save-bar__text">
            {connected ? "Параметры подключения применятся после переподключения" : "Есть несохранённые изменения"}
          </span>
          <div className="save-bar__buttons">
            <Button variant="ghost" onClick={() => setCopy({ base: stored, form: stored })}>
              Отменить
            </Button>
            <Button variant="primary" icon="check" loading={store.saving} onClick={() => void store.saveSettings(form)}>
              Сохранить
            </Button>
          </div>
        </div>
      )}

      <ConfigPreviewDialog
        preview={preview}
        core={previewCore}
        onCore={setPreviewCore}
        onClose={() => setPreview(null)}
        onCopy={(text) => void store.copy(text, "Конфиг скопирован")}
      />
    </section>
  );
}

function NumberField({
  label,
  value,
  read,
  onChange,
}: {
  label: string;
  value: number;
  read: (text: string) => number;
  onChange: (value: number) => void;
}) {
  return (
    <input
      className="field field--number"
      type="text"
      inputMode="numeric"
      aria-label={label}
      value={String(value)}
      onChange={(event) => onChange(read(event.target.value))}
    />
  );
}

function TextField({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <input
      className="field field--wide field--mono"
      type="text"
      aria-label={label}
      spellCheck={false}
      autoComplete="off"
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function Select({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}) {
  return (
    <select className="field field--select" aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

function CoresSection() {
  const store = useStore((s) => ({
    readiness: s.readiness,
    restarting: s.isPending("restart"),
    restartAsAdmin: s.restartAsAdmin,
    openBinDir: s.openBinDir,
  }));
  const readiness = store.readiness;
  let body: ReactNode;
  if (!readiness) {
    body = (
      <div className="settings-tile__spinner">
        <Spinner size={22} />
      </div>
    );
  } else {
    body = (
      <>
        <CoreRow title="Xray" hint="Протоколы VLESS, REALITY, XHTTP, Hysteria, Trojan." info={readiness.xray} />
        <CoreRow title="sing-box" hint="Виртуальный адаптер для режима «Весь трафик»." info={readiness.singbox} />
        <SettingsRow
          title="Права администратора"
          hint={readiness.elevated ? "Есть — режим «Весь трафик» доступен." : "Нет — режим «Весь трафик» недоступен."}
        >
          {readiness.elevated ? (
            <span className="state-pill state-pill--ok">
              <Icon name="check" size={13} /> Есть
            </span>
          ) : (
            <Button size="small" icon="shield" loading={store.restarting} onClick={() => void store.restartAsAdmin()}>
              Перезапустить
            </Button>
          )}
        </SettingsRow>
        <SettingsRow title="Папка с ядрами" hint={readiness.binDir || undefined}>
          <Button size="small" variant="ghost" icon="folder" onClick={() => void store.openBinDir()}>
            Открыть
          </Button>
        </SettingsRow>
      </>
    );
  }
  return (
    <SettingsSection icon="server" title="Ядра">
      {body}
    </SettingsSection>
  );
}

function CoreRow({ title, hint, info }: { title: string; hint: string; info: CoreInfo }) {
  return (
    <SettingsRow title={title} hint={hint}>
      <div className="core-row">
        {info.installed ? (
          <span className="state-pill state-pill--ok">v{info.version ?? "?"}</span>
        ) : (
          <span className="state-pill state-pill--warn">не установлен</span>
        )}
        <CoreInstallControl kind={info.kind} update={info.installed} />
      </div>
    </SettingsRow>
  );
}
