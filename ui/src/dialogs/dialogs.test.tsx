import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Subscription } from "../bridge";
import { renderView, settle } from "../test/renderView";
import {
  ScriptedBridge,
  libraryFixture,
  profileFixture,
  settingsFixture,
  subscriptionFixture,
} from "../test/scriptedBridge";
import { ImportDialog } from "./ImportDialog";
import { SubscriptionDialog, subscriptionFactRows } from "./SubscriptionDialog";
import { subscriptionFacts } from "../servers";

const importResult = (extra: Record<string, unknown>) => ({
  added: 2,
  duplicates: 0,
  skipped: 0,
  subscriptionName: null,
  library: libraryFixture([profileFixture("a"), profileFixture("b")]),
  ...extra,
});

const field = () => screen.getByRole("textbox", { name: "Ссылка на подписку или ключи серверов" });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe("the import dialog", () => {
  it("sends the text as typed, closes on success with the store's toast, then measures latency", async () => {
    const bridge = new ScriptedBridge()
      .reply("get_library", libraryFixture([profileFixture("a")]))
      .reply("import_text", importResult({ added: 12, subscriptionName: "Северный ветер" }))
      .reply("ping_profiles", []);
    const onClose = vi.fn();
    await renderView(bridge, <ImportDialog open onClose={onClose} />);
    expect(screen.getByRole("button", { name: "Добавить" }).hasAttribute("disabled")).toBe(true);
    type("  https://panel.example/sub/abc \n");
    await settle();
    expect(
      screen.getByText("Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами"),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Загрузить подписку" }));
    await settle();
    expect(bridge.calls("import_text")[0].args).toEqual({ text: "  https://panel.example/sub/abc \n" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(
      bridge
        .calls()
        .map((c) => c.name)
        .slice(-3),
    ).toEqual(["ping_profiles", "import_text", "ping_profiles"]);
    expect(bridge.calls("ping_profiles")[1].args).toEqual({ ids: [] });
  });

  it.each([
    [{ added: 1, subscriptionName: "Ветер" }, "Подписка «Ветер»", "Загружено: 1 сервер"],
    [{ added: 5, duplicates: 0 }, "Серверы добавлены", "Добавлено: 5 серверов"],
    [{ added: 2, duplicates: 3 }, "Серверы добавлены", "Добавлено: 2 сервера, уже были в списке: 3"],
  ])("the toast after %j", async (result, title, text) => {
    const bridge = new ScriptedBridge().reply("import_text", importResult(result)).reply("ping_profiles", []);
    const { handle } = await renderView(bridge, <ImportDialog open onClose={() => {}} />);
    type("vless://x@h:1");
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    await settle();
    expect(handle.store.toasts.map((t) => [t.title, t.text])).toEqual([[title, text]]);
  });

  it("a refused import keeps the dialog and the text; Enter alone submits nothing", async () => {
    const bridge = new ScriptedBridge().fail("import_text", "подписка не ответила: 403");
    const onClose = vi.fn();
    const { handle } = await renderView(bridge, <ImportDialog open onClose={onClose} />);
    type("https://panel.example/sub/x");
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(bridge.calls("import_text")).toHaveLength(0);
    fireEvent.keyDown(field(), { key: "Enter", metaKey: true });
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect((field() as HTMLTextAreaElement).value).toBe("https://panel.example/sub/x");
    expect(handle.store.toasts.map((t) => t.text)).toEqual(["Подписка не ответила: 403"]);
  });

  it("while the import runs it can neither be closed nor sent again; blank text sends nothing", async () => {
    const bridge = new ScriptedBridge().hold("import_text");
    const onClose = vi.fn();
    await renderView(bridge, <ImportDialog open onClose={onClose} />);
    type("   ");
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    expect(bridge.calls("import_text")).toHaveLength(0);
    type("happ://crypt3/abc");
    await settle();
    const warning = screen.getByText("Зашифрованные ссылки Happ не поддерживаются — нужна обычная ссылка https://…");
    expect(warning.closest(".import__hint--warn")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Добавить" }));
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    expect(bridge.calls("import_text")).toHaveLength(1);
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(screen.getByRole("button", { name: "Отмена" }).hasAttribute("disabled")).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => bridge.held[0].reject("зашифрованные ссылки не поддерживаются"));
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("the field takes the focus once the dialog has opened", async () => {
    vi.useFakeTimers();
    try {
      await renderView(new ScriptedBridge(), <ImportDialog open onClose={() => {}} />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(document.activeElement).toBe(field());
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the subscription dialog", () => {
  const now = Date.UTC(2026, 5, 1, 12);
  const seconds = now / 1000;
  const sub = (extra: Record<string, unknown> = {}) =>
    subscriptionFixture("s1", "Ветер", extra) as unknown as Subscription;
  const rows = (s: Subscription, settings: unknown = settingsFixture) =>
    Object.fromEntries(
      subscriptionFactRows(s, subscriptionFacts(s, libraryFixture([]) as never, now), settings as never, now),
    );

  it("without traffic, interval or update", () => {
    expect(rows(sub())).toMatchObject({
      Загружено: "—",
      Отдано: "—",
      "Лимит трафика": "—",
      "Сброс трафика": "—",
      "Действует до": "бессрочно",
      Устройства: "без привязки",
      Формат: "список ссылок",
      Обновлялась: "ещё не обновлялась",
      "Следующее обновление": "в ближайшие полчаса",
      Интервал: "каждые 12 часов",
    });
  });

  it.each([
    [21, "каждые 21 час"],
    [24, "каждые 24 часа"],
    [1, "каждые 1 час"],
  ])("an interval of %s hours reads %s", (hours, text) => {
    expect(rows(sub({ updateIntervalHours: hours })).Интервал).toBe(text);
  });

  it("unlimited traffic, device binding, provider documents and the next update", () => {
    const s = sub({
      traffic: { upload: 1024, download: 3 * 1024 * 1024, total: 0, expire: null },
      deviceBound: true,
      format: "xray-json",
      updatedAt: seconds - 86400,
    });
    expect(rows(s)).toMatchObject({
      Загружено: "3 МБ",
      Отдано: "1 КБ",
      "Лимит трафика": "без лимита",
      "Действует до": "бессрочно",
      Устройства: "привязка к устройствам",
      Формат: "конфиги провайдера",
      "Следующее обновление": "в ближайшие полчаса",
    });
    expect(rows(s).Обновлялась).toMatch(/, 1 день назад$/);
    expect(rows(s, { ...settingsFixture, autoUpdateSubscriptions: false })["Следующее обновление"]).toBe(
      "автообновление выключено",
    );
    expect(rows(s, null)["Следующее обновление"]).toBe("автообновление выключено");
    expect(rows({ ...s, updatedAt: seconds - 3600 })["Следующее обновление"]).not.toBe("в ближайшие полчаса");
  });

  it("shows the panel, the notes and its buttons; Обновить is busy while an update of all runs", async () => {
    const s = sub({
      url: "не адрес",
      announce: "Плановые работы в субботу",
      lastError: "Подписка не ответила: 502",
      supportUrl: "https://t.me/help",
    });
    const bridge = new ScriptedBridge().reply("get_library", libraryFixture([], [s])).hold("update_all_subscriptions");
    const { handle } = await renderView(bridge, <SubscriptionDialog subscription={s} onClose={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Подписка" });
    expect(within(dialog).getByText("панель —")).toBeTruthy();
    expect(within(dialog).getByText("Плановые работы в субботу")).toBeTruthy();
    expect(within(dialog).getByText("Подписка не ответила: 502")).toBeTruthy();
    expect(within(dialog).getByText("Ошибка обновления")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Личный кабинет" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Поддержка" })).toBeTruthy();
    act(() => void handle.store.updateAllSubscriptions());
    expect(within(dialog).getByRole("button", { name: "Обновить" }).hasAttribute("disabled")).toBe(true);
  });
});
