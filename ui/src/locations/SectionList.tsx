// The sections of the Locations view. A large library is drawn windowed: only the rows of cards near the visible
// part of the view are in the document, so that drawing, searching and new latencies stay quick with thousands of
// servers. A small one is drawn whole.
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useWindowedRows } from "../components";
import type { LocationGroup, Section } from "./sections";

/** From this many server rows on, the list is windowed. */
export const windowFromRows = 100;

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
      items.push({
        kind: "cards",
        key: `${section.key}:${groups[0].key}`,
        groups,
        last: i + columns >= section.groups.length,
      });
    }
  }
  return items;
};

// Each row's height as the style sheet draws it (a card: its head and one 56 px line per server), before the row
// has been drawn and measured; a good guess means that nothing moves once it is.
const estimate = (item: Item) =>
  item.kind === "head"
    ? 48 + item.section.notices.length * 28
    : 74 + Math.max(...item.groups.map((g) => g.profiles.length)) * 56 + (item.last ? 22 : cardGap);

function WindowedSections({ sections, head, card }: Props) {
  const list = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [columns, setColumns] = useState(1);
  const [margin, setMargin] = useState(0);

  useLayoutEffect(() => {
    const element = list.current!;
    const parent = element.closest<HTMLElement>(".workspace__view") ?? (document.scrollingElement as HTMLElement);
    setScroller(parent);
    const measure = () => {
      const width = element.clientWidth;
      setColumns(Math.max(1, Math.floor((width + cardGap) / (cardMinWidth + cardGap))));
      setMargin(element.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const items = useMemo(() => rowsOf(sections, columns), [sections, columns]);
  const windowed = useWindowedRows({
    count: items.length,
    keyOf: (index) => items[index].key,
    estimate: (index) => estimate(items[index]),
    scroller,
    margin,
    overscan: 600,
  });

  return (
    <div ref={list} className="section-window" style={{ height: windowed.total }}>
      {windowed.rows.map((row) => {
        const item = items[row.index];
        return (
          <div
            key={row.key}
            ref={windowed.measure}
            data-index={row.index}
            className={`section-window__row section-window__row--${item.last ? "last" : item.kind}`}
            style={{ transform: `translateY(${row.start}px)` }}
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
