// Checks that what the native side sent has the shape the page draws from. A reply that fails the check becomes
// an ordinary failure (the failure screen or a toast); an event that fails it is dropped with a warning.
import type {
  AppSettings,
  ConfigPreview,
  CoreInfo,
  DownloadProgress,
  ImportResult,
  Library,
  LogLine,
  Notice,
  PingResult,
  Readiness,
  Status,
  TrafficSample,
  UpdateAllResult,
  UpdateSnapshot,
} from "../bridge";

export class ShapeError extends Error {}

// A check throws a Mismatch; each enclosing list or object adds its step to the path on the way out, so that a
// reply that fits (every reply, nearly always) builds no path texts at all.
class Mismatch {
  readonly path: string[] = [];
  constructor(readonly expected: string) {}
}

type Check = (value: unknown) => void;

const fail = (expected: string): never => {
  throw new Mismatch(expected);
};

const at = (error: unknown, step: string) => {
  if (error instanceof Mismatch) error.path.unshift(step);
  return error;
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

const text: Check = (v) => void (typeof v === "string" || fail("текст"));
const number: Check = (v) => void ((typeof v === "number" && Number.isFinite(v)) || fail("число"));
const boolean: Check = (v) => void (typeof v === "boolean" || fail("логическое значение"));
const any: Check = () => {};
const optional =
  (check: Check): Check =>
  (v) => {
    if (v !== null && v !== undefined) check(v);
  };
const listOf =
  (check: Check): Check =>
  (v) => {
    if (!Array.isArray(v)) fail("список");
    const list = v as unknown[];
    for (let i = 0; i < list.length; i++) {
      try {
        check(list[i]);
      } catch (error) {
        throw at(error, `[${i}]`);
      }
    }
  };
const object = (fields: Record<string, Check>): Check => {
  const entries = Object.entries(fields);
  return (v) => {
    if (!isObject(v)) fail("объект");
    for (const [key, check] of entries) {
      try {
        check((v as Record<string, unknown>)[key]);
      } catch (error) {
        throw at(error, `.${key}`);
      }
    }
  };
};
const tagged = object({ state: text });

const traffic = object({ upload: number, download: number, total: number, expire: optional(number) });
const profile = object({
  id: text,
  name: text,
  address: text,
  port: number,
  protocol: object({ kind: text }),
  stream: object({ network: text, security: text }),
  subscriptionId: optional(text),
});
const subscription = object({
  id: text,
  name: text,
  url: text,
  format: text,
  updatedAt: optional(number),
  updateIntervalHours: optional(number),
  traffic: optional(traffic),
  lastError: optional(text),
});
const library = object({
  profiles: listOf(profile),
  subscriptions: listOf(subscription),
  selectedId: optional(text),
  autoSelect: boolean,
});
const status = object({
  state: tagged,
  mode: text,
  profileId: optional(text),
  socksPort: number,
  httpPort: number,
  connectedAtMs: optional(number),
  check: tagged,
});
const settings = object({
  mode: text,
  socksPort: number,
  httpPort: number,
  enableIpv6: boolean,
  strictRoute: boolean,
  tunStack: text,
  mtu: number,
  dnsRemote: text,
  dnsLocal: text,
  logLevel: text,
  autoUpdateSubscriptions: boolean,
  trafficStats: boolean,
  providerConfigs: boolean,
  autostart: boolean,
  startMinimized: boolean,
  connectOnLaunch: boolean,
  closeToTray: boolean,
  runAsAdmin: boolean,
  routingMode: text,
  telegramViaVpn: boolean,
});
const coreInfo = object({ kind: text, installed: boolean, version: optional(text), path: text });
const readiness = object({ xray: coreInfo, singbox: coreInfo, elevated: boolean, binDir: text });
const logLine = object({ source: text, level: text, text: text, timestampMs: number });
const trafficSample = object({ uploadSpeed: number, downloadSpeed: number, uploaded: number, downloaded: number });
const pingResult = object({ id: text, latencyMs: optional(number), error: optional(text) });
const download = object({ kind: text, stage: text, received: number, total: optional(number) });
const notice = object({ tone: text, title: text, text: optional(text) });
const importResult = object({
  added: number,
  duplicates: number,
  skipped: number,
  subscriptionName: optional(text),
  library,
});
const updateAll = object({ updated: number, failed: number, library });
const snapshot = object({
  revision: number,
  enabled: boolean,
  phase: text,
  currentVersion: text,
  version: optional(text),
  notes: optional(text),
  downloaded: number,
  total: optional(number),
  checkedAt: optional(number),
  error: optional(text),
});
const preview = object({ xray: text, singbox: optional(text) });

function reader<T>(check: Check, what: string): (value: unknown) => T {
  return (value) => {
    try {
      check(value);
    } catch (error) {
      if (error instanceof Mismatch) throw new ShapeError(`${what}${error.path.join("")}: ожидалось ${error.expected}`);
      throw error;
    }
    return value as T;
  };
}

export const read = {
  status: reader<Status>(status, "состояние"),
  library: reader<Library>(library, "библиотека"),
  settings: reader<AppSettings>(settings, "настройки"),
  readiness: reader<Readiness>(readiness, "готовность"),
  coreInfo: reader<CoreInfo>(coreInfo, "ядро"),
  logLine: reader<LogLine>(logLine, "строка журнала"),
  trafficSample: reader<TrafficSample>(trafficSample, "трафик"),
  pings: reader<PingResult[]>(listOf(pingResult), "задержки"),
  download: reader<DownloadProgress>(download, "загрузка"),
  notice: reader<Notice>(notice, "уведомление"),
  importResult: reader<ImportResult>(importResult, "импорт"),
  updateAll: reader<UpdateAllResult>(updateAll, "обновление подписок"),
  snapshot: reader<UpdateSnapshot>(snapshot, "обновление"),
  preview: reader<ConfigPreview>(preview, "конфигурация"),
  anything: reader<unknown>(any, ""),
};

export function unexpectedReply(command: string, error: unknown): string {
  const detail = error instanceof Error ? error.message : String(error);
  return `неожиданный ответ ${command} (${detail})`;
}
