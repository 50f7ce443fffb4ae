import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal, flushSync } from "react-dom";
import { IconButton } from "./Button";
import { Icon, type IconName } from "./Icon";

export interface MenuItem {
  label: string;
  icon?: IconName;
  onSelect: () => void;
  danger?: boolean;
}

const gap = 6;
/** The least room kept between the list and the window's edges. */
const edge = 8;

/**
 * Where the list goes: below the button when it fits there, else above it, else as low as the window allows; its
 * right edge on the button's. `window` is the window's height.
 */
export function menuTop(button: { top: number; bottom: number }, height: number, window: number): number {
  const below = button.bottom + gap;
  if (below + height <= window - edge) return below;
  const above = button.top - gap - height;
  if (above >= edge) return above;
  return Math.max(edge, window - edge - height);
}

export function OverflowMenu({ items, label }: { items: MenuItem[]; label: string }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const trigger = () => anchor.current?.querySelector("button");

  // The list is first drawn hidden, measured, then placed before the window shows it.
  useLayoutEffect(() => {
    if (!open) setPlace(null);
    if (!open || !anchor.current || !list.current) return;
    const button = anchor.current.getBoundingClientRect();
    setPlace({
      top: menuTop(button, list.current.offsetHeight, window.innerHeight),
      right: document.documentElement.clientWidth - button.right,
    });
  }, [open]);

  // Once placed, and so shown, the first item takes the focus.
  useEffect(() => {
    if (open && place) list.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onScroll = (event: Event) => {
      if (!list.current?.contains(event.target as Node)) close();
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!anchor.current?.contains(target) && !list.current?.contains(target)) close();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
      trigger()?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open]);

  const onListKey = (event: KeyboardEvent) => {
    // Tab leaves the menu from its button: the list closes, and the key goes on to the control after (or, with
    // Shift, before) the button, as if the list had never been open.
    if (event.key === "Tab") {
      setOpen(false);
      trigger()?.focus();
      return;
    }
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const entries = [...(list.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const index = entries.indexOf(document.activeElement as HTMLElement);
    entries[(index + step + entries.length) % entries.length]?.focus();
  };

  return (
    <span ref={anchor} className="menu-anchor">
      <IconButton
        icon="more"
        label={label}
        active={open}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      />
      {open &&
        createPortal(
          <div
            ref={list}
            className="menu"
            role="menu"
            aria-label={label}
            style={place ? { top: place.top, right: place.right } : { visibility: "hidden" }}
            onKeyDown={onListKey}
            onBlur={(event) => {
              // The focus went somewhere else than the list or its button: the menu is left.
              const to = event.relatedTarget as Node | null;
              if (!list.current?.contains(to) && !anchor.current?.contains(to)) setOpen(false);
            }}
          >
            {items.map((item) => (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                className={item.danger ? "menu__item menu__item--danger" : "menu__item"}
                onClick={() => {
                  flushSync(() => setOpen(false));
                  // Back on the button first, so that a dialog the item opens gives the focus back there.
                  trigger()?.focus();
                  item.onSelect();
                }}
              >
                {item.icon && <Icon name={item.icon} size={16} />}
                {item.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </span>
  );
}
