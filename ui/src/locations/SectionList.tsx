// The sections of the Locations view. A large library is drawn windowed: only the rows of cards near the visible
// part of the view are in the document, so that drawing, searching and new latencies stay quick with thousands of
// servers. A small one is drawn whole.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { measureElement, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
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

// Each row's height as the style sheet draws it (a card: its head and one 56 px line per server), before the row
// has been measured. A row is measured by the size observer once it is drawn; a good guess means that nothing
// moves then.
const estimate = (item: Item) =>
  item.kind === "head"
    ? 50 + item.section.notices.length * 28
    : 74 + Math.max(...item.groups.map((g) => g.profiles.length)) * 56 + (item.last ? 22 : cardGap);

interface Frame {
  columns: number;
  /** Where the list starts inside its scrolling parent. */
  margin: number;
}

const scrollerOf = (element: HTMLElement | null) =>
  element?.closest<HTMLElement>(".workspace__view") ?? (document.scrollingElement as HTMLElement);

const columnsFor = (width: number) => Math.max(1, Math.floor((width + cardGap) / (cardMinWidth + cardGap)));

// The first frame comes from the scrolling parent as it was last drawn (reading it then costs no layout): the list
// spans its content box. Where the list really starts is known only once it is laid out; until then the rows
// from the top are drawn, which covers the visible part.
function firstFrame(): Frame | null {
  const scroller = document.querySelector<HTMLElement>(".workspace__view");
  if (!scroller) return null;
  const style = getComputedStyle(scroller);
  const width = scroller.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return width > 0 ? { columns: columnsFor(width), margin: 0 } : null;
}

// A row's size from the size observer; a row just drawn keeps its guess until then, so that drawing the window
// does not force a layout for every row.
const measureRow = (element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLElement, Element>) =>
  entry ? measureElement(element, entry, instance) : (instance.measurementsCache[instance.indexFromElement(element)]?.size ?? 0);

function WindowedSections({ sections, head, card }: Props) {
  const list = useRef<HTMLDivElement>(null);
  const [frame, setFrame] = useState<Frame | null>(firstFrame);

  useLayoutEffect(() => {
    const element = list.current!;
    const scroller = scrollerOf(element);
    const measure = () => {
      const columns = columnsFor(element.clientWidth);
      const margin = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setFrame((old) => (old && old.columns === columns && old.margin === margin ? old : { columns, margin }));
    };
    // Without a first frame nothing is drawn yet: measure at once. Otherwise the observer's first report, after
    // the layout that drawing the rows needs anyway, brings the true numbers.
    if (!frame) measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
    // Set up once for the list's lifetime; the first frame only decides whether to measure at once.
  }, []);

  const columns = frame?.columns ?? 0;
  const margin = frame?.margin ?? 0;
  const items = useMemo(() => (columns > 0 ? rowsOf(sections, columns) : []), [sections, columns]);
  const getItemKey = useCallback((index: number) => items[index].key, [items]);
  const estimateSize = useCallback((index: number) => estimate(items[index]), [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollerOf(list.current),
    estimateSize,
    getItemKey,
    measureElement: measureRow,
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
