// The records the page's tests answer with, for the unit tests' scripted bridge (scriptedBridge.ts) and the
// browser tests' stand-in (tests/browser/fixtures.mjs) alike: a disconnected client with no servers, and builders
// of servers, subscriptions and libraries. Plain JavaScript, so that Node reads it as it is; records.d.mts types it.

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

const binDir = "C:\\Orvane\\bin";
const core = (kind) => ({ kind, installed: true, version: "1.8.0", path: `${binDir}\\${kind}.exe` });
export const readiness = { xray: core("xray"), singbox: core("sing-box"), elevated: false, binDir };

/** A VLESS server over Reality; its address differs with the length of its id. */
export const profile = (id, name = "Германия", extra = {}) => ({
  id,
  name,
  address: `203.0.113.${id.length % 250}`,
  port: 443,
  protocol: { kind: "vless", id: "00000000-0000-4000-8000-000000000000", flow: "", encryption: "none" },
  stream: { network: "tcp", security: "reality", alpn: [] },
  sourceLink: null,
  subscriptionId: null,
  ...extra,
});

/** A subscription that says nothing of itself beyond its address. */
export const subscription = (id, name = "Провайдер", extra = {}) => ({
  id,
  name,
  url: `https://panel.example/sub/${id}`,
  format: "links",
  jsonProbed: false,
  updatedAt: null,
  lastAttemptAt: null,
  updateIntervalHours: null,
  traffic: null,
  supportUrl: null,
  webPageUrl: null,
  announce: null,
  lastError: null,
  refillAt: null,
  deviceBound: false,
  ...extra,
});

export const library = (profiles = [], subscriptions = [], extra = {}) => ({
  profiles,
  subscriptions,
  selectedId: null,
  autoSelect: false,
  ...extra,
});

/** The replies of the first load (status, library, settings, readiness). */
export const firstLoad = () => ({
  get_status: status(),
  get_library: library(),
  get_settings: settings,
  get_readiness: readiness,
});
