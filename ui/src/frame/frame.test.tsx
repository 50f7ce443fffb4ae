import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { absentBridge } from "../bridge";
import { longVersionLabel, shortVersion } from "../product";
import { useStore } from "../store";
import { renderFrame, renderView } from "../test/renderView";
import { ScriptedBridge, settingsFixture, statusFixture } from "../test/scriptedBridge";
import { AppFrame } from "./AppFrame";

const tabNames = () =>
  within(screen.getByRole("navigation", { name: "Разделы" }))
    .getAllByRole("button")
    .map((b) => b.textContent);

describe("the frame", () => {
  it("without a bridge: the failure screen, and a retry goes back to loading", async () => {
    renderFrame(absentBridge);
    expect(screen.getByText("Загружаем ваше пространство…")).toBeTruthy();
    await screen.findByRole("heading", { name: "Не удалось запустить интерфейс" });
    const screenText = screen.getByRole("heading", { name: "Не удалось запустить интерфейс" }).parentElement!;
    expect(within(screenText).getByText("Нет связи с приложением: страница открыта вне Orvane")).toBeTruthy();
    // Each refused event subscription has its toast too; four are shown at most.
    expect(screen.getAllByText("Не удалось подписаться на события")).toHaveLength(4);
    fireEvent.click(screen.getByRole("button", { name: "Повторить загрузку" }));
    expect(screen.getByText("Загружаем ваше пространство…")).toBeTruthy();
    await screen.findByRole("heading", { name: "Не удалось запустить интерфейс" });
  });

  it("once loaded: brand, tabs, the current tab, the workspace bar and the pill", async () => {
    renderFrame(new ScriptedBridge());
    await screen.findByRole("heading", { name: "Обзор подключения" });
    expect(screen.getByText("версия 0.2")).toBeTruthy();
    expect(screen.getByText("Личное пространство")).toBeTruthy();
    expect(screen.getByText("VPN-клиент для Windows")).toBeTruthy();
    expect(tabNames()).toEqual(["Обзор", "Локации", "Журнал", "Настройки"]);
    expect(screen.getByRole("button", { name: "Обзор" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByRole("button", { name: "Настройки" }));
    expect(screen.getByRole("button", { name: "Настройки" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("heading", { name: "Настройки" })).toBeTruthy();
    expect(screen.getByText("Не защищено")).toBeTruthy();
  });

  it("before the settings arrive there is no Журнал tab", () => {
    renderFrame(new ScriptedBridge().hold("get_settings"));
    expect(tabNames()).toEqual(["Обзор", "Локации", "Настройки"]);
  });

  it("log level none hides Журнал and sends its view home; a new level brings it back", async () => {
    const bridge = new ScriptedBridge().reply("save_settings", (a) => a.settings);
    const { handle } = await renderView(bridge, <AppFrame />);
    await screen.findByRole("heading", { name: "Обзор подключения" });
    fireEvent.click(screen.getByRole("button", { name: "Журнал" }));
    expect(handle.store.view).toBe("logs");
    await act(() => handle.store.saveSettings({ ...settingsFixture, logLevel: "none" } as never, true));
    expect(tabNames()).toEqual(["Обзор", "Локации", "Настройки"]);
    expect(handle.store.view).toBe("home");
    await act(() => handle.store.saveSettings({ ...settingsFixture, logLevel: "info" } as never, true));
    expect(tabNames()).toEqual(["Обзор", "Локации", "Журнал", "Настройки"]);
  });

  it("an error line marks Журнал until the logs are open, and again after leaving them", async () => {
    vi.useFakeTimers();
    try {
      const bridge = new ScriptedBridge();
      renderFrame(bridge);
      await act(() => vi.advanceTimersByTimeAsync(0));
      const dot = () => screen.getByRole("button", { name: /^Журнал/ }).querySelector(".tab__dot");
      expect(dot()).toBeNull();
      act(() => bridge.emit("vpn://log", { source: "xray", level: "error", text: "сбой", timestampMs: 1 }));
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(dot()).not.toBeNull();
      fireEvent.click(screen.getByRole("button", { name: /^Журнал/ }));
      expect(dot()).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Обзор" }));
      expect(dot()).not.toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["connected", "proxy", "Прокси включён"],
    ["connected", "tun", "Защищено"],
    ["connecting", "tun", "Подключение…"],
    ["disconnecting", "tun", "Отключение…"],
    ["failed", "tun", "Ошибка"],
    ["disconnected", "tun", "Не защищено"],
  ])("status %s in mode %s reads %s", async (state, mode, word) => {
    const bridge = new ScriptedBridge();
    renderFrame(bridge);
    await screen.findByRole("heading", { name: "Обзор подключения" });
    act(() => bridge.emit("vpn://status", { ...statusFixture(state, mode), state: { state, message: "x" } }));
    expect(document.querySelector(".status-pill")?.textContent).toBe(word);
  });

  it("toasts show their text and close at once on Закрыть", async () => {
    const bridge = new ScriptedBridge();
    renderFrame(bridge);
    await screen.findByRole("heading", { name: "Обзор подключения" });
    act(() => bridge.emit("vpn://notice", { tone: "info", title: "Подключено", text: "Сервер: Германия" }));
    const toast = screen.getByText("Подключено").closest(".toast") as HTMLElement;
    expect(within(toast).getByText("Сервер: Германия")).toBeTruthy();
    fireEvent.click(within(toast).getByRole("button", { name: "Закрыть" }));
    expect(screen.queryByText("Подключено")).toBeNull();
  });

  it("each toast is read once, whatever its kind: the stack is the one live region around it", async () => {
    const bridge = new ScriptedBridge();
    renderFrame(bridge);
    await screen.findByRole("heading", { name: "Обзор подключения" });
    act(() => {
      bridge.emit("vpn://notice", { tone: "info", title: "Подключено", text: "" });
      bridge.emit("vpn://notice", { tone: "success", title: "Готово", text: "" });
      bridge.emit("vpn://notice", { tone: "error", title: "Сбой ядра", text: "xray завершился" });
    });
    const live = "[aria-live], [role=status], [role=alert], [role=log]";
    // The live regions a toast is read by: itself and every one around it.
    const regionsOf = (title: string) => {
      const regions: Element[] = [];
      for (let at = screen.getByText(title).closest(".toast"); at; at = at.parentElement) {
        if (at.matches(live)) regions.push(at);
      }
      return regions.map((region) => region.getAttribute("role") ?? `aria-live=${region.getAttribute("aria-live")}`);
    };
    const stack = document.querySelector(".toasts") as HTMLElement;
    expect(stack.getAttribute("aria-live")).toBe("polite");
    expect(regionsOf("Подключено")).toEqual(["status"]);
    expect(regionsOf("Готово")).toEqual(["status"]);
    expect(regionsOf("Сбой ядра")).toEqual(["status"]);
    for (const title of ["Подключено", "Готово", "Сбой ядра"])
      expect(screen.getByText(title).closest(live)).toBe(stack);
    // Nothing inside a toast is read on its own.
    expect(document.querySelectorAll(`.toast ${live.split(", ").join(", .toast ")}`)).toHaveLength(0);
    expect([...stack.children].map((toast) => toast.querySelector(".toast__title")?.textContent)).toEqual([
      "Подключено",
      "Готово",
      "Сбой ядра",
    ]);
  });

  it("useStore outside the provider fails with its reason", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Lost() {
      useStore();
      return null;
    }
    expect(() => render(<Lost />)).toThrow("useStore вызван вне StoreProvider");
    vi.restoreAllMocks();
  });
});

describe("product version", () => {
  it.each([
    ["0.2.0", "0.2"],
    ["1.0.0", "1.0"],
    ["1.10.0", "1.10"],
    ["1.0.1", "1.0.1"],
    ["2.0.0-rc.1", "2.0.0-rc.1"],
  ])("%s reads %s", (full, short) => {
    expect(shortVersion(full)).toBe(short);
  });
  it("the long label carries the channel", () => expect(longVersionLabel("0.2.0")).toBe("0.2 [Beta]"));
});

it("a record that cannot be drawn shows the failure screen, never a blank page", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  function Broken(): never {
    throw new Error("поле не найдено");
  }
  const { RenderGuard } = await import("./RenderGuard");
  const onRetry = vi.fn();
  render(
    <RenderGuard onRetry={onRetry}>
      <Broken />
    </RenderGuard>,
  );
  expect(screen.getByText("Не удалось запустить интерфейс")).toBeTruthy();
  expect(screen.getByText("Поле не найдено")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Повторить загрузку" }));
  await waitFor(() => expect(onRetry).toHaveBeenCalled());
  vi.restoreAllMocks();
});
