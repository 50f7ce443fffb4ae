import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LogLine } from "../bridge";
import { formatTime } from "../store";
import { openFrame } from "../test/renderView";
import { ScriptedBridge, settingsFixture } from "../test/scriptedBridge";
import { copiedText, shownLines } from "./logLines";

const line = (text: string, extra: Partial<LogLine> = {}): LogLine => ({
  source: "xray",
  level: "info",
  text,
  timestampMs: Date.UTC(2026, 0, 5, 9, 4, 7),
  ...extra,
});

const buffer: LogLine[] = [
  line("started Xray 25.1.30"),
  line("accepted tcp:example.com:443", { level: "debug" }),
  line("DNS: timeout", { level: "warning" }),
  line("tun: failed to open adapter", { source: "sing-box", level: "error" }),
  line("Подключено к Германия", { source: "app" }),
];

describe("which lines show", () => {
  it.each([
    ["all", "", false, [0, 2, 3, 4]],
    ["all", "", true, [0, 1, 2, 3, 4]],
    ["problems", "", true, [2, 3]],
    ["xray", "", false, [0, 2]],
    ["sing-box", "", false, [3]],
    ["app", "", false, [4]],
    ["all", "  TIMEOUT ", false, [2]],
    ["all", "orvane", false, []],
    ["all", "xray", false, [0]],
    ["app", "германия", false, [4]],
  ] as const)("filter %s, query %j, debug %s", (filter, query, debug, indices) => {
    expect(shownLines(buffer, filter, query, debug)).toEqual(indices.map((i) => buffer[i]));
  });

  it("copies time, the raw source id in brackets and the text, one line each", () => {
    const time = formatTime(buffer[0].timestampMs);
    expect(time).toMatch(/^\d\d:\d\d:\d\d$/);
    expect(copiedText([buffer[0], buffer[4]])).toBe(
      `${time} [xray] started Xray 25.1.30\n${time} [app] Подключено к Германия`,
    );
  });
});

describe("the logs view", () => {
  async function openLogs(bridge = new ScriptedBridge()) {
    await openFrame(bridge, /^Журнал/);
    await screen.findByRole("heading", { name: "Журнал" });
    return bridge;
  }
  // Lines reach the view with the store's next flush.
  const emit = async (bridge: ScriptedBridge, lines: LogLine[]) => {
    const before = document.querySelectorAll(".log-line").length;
    act(() => lines.forEach((l) => bridge.emit("vpn://log", l)));
    await waitFor(() => expect(document.querySelectorAll(".log-line").length).not.toBe(before));
  };
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
  const rows = () => [...document.querySelectorAll(".log-line__text")].map((e) => e.textContent);

  it("empty, then lines, then no match, then cleared", async () => {
    const bridge = await openLogs();
    expect(screen.getByText("Пока пусто. Здесь появится вывод ядер после подключения.")).toBeTruthy();
    expect(button("Копировать").disabled).toBe(true);
    expect(button("Очистить").disabled).toBe(true);
    await emit(bridge, buffer);
    expect(rows()).toEqual([
      "started Xray 25.1.30",
      "DNS: timeout",
      "tun: failed to open adapter",
      "Подключено к Германия",
    ]);
    expect(document.querySelector(".log-line__source--app")!.textContent).toBe("Orvane");
    fireEvent.change(screen.getByRole("searchbox", { name: "Поиск по журналу" }), { target: { value: "нет такого" } });
    expect(screen.getByText("Под фильтр ничего не подходит.")).toBeTruthy();
    expect(button("Копировать").disabled).toBe(true);
    expect(button("Очистить").disabled).toBe(false);
    fireEvent.click(button("Очистить"));
    expect(screen.getByText("Пока пусто. Здесь появится вывод ядер после подключения.")).toBeTruthy();
    await emit(bridge, [line("нет такого снова")]);
    expect(rows()).toEqual(["нет такого снова"]);
  });

  it("the chips are a tab list; Ошибки shows warnings and errors only", async () => {
    const bridge = await openLogs();
    await emit(bridge, buffer);
    const chips = screen.getByRole("tablist", { name: "Фильтр журнала" });
    expect(
      within(chips)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Все", "Ошибки", "Xray", "sing-box", "Приложение"]);
    fireEvent.click(within(chips).getByRole("tab", { name: "Ошибки" }));
    expect(within(chips).getByRole("tab", { name: "Ошибки" }).getAttribute("aria-selected")).toBe("true");
    expect(rows()).toEqual(["DNS: timeout", "tun: failed to open adapter"]);
  });

  it("debug lines show only while the saved level is debug, yet count for Очистить", async () => {
    const bridge = new ScriptedBridge().reply("get_settings", { ...settingsFixture, logLevel: "info" });
    await openLogs(bridge);
    act(() => bridge.emit("vpn://log", line("accepted", { level: "debug" })));
    await screen.findByText("Под фильтр ничего не подходит.");
    expect(button("Очистить").disabled).toBe(false);
  });

  it("Копировать copies what is shown with its toast", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    try {
      const bridge = await openLogs();
      await emit(bridge, buffer);
      fireEvent.click(screen.getByRole("tab", { name: "Приложение" }));
      fireEvent.click(button("Копировать"));
      await screen.findByText("Журнал скопирован");
      expect(writeText).toHaveBeenCalledWith(`${formatTime(buffer[4].timestampMs)} [app] Подключено к Германия`);
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });

  it("1,500 lines in one flush keep the newest 1,000, oldest first, in the windowed list", async () => {
    const bridge = await openLogs();
    act(() => Array.from({ length: 1500 }, (_, i) => bridge.emit("vpn://log", line(`строка ${i}`))));
    // jsdom lays nothing out, so the windowed list draws no rows here; the browser tests see them.
    await waitFor(() => expect(document.querySelector(".logs__window")).not.toBeNull());
    const list = document.querySelector(".logs__window") as HTMLElement;
    expect(list.style.height).toBe(`${1000 * 19}px`);
    // A query that leaves few lines draws them whole: the kept lines 500..1499 holding "49", oldest first.
    fireEvent.change(screen.getByRole("searchbox", { name: "Поиск по журналу" }), { target: { value: "49" } });
    const expected = Array.from({ length: 1000 }, (_, i) => `строка ${500 + i}`).filter((t) => t.includes("49"));
    expect(expected).toHaveLength(20);
    expect(rows()).toEqual(expected);
  });

  it("markup and terminal escapes in a line are text, never elements", async () => {
    const bridge = await openLogs();
    const long = "x".repeat(64 * 1024);
    await emit(bridge, [
      line('<img src=x onerror="alert(1)"><b>bold</b>'),
      line("\u001b[31mred\u001b[0m \ufffd"),
      line(long),
    ]);
    expect(document.querySelector(".logs__list img, .logs__list b")).toBeNull();
    expect(rows()).toEqual(['<img src=x onerror="alert(1)"><b>bold</b>', "\u001b[31mred\u001b[0m \ufffd", long]);
  });
});
