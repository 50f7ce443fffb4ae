// Which log lines the view shows and how it copies them.
import type { LogLine } from "../bridge";
import { formatTime } from "../store";

export type LogFilter = "all" | "problems" | "xray" | "sing-box" | "app";

export const logFilters: { id: LogFilter; label: string; passes: (line: LogLine) => boolean }[] = [
  { id: "all", label: "Все", passes: () => true },
  { id: "problems", label: "Ошибки", passes: (l) => l.level === "error" || l.level === "warning" },
  { id: "xray", label: "Xray", passes: (l) => l.source === "xray" },
  { id: "sing-box", label: "sing-box", passes: (l) => l.source === "sing-box" },
  { id: "app", label: "Приложение", passes: (l) => l.source === "app" },
];

const sourceLabels: Record<string, string> = { app: "Orvane", xray: "Xray", "sing-box": "sing-box" };
export const sourceLabel = (source: string) => sourceLabels[source] ?? source;

export function shownLines(lines: LogLine[], filter: LogFilter, query: string, showDebug: boolean): LogLine[] {
  const passes = logFilters.find((f) => f.id === filter)!.passes;
  const needle = query.trim().toLowerCase();
  return lines.filter(
    (line) =>
      (showDebug || line.level !== "debug") &&
      passes(line) &&
      (needle === "" || line.text.toLowerCase().includes(needle)),
  );
}

export const copiedText = (lines: LogLine[]) =>
  lines.map((line) => `${formatTime(line.timestampMs)} [${line.source}] ${line.text}`).join("\n");
