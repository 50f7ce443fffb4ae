// The sections of the Locations view. A large library is drawn windowed: only the rows of cards near the visible
// part of the view are in the document, so that drawing, searching and new latencies stay quick with thousands of
// servers. A small one is drawn whole.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { LocationGroup, Section } from "./sections";

/** From this many server rows on, the list is windowed. */
export const windowFromRows = 300;

const cardMinWidth = 280;
const cardGap = 12;

interface Props {
  sections: Section[];
  head: (section: Section) => ReactNode;
  card: (group: LocationGroup) => ReactNode;
}

export function SectionList(props: Props) {
  const rows = props.sections.reduce((n, s) => n + s.groups.reduce((m, g) => m + g.profiles.length, 0), 0);
  return rows >= windowFromRows ? <WindowedSections {...props} /> : <WholeSections {...props} />;
}

function WholeSections({ sections, head, card }: Props) {
  return (
    <>
      {sections.map((section) => (
        <div key={section.key} className="section">
          {head(section)}
          <div className="location-grid">{section.groups.map(card)}</div>
        </div>
      ))}
    </>
  );
}

type Item =
  | { kind: "head"; key: string; section: Section; last: boolean }
  | { kind: "cards"; key: string; groups: LocationGroup[]; last: boolean };

const rowsOf = (sections: Section[], columns: number): Item[] => {
  const items: Item[] = [];
  for (const section of sections) {
    items.push({ kind: "head", key: `${section.key}:head`, section, last: section.groups.length === 0 });
    for (let i = 0; i < section.groups.length; i += columns) {
      const groups = section.groups.slice(i, i + columns);
      items.push({ kind: "cards", key: `${section.key}:${groups[0].key}`, groups, last: i + columns >= section.groups.length });
    }
  }
  return items;
};

// A first guess of each row's height, before the row has been drawn and measured.
const estimate = (item: Item) =>
  item.kind === "head"
    ? 44 + item.section.notices.length * 24
    : 76 + Math.max(...item.groups.map((g) => g.profiles.length)) * 54 + (item.last ? 22 : cardGap);

interface Frame {
  columns: number;
  /** Where the list starts inside its scrolling parent. */
  margin: number;
}

const scrollerOf = (element: HTMLElement) =>
  element.closest<HTMLElement>(".workspace__view") ?? (document.scrollingElement as HTMLElement);

function WindowedSections({ sections, head, card }: Props) {
  const list = useRef<HTMLDivElement>(null);
  // Until the list has been laid out once, the number of columns is not known and no row is drawn: drawing the
  // rows first with a guess would mount every visible card twice.
  const [frame, setFrame] = useState<Frame | null>(null);

  useLayoutEffect(() => {
    const element = list.current!;
    const scroller = scrollerOf(element);
    const measure = () => {
      const columns = Math.max(1, Math.floor((element.clientWidth + cardGap) / (cardMinWidth + cardGap)));
      const margin = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setFrame((old) => (old && old.columns === columns && old.margin === margin ? old : { columns, margin }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const columns = frame?.columns ?? 0;
  const margin = frame?.margin ?? 0;
  const items = useMemo(() => (columns > 0 ? rowsOf(sections, columns) : []), [sections, columns]);
  const getItemKey = useCallback((index: number) => items[index].key, [items]);
  const estimateSize = useCallback((index: number) => estimate(items[index]), [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => (list.current ? scrollerOf(list.current) : null),
    estimateSize,
    getItemKey,
    overscan: 3,
    scrollMargin: margin,
  });

  return (
    <div ref={list} className="section-window" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => {
        const item = items[row.index];
        return (
          <div
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className={item.last ? "section-window__row section-window__row--last" : "section-window__row"}
            style={{ transform: `translateY(${row.start - margin}px)` }}
          >
            {item.kind === "head" ? (
              <div className="section">{head(item.section)}</div>
            ) : (
              <div className="location-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
                {item.groups.map(card)}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
