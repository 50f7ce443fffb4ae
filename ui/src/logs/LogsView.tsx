import { memo, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { LogLine } from "../bridge";
import { Button, Icon, useWindowedRows } from "../components";
import { formatTime, useStore } from "../store";
import { copiedText, logFilters, shownLines, sourceLabel, type LogFilter } from "./logLines";

const followDistancePx = 24;

/** From this many shown lines on, only the rows near the visible part of the list are in the document. */
export const windowFromLines = 150;
// A first guess of a row's height (one line of text) before the row has been drawn and measured.
const rowEstimatePx = 19;
// The list's padding above its first row (.logs__list).
const listPaddingPx = 10;

// Each buffered line keeps its row while older lines leave the buffer, so a burst redraws only the new rows.
const lineKeys = new WeakMap<LogLine, number>();
let nextLineKey = 0;
function lineKey(line: LogLine): number {
  let key = lineKeys.get(line);
  if (key === undefined) lineKeys.set(line, (key = nextLineKey++));
  return key;
}

export function LogsView() {
  const store = useStore((s) => ({
    logs: s.logs,
    showDebug: s.settings?.logLevel === "debug",
    copy: s.copy,
    clearLogs: s.clearLogs,
  }));
  const [filter, setFilter] = useState<LogFilter>("all");
  const [query, setQuery] = useState("");
  const [following, setFollowing] = useState(true);
  const list = useRef<HTMLDivElement>(null);
  const { showDebug } = store;
  const shown = useMemo(() => shownLines(store.logs, filter, query, showDebug), [store.logs, filter, query, showDebug]);

  useLayoutEffect(() => {
    const element = list.current;
    if (following && element) element.scrollTop = element.scrollHeight;
  }, [shown, following]);

  const onScroll = () => {
    const element = list.current!;
    const distance = element.scrollHeight - element.scrollTop - element.clientHeight;
    setFollowing(distance < followDistancePx);
  };

  return (
    <section className="logs" aria-labelledby="logs-title">
      <header className="view-head">
        <div>
          <h1 id="logs-title" className="view-head__title">
            Журнал
          </h1>
          <p className="view-head__text">Вывод Xray, sing-box и сообщения Orvane. Секреты подписок сюда не попадают.</p>
        </div>
        <div className="view-head__actions">
          <Button
            size="small"
            icon="copy"
            disabled={shown.length === 0}
            onClick={() => void store.copy(copiedText(shown), "Журнал скопирован")}
          >
            Копировать
          </Button>
          <Button
            size="small"
            variant="ghost"
            icon="trash"
            disabled={store.logs.length === 0}
            onClick={store.clearLogs}
          >
            Очистить
          </Button>
        </div>
      </header>
      <div className="logs__toolbar">
        <div className="chips" role="tablist" aria-label="Фильтр журнала">
          {logFilters.map((f) => (
            <button
              key={f.id}
              type="button"
              role="tab"
              aria-selected={f.id === filter}
              className={f.id === filter ? "chip-tab chip-tab--selected" : "chip-tab"}
              onClick={() => setFilter(f.id)}
            >
              {f.label}
            </button>
          ))}
        </div>
        <label className="search search--compact">
          <Icon name="search" size={15} />
          <input
            type="search"
            placeholder="Поиск"
            aria-label="Поиск по журналу"
            spellCheck={false}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </label>
      </div>
      <div className="logs__frame">
        <div ref={list} className="logs__list selectable" role="log" aria-label="Строки журнала" onScroll={onScroll}>
          {shown.length === 0 ? (
            <div className="logs__empty">
              <Icon name="terminal" size={28} />
              {store.logs.length === 0
                ? "Пока пусто. Здесь появится вывод ядер после подключения."
                : "Под фильтр ничего не подходит."}
            </div>
          ) : shown.length >= windowFromLines ? (
            <WindowedLines lines={shown} following={following} />
          ) : (
            shown.map((line) => <Row key={lineKey(line)} line={line} />)
          )}
        </div>
        {!following && shown.length > 0 && (
          <button type="button" className="logs__latest" onClick={() => setFollowing(true)}>
            <Icon name="arrowDown" size={15} /> К последним строкам
          </button>
        )}
      </div>
    </section>
  );
}

const sourceClass = (source: string) =>
  source === "xray" || source === "sing-box" || source === "app" ? source : "other";

interface RowProps {
  line: LogLine;
  /** Where the row sits in a windowed list. */
  index?: number;
  start?: number;
  measure?: (element: HTMLElement | null) => void;
}

const Row = memo(function Row({ line, index, start, measure }: RowProps) {
  return (
    <div
      ref={measure}
      data-index={index}
      className={`log-line log-line--${line.level}${start === undefined ? "" : " log-line--placed"}`}
      style={start === undefined ? undefined : { transform: `translateY(${start}px)` }}
    >
      <span className="log-line__time">{formatTime(line.timestampMs)}</span>
      <span className={`log-line__source log-line__source--${sourceClass(line.source)}`}>
        {sourceLabel(line.source)}
      </span>
      <span className="log-line__text">{line.text}</span>
    </div>
  );
});

// A long list drawn windowed: a burst of a thousand lines then costs the few rows in view, not a thousand. Rows are
// measured once drawn (long lines wrap); while following, the list is kept at its end as the measured size grows.
function WindowedLines({ lines, following }: { lines: LogLine[]; following: boolean }) {
  // The scrolling list is this part's parent. Its ref is not set yet when this part's first layout effect runs (a
  // child's effects come first), which is the case whenever the view opens with a long list already buffered.
  const own = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => setScroller(own.current!.parentElement), []);
  const windowed = useWindowedRows({
    count: lines.length,
    keyOf: (index) => lineKey(lines[index]),
    estimate: () => rowEstimatePx,
    scroller,
    margin: listPaddingPx,
    overscan: 200,
    atEnd: following,
  });

  useLayoutEffect(() => {
    if (following && scroller) scroller.scrollTop = scroller.scrollHeight;
  }, [windowed.total, following, scroller]);

  return (
    <div ref={own} className="logs__window" style={{ height: windowed.total }}>
      {windowed.rows.map((row) => (
        <Row key={row.key} line={lines[row.index]} index={row.index} start={row.start} measure={windowed.measure} />
      ))}
    </div>
  );
}
