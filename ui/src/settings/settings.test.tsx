import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { openFrame } from "../test/renderView";
import {
  profileFixture,
  readinessFixture,
  ScriptedBridge,
  settingsFixture,
  statusFixture,
} from "../test/scriptedBridge";
import { CoreInstallControl } from "../cores/CoreInstallControl";
import { nativeTexts } from "../generated/nativeRules";
import { filledTemplate } from "../store/nativeText";
import { leadingInteger, portFromText } from "./numbers";

async function openSettings(bridge: ScriptedBridge, extra?: ReactNode) {
  await openFrame(bridge, "Настройки", extra);
  await screen.findByRole("heading", { name: "Настройки" });
}

const saveBar = () => screen.queryByRole("region", { name: "Несохранённые изменения" });
const field = (label: string) => screen.getByRole("textbox", { name: label }) as HTMLInputElement;
const type = (label: string, text: string) => fireEvent.change(field(label), { target: { value: text } });
const savingBridge = () => new ScriptedBridge().reply("save_settings", (a) => a.settings);

describe("number fields", () => {
  it.each([
    ["70000", 65535, 70000],
    ["-5", 0, -5],
    ["", 0, 0],
    ["abc", 0, 0],
    ["12.9", 12, 12],
    ["1080", 1080, 1080],
    ["+443", 443, 443],
    ["-0", 0, 0],
  ])("%j: port %d, MTU %d", (text, port, mtu) => {
    expect(portFromText(text)).toBe(port);
    expect(leadingInteger(text)).toBe(mtu);
  });

  it("the fields show what they store: a port typed past 65535 shows 65535, an emptied one 0; the MTU keeps -5", async () => {
    await openSettings(new ScriptedBridge());
    type("Порт SOCKS5", "70000");
    expect(field("Порт SOCKS5").value).toBe("65535");
    type("Порт HTTP-прокси", "");
    expect(field("Порт HTTP-прокси").value).toBe("0");
    type("MTU", "-5");
    expect(field("MTU").value).toBe("-5");
  });
});

