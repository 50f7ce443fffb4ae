import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { openFrame as openAt } from "../test/renderView";
import { ScriptedBridge, updateSnapshotFixture } from "../test/scriptedBridge";
import { acceptSnapshot } from "../store";

const snap = updateSnapshotFixture;

const openFrame = (bridge: ScriptedBridge, view = "Настройки") => openAt(bridge, view);
const tile = () => screen.getByRole("region", { name: "Обновления приложения" });
const banner = () => screen.queryByRole("region", { name: "Обновление приложения" });
const flush = () => act(async () => {});

describe("accepting snapshots", () => {
  it.each([
    [null, 3, 3],
    [5, 3, 5],
    [5, 5, 5],
    [5, 6, 6],
  ])("held %s, offered %d: keeps %d", (held, offered, kept) => {
    const heldSnap = held === null ? null : snap({ revision: held, phase: "held" });
    const result = acceptSnapshot(heldSnap, snap({ revision: offered, phase: "offered" }));
    expect(result.revision).toBe(kept);
    if (held === offered) expect(result.phase).toBe("offered");
  });

  it("an event with revision 5 is not undone by the start reply with revision 3", async () => {
    const bridge = new ScriptedBridge().hold("get_app_update");
    await openFrame(bridge);
    act(() => bridge.emit("vpn://app-update", snap({ revision: 5, version: "0.3.0" })));
    await act(async () => bridge.held.find((h) => h.name === "get_app_update")!.resolve(snap({ revision: 3 })));
    expect(within(tile()).getByText("Доступна версия 0.3.0")).toBeTruthy();
    expect(banner()).not.toBeNull();
  });

  it("an event that is not a whole snapshot is dropped with a warning and changes nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const bridge = new ScriptedBridge().reply("get_app_update", snap({ revision: 2, phase: "upToDate" }));
      await openFrame(bridge);
      await flush();
      const { downloaded: _, ...partial } = snap({ revision: 9, version: "0.3.0", phase: "downloading" });
      act(() => bridge.emit("vpn://app-update", partial));
      act(() => bridge.emit("vpn://app-update", { ...snap({ revision: 9 }), total: "30 МБ" }));
      expect(within(tile()).getByText("Установлена последняя версия.")).toBeTruthy();
      expect(banner()).toBeNull();
      expect(warn).toHaveBeenCalledTimes(2);
    } finally {
      warn.mockRestore();
    }
  });
});

