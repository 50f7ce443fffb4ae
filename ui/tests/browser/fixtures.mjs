// Records the tests' stand-in answers with: a disconnected client with no servers.
export const settings = {
  mode: "proxy",
  socksPort: 10808,
  httpPort: 10809,
  enableIpv6: false,
  strictRoute: true,
  tunStack: "mixed",
  mtu: 9000,
  dnsRemote: "https://dns.example/dns-query",
  dnsLocal: "192.0.2.53",
  logLevel: "warning",
  autoUpdateSubscriptions: true,
  trafficStats: true,
  providerConfigs: true,
  autostart: false,
  startMinimized: true,
  connectOnLaunch: false,
  closeToTray: true,
  runAsAdmin: true,
  routingMode: "provider",
  telegramViaVpn: true,
};

export const status = (state = "disconnected", mode = "proxy") => ({
  state: { state },
  mode,
  profileId: null,
  profileName: null,
  server: null,
  socksPort: 10808,
  httpPort: 10809,
  connectedAtMs: null,
  check: { state: "idle" },
});

const core = (kind) => ({ kind, installed: true, version: "1.8.0", path: `C:\\Orvane\\bin\\${kind}.exe` });

export const updateSnapshot = (extra = {}) => ({
  revision: 1,
  enabled: true,
  phase: "idle",
  currentVersion: "0.2.0",
  version: null,
  notes: null,
  downloaded: 0,
  total: null,
  checkedAt: null,
  error: null,
  ...extra,
});

export const replies = () => ({
  get_status: status(),
  get_library: { profiles: [], subscriptions: [], selectedId: null, autoSelect: false },
  get_settings: settings,
  get_readiness: { xray: core("xray"), singbox: core("sing-box"), elevated: false, binDir: "C:\\Orvane\\bin" },
  get_app_update: updateSnapshot(),
});

export const profile = (id, name, extra = {}) => ({
  id,
  name,
  address: `203.0.113.${id.length % 250}`,
  port: 443,
  protocol: { kind: "vless", id: "00000000-0000-4000-8000-000000000000", flow: "", encryption: "none" },
  stream: { network: "tcp", security: "reality" },
  sourceLink: null,
  subscriptionId: null,
  ...extra,
});

export const subscription = (id, name, extra = {}) => ({
  id,
  name,
  url: `https://panel.example/sub/${id}`,
  format: "links",
  jsonProbed: false,
  updatedAt: Math.floor(Date.now() / 1000) - 3 * 3600,
  lastAttemptAt: null,
  updateIntervalHours: 12,
  traffic: { upload: 2 * 2 ** 30, download: 30 * 2 ** 30, total: 100 * 2 ** 30, expire: Math.floor(Date.now() / 1000) + 20 * 86400 },
  supportUrl: "https://t.me/provider_support",
  webPageUrl: "https://panel.example/cabinet",
  announce: null,
  lastError: null,
  refillAt: null,
  deviceBound: true,
  ...extra,
});

/** A provider's subscription with two German variants, a Dutch server, a balancer row and an information row. */
export function providerLibrary(extra = {}) {
  const sub = subscription("sub-1", "Северный ветер");
  const own = { subscriptionId: sub.id };
  return {
    profiles: [
      profile("p-de-a", "🇩🇪 Германия • A", own),
      profile("p-de-b", "🇩🇪 Германия • B", { ...own, stream: { network: "xhttp", security: "tls" } }),
      profile("p-nl", "🇳🇱 Нидерланды • Амстердам", { ...own, protocol: { kind: "trojan", password: "x" }, stream: { network: "ws", security: "tls" } }),
      profile("p-info", "Осталось 68 ГБ · до 5 января", { ...own, address: "0.0.0.0", port: 1 }),
      profile("p-fi", "🇫🇮 Финляндия", { protocol: { kind: "shadowsocks", method: "aes-128-gcm", password: "x" } }),
    ],
    subscriptions: [sub],
    selectedId: "p-de-a",
    autoSelect: false,
    ...extra,
  };
}
