// Display formats shared by every view. Numbers, dates and times come from the web view's locale data for ru-RU.

const locale = "ru-RU";
const byteUnits = ["Б", "КБ", "МБ", "ГБ", "ТБ"];

// Each format is made when it is first used: a number or date format loads its locale data into the renderer
// (about a megabyte for these, measured with heaptrack), and the Overview at rest draws none of them.
export function once<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}

const wholeNumber = once(() => new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }));
const oneDecimal = once(() => new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }));
const plurals = once(() => new Intl.PluralRules(locale));
const dateFormat = once(() => new Intl.DateTimeFormat(locale, { day: "numeric", month: "long", year: "numeric" }));
const dateTimeFormat = once(
  () =>
    new Intl.DateTimeFormat(locale, {
      day: "numeric",
      month: "long",
      hour: "2-digit",
      minute: "2-digit",
    }),
);
const timeFormat = once(
  () => new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit", second: "2-digit" }),
);

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return "0 Б";
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < byteUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value >= 100 || unit === 0 ? wholeNumber() : oneDecimal();
  return `${digits.format(value)} ${byteUnits[unit]}`;
}

export function formatSpeed(n: number): string {
  return `${formatBytes(n)}/с`;
}

/** Russian plural of a whole number: "1 сервер", "2 сервера", "5 серверов". */
export function pluralRu(n: number, one: string, few: string, many: string): string {
  if (!Number.isInteger(n)) return many;
  switch (plurals().select(Math.abs(n))) {
    case "one":
      return one;
    case "few":
      return few;
    default:
      return many;
  }
}

export function formatDate(seconds: number): string {
  return dateFormat().format(seconds * 1000);
}

export function formatDateTime(seconds: number): string {
  return dateTimeFormat().format(seconds * 1000);
}

export function formatTime(ms: number): string {
  return timeFormat().format(ms);
}

export function formatAgo(seconds: number, nowMs: number): string {
  const age = Math.max(0, Math.round(nowMs / 1000 - seconds));
  if (!Number.isFinite(age)) return "—";
  if (age < 60) return "только что";
  const minutes = Math.floor(age / 60);
  if (minutes < 60) return `${minutes} мин назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч назад`;
  const days = Math.floor(hours / 24);
  return `${days} ${pluralRu(days, "день", "дня", "дней")} назад`;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** A running duration: "00:05:09", or "1 д 01:01:01" from one day on. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000)) || 0;
  const days = Math.floor(s / 86400);
  const clock = [Math.floor((s % 86400) / 3600), Math.floor((s % 3600) / 60), s % 60].map(twoDigits).join(":");
  return days > 0 ? `${days} д ${clock}` : clock;
}

/** A server's address as the user reads it: "[2001:db8::1]:443" for an IPv6 host, "de.example:443" otherwise. */
export function formatHostPort(host: string, port: number): string {
  const bracketed = host.includes(":") && !(host.startsWith("[") && host.endsWith("]"));
  return `${bracketed ? `[${host}]` : host}:${port}`;
}

/** The text of a failure as the user reads it, its first letter upper-cased. */
export function errorText(e: unknown): string {
  let text: string;
  if (typeof e === "string") text = e;
  else if (e instanceof Error) text = e.message;
  else text = "неизвестная ошибка";
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + text.slice(head.length);
}
