// The records the native side sends to the page, as JSON.

export type Tone = "success" | "error" | "info";
export type CoreKind = "xray" | "sing-box";
export type Mode = "proxy" | "tun";
export type LogLevel = "debug" | "info" | "warning" | "error";

export type ConnectionState =
  { state: "disconnected" | "connecting" | "connected" | "disconnecting" } | { state: "failed"; message: string };

export type CheckState =
  { state: "idle" | "checking" } | { state: "ok"; latencyMs: number } | { state: "failed"; message: string };

export interface Status {
  state: ConnectionState;
  mode: Mode;
  profileId: string | null;
  profileName: string | null;
  server: string | null;
  socksPort: number;
  httpPort: number;
  connectedAtMs: number | null;
  check: CheckState;
}

export interface Profile {
  id: string;
  name: string;
  address: string;
  port: number;
  protocol: { kind: string; [key: string]: unknown };
  stream: { network: string; security: string; [key: string]: unknown };
  sourceLink?: string | null;
  subscriptionId?: string | null;
  template?: unknown;
}

export interface TrafficInfo {
  upload: number;
  download: number;
  total: number;
  expire: number | null;
}

export interface Subscription {
  id: string;
  name: string;
  url: string;
  format: "links" | "xray-json";
  jsonProbed: boolean;
  updatedAt: number | null;
  lastAttemptAt: number | null;
  updateIntervalHours: number | null;
  traffic: TrafficInfo | null;
  supportUrl: string | null;
  webPageUrl: string | null;
  announce: string | null;
  lastError: string | null;
  refillAt: number | null;
  deviceBound: boolean;
}

export interface Library {
  profiles: Profile[];
  subscriptions: Subscription[];
  selectedId: string | null;
  autoSelect: boolean;
}

export interface AppSettings {
  mode: Mode;
  socksPort: number;
  httpPort: number;
  enableIpv6: boolean;
  strictRoute: boolean;
  tunStack: "mixed" | "system" | "gvisor";
  mtu: number;
  dnsRemote: string;
  dnsLocal: string;
  logLevel: LogLevel | "none";
  autoUpdateSubscriptions: boolean;
  trafficStats: boolean;
  providerConfigs: boolean;
  autostart: boolean;
  startMinimized: boolean;
  connectOnLaunch: boolean;
  closeToTray: boolean;
  runAsAdmin: boolean;
  routingMode: "provider" | "global";
  telegramViaVpn: boolean;
}

export interface CoreInfo {
  kind: CoreKind;
  installed: boolean;
  version: string | null;
  path: string;
}

export interface Readiness {
  xray: CoreInfo;
  singbox: CoreInfo;
  elevated: boolean;
  binDir: string;
}

export interface LogLine {
  source: string;
  level: LogLevel;
  text: string;
  timestampMs: number;
}

export interface TrafficSample {
  uploadSpeed: number;
  downloadSpeed: number;
  uploaded: number;
  downloaded: number;
}

export interface TrafficPoint {
  up: number;
  down: number;
}

export interface PingResult {
  id: string;
  latencyMs: number | null;
  error: string | null;
}

export interface DownloadProgress {
  kind: CoreKind;
  stage: "resolving" | "downloading" | "verifying" | "installing";
  received: number;
  total: number | null;
}

export interface Notice {
  tone: Tone;
  title: string;
  text: string;
}

export interface ImportResult {
  added: number;
  duplicates: number;
  skipped: number;
  subscriptionName: string | null;
  library: Library;
}

export interface UpdateAllResult {
  updated: number;
  failed: number;
  library: Library;
}

export interface UpdateSnapshot {
  revision: number;
  enabled: boolean;
  phase: string;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  checkedAt: number | null;
  error: string | null;
}

export interface ConfigPreview {
  xray: string;
  singbox: string | null;
}
