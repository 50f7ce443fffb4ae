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

export const replies = () => ({
  get_status: status(),
  get_library: { profiles: [], subscriptions: [], selectedId: null, autoSelect: false },
  get_settings: settings,
  get_readiness: { xray: core("xray"), singbox: core("sing-box"), elevated: false, binDir: "C:\\Orvane\\bin" },
});