describe("the settings view", () => {
  it("an edit shows the save bar; setting it back removes it; Отменить restores the stored values", async () => {
    await openSettings(new ScriptedBridge());
    expect(saveBar()).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Telegram через VPN" }));
    expect(within(saveBar()!).getByText("Есть несохранённые изменения")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Telegram через VPN" }));
    expect(saveBar()).toBeNull();
    type("Порт SOCKS5", "1080");
    expect(saveBar()).not.toBeNull();
    type("Порт SOCKS5", "10808");
    expect(saveBar()).toBeNull();
    type("DNS через туннель", " tls://dns.example ");
    fireEvent.click(screen.getByRole("button", { name: "Отменить" }));
    expect(field("DNS через туннель").value).toBe(settingsFixture.dnsRemote);
    expect(saveBar()).toBeNull();
  });

  it("Сохранить sends the whole record, exactly its 20 keys in order, then the reply is shown and the bar goes", async () => {
    const bridge = savingBridge();
    await openSettings(bridge);
    type("Порт SOCKS5", "1080");
    type("DNS через туннель", " tls://dns.example ");
    fireEvent.change(screen.getByRole("combobox", { name: "Сетевой стек" }), { target: { value: "gvisor" } });
    fireEvent.click(screen.getByRole("radio", { name: "Весь трафик" }));
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await screen.findByText("Настройки сохранены");
    expect(screen.getByText("Применятся при следующем подключении")).toBeTruthy();
    const [save] = bridge.calls("save_settings");
    const sent = (save.args as { settings: Record<string, unknown> }).settings;
    expect(Object.keys(save.args!)).toEqual(["settings"]);
    expect(Object.keys(sent)).toEqual(Object.keys(settingsFixture));
    expect(sent).toEqual({
      ...settingsFixture,
      socksPort: 1080,
      dnsRemote: " tls://dns.example ",
      tunStack: "gvisor",
      mode: "tun",
    });
    expect(saveBar()).toBeNull();
    expect(field("Порт SOCKS5").value).toBe("1080");
  });

  it("a save refused after the settings were written (autostart) is in force: a warning, the bar goes, the switch stays on", async () => {
    const bridge = new ScriptedBridge();
    bridge.reply("save_settings", (args) => {
      bridge.reply("get_settings", args.settings);
      throw filledTemplate(nativeTexts.autostartAfterSave, "нет доступа к планировщику");
    });
    await openSettings(bridge);
    fireEvent.click(screen.getByRole("switch", { name: "Автозапуск" }));
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await screen.findByText("Автозапуск не изменился");
    expect(
      screen.getByText("Настройки сохранены, но автозапуск изменить не удалось: нет доступа к планировщику"),
    ).toBeTruthy();
    expect(screen.queryByText("Не получилось")).toBeNull();
    await waitFor(() => expect(saveBar()).toBeNull());
    expect(screen.getByRole("switch", { name: "Автозапуск" }).getAttribute("aria-checked")).toBe("true");
    expect((bridge.calls("save_settings")[0].args as { settings: { autostart: boolean } }).settings.autostart).toBe(
      true,
    );
  });

  it("an MTU the native side cannot read is told in Russian, naming the field, with the native text under it", async () => {
    const native =
      "invalid args `settings` for command `save_settings`: `mtu`: invalid value: negative integer, expected u32";
    const bridge = new ScriptedBridge().fail("save_settings", native);
    await openSettings(bridge);
    type("MTU", "-5");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    const toast = (await screen.findByText("MTU: введите целое число от 1280 до 65535")).closest(
      ".toast",
    ) as HTMLElement;
    expect(within(toast).getByText(`I${native.slice(1)}`)).toBeTruthy();
    expect(toast.classList.contains("toast--error")).toBe(true);
    expect(screen.queryByText("Не получилось")).toBeNull();
    expect(field("MTU").value).toBe("-5");
    expect(saveBar()).not.toBeNull();
  });

  it("a store value that changes drops unsaved edits", async () => {
    const bridge = savingBridge();
    await openSettings(bridge);
    type("MTU", "1400");
    // The Overview's mode tiles save quietly through the same store.
    bridge.reply("get_settings", { ...settingsFixture, mtu: 1500 });
    fireEvent.click(screen.getByRole("button", { name: "Обзор" }));
    fireEvent.click(screen.getByRole("button", { name: "Настройки" }));
    expect(field("MTU").value).toBe("9000");
  });

  it("hints and rules follow the copy: startMinimized off with autostart, the autostart hint follows runAsAdmin", async () => {
    await openSettings(new ScriptedBridge());
    const minimized = screen.getByRole("switch", { name: "Запускать свёрнутым" }) as HTMLButtonElement;
    expect(minimized.disabled).toBe(true);
    expect(minimized.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("switch", { name: "Автозапуск" }));
    expect(minimized.disabled).toBe(false);
    expect(screen.getByText("Через Планировщик заданий — сразу с правами администратора, без окна UAC.")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Запускать от имени администратора" }));
    expect(screen.getByText("Orvane появится в трее сразу после входа в систему.")).toBeTruthy();
    expect(screen.getByText(/^Как у провайдера: обычно через VPN/)).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Всё" }));
    expect(screen.getByText(/^Весь трафик через VPN\. Напрямую/)).toBeTruthy();
  });

  it("the hints that spell the native limits and defaults read as they always have", async () => {
    await openSettings(new ScriptedBridge());
    expect(screen.getByText("От 1280 до 65535. По умолчанию 9000.")).toBeTruthy();
  });

  it("while connected the bar says the change applies after reconnecting", async () => {
    await openSettings(new ScriptedBridge().reply("get_status", statusFixture("connected")));
    fireEvent.click(screen.getByRole("radio", { name: "Весь трафик" }));
    expect(within(saveBar()!).getByText("Параметры подключения применятся после переподключения")).toBeTruthy();
  });

  it("Обновить все needs a subscription; Показать needs a chosen server; the cores section shows versions and rights", async () => {
    const bridge = new ScriptedBridge().reply("get_readiness", {
      ...readinessFixture,
      xray: { ...readinessFixture.xray, version: null },
      singbox: { ...readinessFixture.singbox, installed: false, version: null },
    });
    await openSettings(bridge);
    expect((screen.getByRole("button", { name: "Обновить все" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Показать" }) as HTMLButtonElement).disabled).toBe(true);
    const cores = screen.getByRole("region", { name: "Ядра" });
    expect(within(cores).getByText("v?")).toBeTruthy();
    expect(within(cores).getByRole("button", { name: "Обновить" })).toBeTruthy();
    expect(within(cores).getByText("не установлен")).toBeTruthy();
    expect(within(cores).getByRole("button", { name: "Скачать sing-box" })).toBeTruthy();
    expect(within(cores).getByText("Нет — режим «Весь трафик» недоступен.")).toBeTruthy();
    expect(within(cores).getByText(readinessFixture.binDir)).toBeTruthy();
    fireEvent.click(within(cores).getByRole("button", { name: "Открыть" }));
    await waitFor(() => expect(bridge.calls("open_bin_dir")).toHaveLength(1));
  });

  it("Перезапустить asks for the restart; a refusal leaves the row and shows the error", async () => {
    const bridge = new ScriptedBridge().fail("restart_as_admin", "отказано пользователем");
    await openSettings(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Перезапустить" }));
    await screen.findByText("Отказано пользователем");
    expect(screen.getByRole("button", { name: "Перезапустить" })).toBeTruthy();
    expect(bridge.calls("get_readiness")).toHaveLength(1);
  });
});

describe("core installation", () => {
  const progress = (stage: string, received = 0, total: number | null = null) => ({
    kind: "xray",
    stage,
    received,
    total,
  });

  it("every control of a kind shows the live stages, then the toast, the new version and Обновить", async () => {
    const bridge = new ScriptedBridge()
      .reply("get_readiness", {
        ...readinessFixture,
        xray: { ...readinessFixture.xray, installed: false, version: null },
      })
      .hold("install_core");
    // A second control for the same kind, as the Overview's banner places one.
    await openSettings(
      bridge,
      <div data-testid="banner">
        <CoreInstallControl kind="xray" />
      </div>,
    );
    const banner = screen.getByTestId("banner");

    const cores = screen.getByRole("region", { name: "Ядра" });
    fireEvent.click(within(cores).getByRole("button", { name: "Скачать Xray" }));
    expect((within(cores).getByRole("button", { name: "Скачать Xray" }) as HTMLButtonElement).disabled).toBe(true);
    expect(bridge.calls("install_core")[0].args).toEqual({ kind: "xray" });
    const bar = () => within(cores).getByRole("progressbar");
    act(() => bridge.emit("vpn://download", progress("resolving")));
    expect(within(cores).getByText("Поиск последней версии…")).toBeTruthy();
    expect(bar().getAttribute("aria-valuenow")).toBeNull();
    act(() => bridge.emit("vpn://download", progress("downloading", 1.5 * 1024 * 1024, 30 * 1024 * 1024)));
    expect(within(cores).getByText("Загрузка 1,5 МБ из 30 МБ")).toBeTruthy();
    expect(bar().getAttribute("aria-valuenow")).toBe("5");
    act(() => bridge.emit("vpn://download", progress("downloading", 4096, null)));
    expect(within(cores).getByText("Загрузка")).toBeTruthy();
    expect(bar().getAttribute("aria-valuenow")).toBeNull();
    act(() => bridge.emit("vpn://download", progress("verifying")));
    expect(within(cores).getByText("Проверка SHA-256…")).toBeTruthy();
    act(() => bridge.emit("vpn://download", progress("installing")));
    expect(within(cores).getByText("Установка…")).toBeTruthy();
    expect(within(banner).getByText("Установка…")).toBeTruthy();
    // The other core keeps its button.
    expect(within(cores).getByRole("button", { name: "Обновить" })).toBeTruthy();

    bridge.reply("get_readiness", { ...readinessFixture, xray: { ...readinessFixture.xray, version: "25.1.30" } });
    await act(async () =>
      bridge.held[0].resolve({ kind: "xray", installed: true, version: "25.1.30", path: "/bin/xray" }),
    );
    await screen.findByText("Xray 25.1.30 установлен");
    expect(screen.getByText("Контрольная сумма совпала")).toBeTruthy();
    await within(cores).findByText("v25.1.30");
    expect(within(cores).getAllByRole("button", { name: "Обновить" })).toHaveLength(2);
    expect(within(banner).getByRole("button", { name: "Скачать Xray" })).toBeTruthy();
  });

  it("a refused installation shows the error and gives the button back", async () => {
    const bridge = new ScriptedBridge().hold("install_core");
    await openSettings(bridge);
    const cores = screen.getByRole("region", { name: "Ядра" });
    fireEvent.click(within(cores).getAllByRole("button", { name: "Обновить" })[0]);
    act(() => bridge.emit("vpn://download", progress("resolving")));
    await act(async () => bridge.held[0].reject("загрузка ядра: Xray сейчас запущен — отключитесь от VPN и повторите"));
    await screen.findByText("Загрузка ядра: Xray сейчас запущен — отключитесь от VPN и повторите");
    expect(within(cores).queryByText("Поиск последней версии…")).toBeNull();
    expect(within(cores).getAllByRole("button", { name: "Обновить" })).toHaveLength(2);
  });
});

describe("the configuration preview", () => {
  const withSelection = () =>
    new ScriptedBridge().reply("get_library", {
      profiles: [profileFixture("p1")],
      subscriptions: [],
      selectedId: "p1",
      autoSelect: false,
    });

  it("in proxy mode: the Xray document without a switch; in tun mode the switch chooses, and the choice stays", async () => {
    const bridge = withSelection().reply("preview_config", { xray: '{\n  "log": {}\n}', singbox: null });
    bridge.reply("ping_profiles", []);
    await openSettings(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    const dialog = await screen.findByRole("dialog", { name: "Конфиг ядер" });
    expect(bridge.calls("preview_config")[0].args).toEqual({ id: null });
    expect(within(dialog).queryByRole("radiogroup", { name: "Ядро" })).toBeNull();
    expect(within(dialog).getByText(/"log"/)).toBeTruthy();
    expect(within(dialog).getByText("Содержит ключи доступа — не публикуйте его.")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();

    bridge.reply("preview_config", { xray: '{"x": 1}', singbox: '{"<b>sing</b>": 2}' });
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    const second = await screen.findByRole("dialog", { name: "Конфиг ядер" });
    fireEvent.click(within(second).getByRole("radio", { name: "sing-box" }));
    expect(within(second).getByText('{"<b>sing</b>": 2}')).toBeTruthy();
    fireEvent.click(within(second).getByRole("button", { name: "Закрыть" }));
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    const third = await screen.findByRole("dialog", { name: "Конфиг ядер" });
    expect(within(third).getByRole("radio", { name: "sing-box" }).getAttribute("aria-checked")).toBe("true");

    bridge.reply("preview_config", { xray: '{"x": 1}', singbox: null });
    fireEvent.click(within(third).getByRole("button", { name: "Закрыть" }));
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    const fourth = await screen.findByRole("dialog", { name: "Конфиг ядер" });
    expect(within(fourth).getByText('{"x": 1}')).toBeTruthy();
  });

  it("a refused preview shows only the error toast", async () => {
    const bridge = withSelection().fail("preview_config", "сервер не найден").reply("ping_profiles", []);
    await openSettings(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    await screen.findByText("Сервер не найден");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