describe("the update tile, banner and dialog", () => {
  it.each([
    [null, "Получаем состояние обновлений…"],
    [snap({ enabled: false }), "Установка обновлений доступна в приложении для Windows."],
    [snap({ phase: "checking", version: "0.3.0" }), "Проверяем новую версию…"],
    [snap({ version: "0.3.0" }), "Доступна версия 0.3.0"],
    [snap({ phase: "upToDate" }), "Установлена последняя версия."],
    [snap(), "Проверяем автоматически при запуске и каждые 6 часов."],
  ])("status line for %j", async (snapshot, text) => {
    const bridge = new ScriptedBridge();
    if (snapshot) bridge.reply("get_app_update", snapshot);
    else bridge.hold("get_app_update");
    await openFrame(bridge);
    await flush();
    expect(within(tile()).getByText(text)).toBeTruthy();
    expect(within(tile()).getByText("0.2 [Beta]")).toBeTruthy();
  });

  it("a failed start leaves no snapshot: its text shows and the check stays usable", async () => {
    const bridge = new ScriptedBridge().fail("get_app_update", "нет связи с модулем обновлений");
    await openFrame(bridge);
    await flush();
    expect(within(tile()).getByText("Получаем состояние обновлений…")).toBeTruthy();
    expect(within(tile()).getByRole("alert").textContent).toBe("Нет связи с модулем обновлений");
    expect((within(tile()).getByRole("button", { name: "Проверить обновления" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it("outside the shell the default snapshot disables the check", async () => {
    await openFrame(new ScriptedBridge(false));
    await flush();
    expect(within(tile()).getByText("Установка обновлений доступна в приложении для Windows.")).toBeTruthy();
    expect((within(tile()).getByRole("button", { name: "Проверить обновления" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("two quick presses send one check; its reply shows the version, the banner and the last check time", async () => {
    const bridge = new ScriptedBridge().reply("get_app_update", snap()).hold("check_app_update");
    await openFrame(bridge);
    await flush();
    const check = within(tile()).getByRole("button", { name: "Проверить обновления" });
    fireEvent.click(check);
    fireEvent.click(check);
    expect(bridge.calls("check_app_update")).toHaveLength(1);
    const checkedAt = Date.UTC(2026, 4, 7, 10, 30, 5);
    await act(async () =>
      bridge.held[0].resolve(snap({ revision: 2, version: "0.3.0", notes: "  Исправления\n", checkedAt })),
    );
    expect(within(tile()).getByText("Доступна версия 0.3.0")).toBeTruthy();
    expect(within(tile()).getByText(/^Последняя проверка: \d\d\.\d\d\.2026, \d\d:\d\d:\d\d$/)).toBeTruthy();
    expect(within(banner()!).getByText("Orvane 0.3.0")).toBeTruthy();
    fireEvent.click(within(banner()!).getByRole("button", { name: "Подробнее" }));
    const dialog = screen.getByRole("dialog", { name: "Обновление до 0.3.0" });
    expect(within(dialog).getByText("Исправления").textContent).toBe("Исправления");
  });

  it("while installing the dialog cannot close; an error lets it close and shows the text", async () => {
    const bridge = new ScriptedBridge()
      .reply("get_app_update", snap({ version: "0.3.0", notes: " \n " }))
      .hold("install_app_update");
    await openFrame(bridge, "Обзор");
    await flush();
    fireEvent.click(within(banner()!).getByRole("button", { name: "Подробнее" }));
    const dialog = screen.getByRole("dialog", { name: "Обновление до 0.3.0" });
    expect(within(dialog).getByText("Для этой версии нет описания изменений.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Скачать и установить" }));
    expect(bridge.calls("install_app_update")).toHaveLength(1);
    act(() =>
      bridge.emit("vpn://app-update", snap({ revision: 2, version: "0.3.0", phase: "downloading", downloaded: 1024 })),
    );
    expect(within(dialog).getByRole("status").textContent).toBe("Загружено 1 КБ");
    expect(within(dialog).getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    expect(within(banner()!).getByRole("button", { name: "Ход обновления" })).toBeTruthy();
    act(() =>
      bridge.emit(
        "vpn://app-update",
        snap({ revision: 3, version: "0.3.0", phase: "installing", downloaded: 10, total: 10 }),
      ),
    );
    expect(within(dialog).getByRole("status").textContent).toBe("Отключаем VPN и запускаем установщик…");
    expect(within(dialog).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Закрыть" }));
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect((within(dialog).getByRole("button", { name: "Позже" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("dialog")).toBe(dialog);
    await act(async () => bridge.held[0].reject("установщик не запустился"));
    act(() =>
      bridge.emit(
        "vpn://app-update",
        snap({ revision: 4, version: "0.3.0", phase: "error", error: "подпись не сошлась" }),
      ),
    );
    expect(within(dialog).getByRole("alert").textContent).toBe("Установщик не запустился");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a download of known size shows both sizes", async () => {
    const bridge = new ScriptedBridge().reply(
      "get_app_update",
      snap({ version: "0.3.0", phase: "downloading", downloaded: 1.5 * 1024 * 1024, total: 30 * 1024 * 1024 }),
    );
    await openFrame(bridge);
    await flush();
    expect(within(tile()).getByRole("status").textContent).toBe("Загружено 1,5 МБ из 30 МБ");
    expect((within(tile()).getByRole("button", { name: "Проверить обновления" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    expect((within(tile()).getByRole("button", { name: "Обновить" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
