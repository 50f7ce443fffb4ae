import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Button, ConfirmDialog, Icon, iconNames, Modal, OverflowMenu, ProgressBar, Segmented, Switch } from ".";
import { menuTop } from "./OverflowMenu";

function DialogHost({ onClose, children }: { onClose: () => void; children?: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      <Modal
        open={open}
        title="Окно"
        onClose={() => {
          onClose();
          setOpen(false);
        }}
        footer={<Button>Готово</Button>}
      >
        {children}
      </Modal>
    </>
  );
}

const openDialog = () => {
  const opener = screen.getByText("Открыть");
  opener.focus();
  fireEvent.click(opener);
  return opener;
};

describe("the modal dialog", () => {
  it("is a named modal dialog at the end of the body, focused on its first control", () => {
    render(
      <DialogHost onClose={() => {}}>
        <input aria-label="поле" style={{ display: "none" }} />
        <input aria-label="видимое" />
      </DialogHost>,
    );
    openDialog();
    const dialog = screen.getByRole("dialog", { name: "Окно" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.body.lastElementChild?.contains(dialog)).toBe(true);
    // The close button comes first; the hidden input does not count.
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Закрыть" }));
  });

  it("Escape closes it and gives the focus back to the opener", () => {
    const onClose = vi.fn();
    render(<DialogHost onClose={onClose} />);
    const opener = openDialog();
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => void document.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("Tab and Shift+Tab wrap around inside the box", () => {
    render(
      <DialogHost onClose={() => {}}>
        <button type="button" disabled>
          нет
        </button>
        <a href="#x">ссылка</a>
      </DialogHost>,
    );
    openDialog();
    const close = screen.getByRole("button", { name: "Закрыть" });
    const last = screen.getByRole("button", { name: "Готово" });
    fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(close);
  });

  it("with nothing to focus the box keeps the focus", () => {
    render(
      <Modal open title="Пусто" onClose={() => {}}>
        текст
      </Modal>,
    );
    const dialog = screen.getByRole("dialog");
    // The header's close button is always there; hide it to get a box with nothing focusable.
    screen.getByRole("button", { name: "Закрыть" }).style.display = "none";
    dialog.focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(dialog);
  });

  it("closes on a press on the backdrop, not on a press that began inside the box", () => {
    const onClose = vi.fn();
    render(<DialogHost onClose={onClose}>тело</DialogHost>);
    openDialog();
    const dialog = screen.getByRole("dialog");
    const backdrop = dialog.parentElement!;
    fireEvent.mouseDown(screen.getByText("тело"));
    fireEvent.mouseUp(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("calls the latest close action", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Modal open title="Окно" onClose={first} />);
    rerender(<Modal open title="Окно" onClose={second} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("a dialog opened over a dialog: Escape closes only the inner one, then the outer", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    function Nested() {
      const [second, setSecond] = useState(false);
      return (
        <Modal open title="Внешнее" onClose={outer}>
          <button type="button" onClick={() => setSecond(true)}>
            Ещё
          </button>
          <Modal open={second} title="Внутреннее" onClose={() => (inner(), setSecond(false))} />
        </Modal>
      );
    }
    render(<Nested />);
    screen.getByText("Ещё").focus();
    fireEvent.click(screen.getByText("Ещё"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);
    expect(document.activeElement).toBe(screen.getByText("Ещё"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([1, 1]);
  });
  it("the body is marked while any dialog is open, so that the toasts stand clear of it", () => {
    const Nested = ({ outer, inner }: { outer: boolean; inner: boolean }) => (
      <Modal open={outer} title="Внешнее" onClose={() => {}}>
        <Modal open={inner} title="Внутреннее" onClose={() => {}} />
      </Modal>
    );
    const marked = () => document.body.classList.contains("with-dialog");
    const { rerender, unmount } = render(<Nested outer inner={false} />);
    expect(marked()).toBe(true);
    rerender(<Nested outer inner />);
    rerender(<Nested outer inner={false} />);
    expect(marked()).toBe(true);
    rerender(<Nested outer={false} inner={false} />);
    expect(marked()).toBe(false);
    rerender(<Nested outer inner />);
    expect(marked()).toBe(true);
    unmount();
    expect(marked()).toBe(false);
  });
});

describe("the confirmation dialog", () => {
  it("confirms and then closes, or only closes on Отмена", () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(
      <ConfirmDialog
        open
        title="Удалить?"
        text="Сервер исчезнет"
        confirmLabel="Удалить"
        onConfirm={onConfirm}
        onClose={onClose}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect([onConfirm.mock.calls.length, onClose.mock.calls.length]).toEqual([0, 1]);
    fireEvent.click(screen.getByRole("button", { name: "Удалить" }));
    expect([onConfirm.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 2]);
    expect(onConfirm.mock.invocationCallOrder[0]).toBeLessThan(onClose.mock.invocationCallOrder[1]);
  });
});

describe("controls", () => {
  it("a loading button is disabled and shows a spinner instead of its icon; no button submits a form", () => {
    const onClick = vi.fn();
    const { container } = render(
      <form onSubmit={() => onClick("submit")}>
        <Button icon="plus" loading onClick={onClick}>
          Добавить
        </Button>
        <Button icon="plus">Ещё</Button>
      </form>,
    );
    const [loading, plain] = screen.getAllByRole("button");
    expect(loading).toHaveProperty("disabled", true);
    expect(loading.querySelector(".spinner")).not.toBeNull();
    expect(loading.querySelector("svg")).toBeNull();
    expect(plain.getAttribute("type")).toBe("button");
    fireEvent.click(plain);
    expect(onClick).not.toHaveBeenCalled();
    expect(container.querySelectorAll("svg")).toHaveLength(1);
  });

  it("a switch reports the opposite of its value", () => {
    const onChange = vi.fn();
    render(<Switch on={false} onChange={onChange} label="Автозапуск" />);
    const control = screen.getByRole("switch", { name: "Автозапуск" });
    expect(control.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it("a segmented control is a radio group; clicks and arrow keys report values", () => {
    const onChange = vi.fn();
    render(
      <Segmented
        label="Режим"
        value="proxy"
        onChange={onChange}
        options={[
          { value: "proxy", label: "Прокси" },
          { value: "tun", label: "TUN", icon: "shield" },
        ]}
      />,
    );
    screen.getByRole("radiogroup", { name: "Режим" });
    const [proxy, tun] = screen.getAllByRole("radio");
    expect([proxy.getAttribute("aria-checked"), tun.getAttribute("aria-checked")]).toEqual(["true", "false"]);
    expect([proxy.tabIndex, tun.tabIndex]).toEqual([0, -1]);
    fireEvent.click(tun);
    fireEvent.keyDown(proxy, { key: "ArrowRight" });
    expect(onChange.mock.calls).toEqual([["tun"], ["tun"]]);
  });

  it("a progress bar rounds to whole per cent, or slides without a value", () => {
    const { container, rerender } = render(<ProgressBar value={0.456} tone="warn" />);
    expect((container.querySelector(".progress__bar") as HTMLElement).style.width).toBe("46%");
    expect(container.querySelector(".progress--warn")).not.toBeNull();
    rerender(<ProgressBar />);
    expect(container.querySelector(".progress__bar--indeterminate")).not.toBeNull();
  });

  it("every icon is strokes on a 24-unit grid, hidden from assistive technology", () => {
    expect(iconNames).toHaveLength(36);
    for (const name of iconNames) {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector("svg")!;
      expect([svg.getAttribute("viewBox"), svg.getAttribute("fill"), svg.getAttribute("aria-hidden")]).toEqual([
        "0 0 24 24",
        "none",
        "true",
      ]);
      expect(svg.getAttribute("width")).toBe("18");
      expect(svg.childElementCount).toBeGreaterThan(0);
      unmount();
    }
  });
});

describe("the overflow menu", () => {
  const menu = (onSelect = vi.fn()) =>
    render(
      <OverflowMenu
        label="Действия"
        items={[
          { label: "Обновить", icon: "refresh", onSelect },
          { label: "Удалить", icon: "trash", onSelect: () => {}, danger: true },
        ]}
      />,
    );

  it("opens on a click, focuses its first item, and runs an item after closing", () => {
    const onSelect = vi.fn(() => expect(screen.queryByRole("menu")).toBeNull());
    menu(onSelect);
    const trigger = screen.getByRole("button", { name: "Действия" });
    fireEvent.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Обновить" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Обновить" }));
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(document.body)],
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["a resize", () => fireEvent(window, new Event("resize"))],
    ["a scroll anywhere", () => fireEvent.scroll(document.body)],
  ])("closes on %s", (_what, action) => {
    menu();
    fireEvent.click(screen.getByRole("button", { name: "Действия" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    act(() => void action());
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a press inside the list keeps it open", () => {
    menu();
    fireEvent.click(screen.getByRole("button", { name: "Действия" }));
    fireEvent.mouseDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  // A button 38 px high and a list 220 px high, in a window of the given height.
  it.each([
    ["room below: under the button", 100, 600, 144],
    ["no room below: above the button", 520, 600, 520 - 6 - 220],
    ["room on neither side: as low as the window allows", 150, 400, 400 - 8 - 220],
  ])("%s", (_where, top, windowHeight, expected) => {
    expect(menuTop({ top, bottom: top + 38 }, 220, windowHeight)).toBe(expected);
  });

  it("near the window's bottom edge the list opens upwards, its last item inside the window", () => {
    menu();
    const trigger = screen.getByRole("button", { name: "Действия" });
    const bottom = window.innerHeight - 10;
    vi.spyOn(trigger.parentElement!, "getBoundingClientRect").mockReturnValue({
      top: bottom - 38,
      bottom,
      left: 300,
      right: 338,
      width: 38,
      height: 38,
      x: 300,
      y: bottom - 38,
    } as DOMRect);
    const height = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.getAttribute("role") === "menu" ? 220 : 0;
    });
    try {
      fireEvent.click(trigger);
      expect(screen.getByRole("menu").style.top).toBe(`${bottom - 38 - 6 - 220}px`);
      expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Обновить" }));
    } finally {
      height.mockRestore();
    }
  });

  it("Tab closes the list and goes on from its button; the focus leaving it any other way closes it too", () => {
    render(
      <>
        <OverflowMenu
          label="Действия"
          items={[
            { label: "Обновить", onSelect: () => {} },
            { label: "Удалить", onSelect: () => {} },
          ]}
        />
        <button type="button">Дальше</button>
      </>,
    );
    const trigger = screen.getByRole("button", { name: "Действия" });
    fireEvent.click(trigger);
    fireEvent.keyDown(screen.getByRole("menuitem", { name: "Обновить" }), { key: "Tab" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);

    fireEvent.click(trigger);
    const [first, second] = screen.getAllByRole("menuitem");
    fireEvent.blur(first, { relatedTarget: second });
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.blur(second, { relatedTarget: screen.getByRole("button", { name: "Дальше" }) });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
