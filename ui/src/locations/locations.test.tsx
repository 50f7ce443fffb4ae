import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Library } from "../bridge";
import { renderView, settle } from "../test/renderView";
import {
  ScriptedBridge,
  libraryFixture,
  profileFixture,
  statusFixture,
  subscriptionFixture,
} from "../test/scriptedBridge";
import { LocationsView } from "./LocationsView";
import { buildSections, filterSections, indexLibrary, variantOptions } from "./sections";

const own = (id: string, name: string, sub = "s1", extra: Record<string, unknown> = {}) =>
  profileFixture(id, name, { subscriptionId: sub, ...extra });
const pingsOf = (entries: [string, number | null][]) =>
  entries.map(([id, latencyMs]) => ({ id, latencyMs, error: latencyMs === null ? "таймаут" : null }));
const card = (title: string) =>
  screen.getByText(title, { selector: ".location__title" }).closest(".location") as HTMLElement;

const germany = () =>
  libraryFixture([own("a", "🇩🇪 Германия • A"), own("b", "🇩🇪 Германия • B")], [subscriptionFixture("s1", "Ветер")]);

async function renderLocations(library: unknown, bridge = new ScriptedBridge()) {
  bridge.reply("get_library", library);
  if (!bridge.answers("ping_profiles")) bridge.reply("ping_profiles", []);
  return { bridge, ...(await renderView(bridge, <LocationsView onAdd={() => {}} />)) };
}

describe("sections and variants", () => {
  it("one card per location inside each subscription; auto groups first; info rows aside", () => {
    const library = libraryFixture(
      [
        own("1", "🇩🇪 Германия • A"),
        own("2", "⚡ Auto • best"),
        own("3", "Осталось 10 ГБ", "s1", { address: "0.0.0.0" }),
        own("4", "🇩🇪 Германия • B", "s2"),
        profileFixture("5", "🇩🇪 Германия • C"),
        own("6", "Сирота", "gone"),
      ],
      [subscriptionFixture("s1"), subscriptionFixture("s2")],
    ) as Library;
    const sections = buildSections(library, "", null);
    expect(
      sections.map((s) => [
        s.key,
        s.notices.map((n) => n.id),
        s.groups.map((g) => [g.title, g.profiles.map((p) => p.id)]),
      ]),
    ).toEqual([
      [
        "s1",
        ["3"],
        [
          ["Auto", ["2"]],
          ["Германия", ["1"]],
        ],
      ],
      ["s2", [], [["Германия", ["4"]]]],
      ["manual", [], [["Германия", ["5"]]]],
    ]);
    // information rows stay whatever the search
    expect(buildSections(library, "нет такого", null)[0]).toMatchObject({ notices: [{ id: "3" }], groups: [] });
  });

  it("variant chips are keyed in upper case: the last spelling shows at the first position", () => {
    const library = libraryFixture([
      own("1", "Германия • Reality"),
      own("2", "Франция • WS"),
      own("3", "Польша • REALITY"),
      own("4", "Инфо • X", "s1", { port: 0 }),
    ]) as Library;
    expect(variantOptions(library.profiles)).toEqual(["REALITY", "WS"]);
    const filtered = buildSections({ ...library, subscriptions: [subscriptionFixture("s1") as never] }, "", "reality");
    expect(filtered[0].groups.map((g) => g.title)).toEqual(["Германия", "Польша"]);
  });
});

describe("searching the grouped library", () => {
  const library = libraryFixture(
    [
      own("1", "🇩🇪 Германия • Auto"),
      own("2", "🇩🇪 Германия • Reality", "s1", { address: "de.example" }),
      own("3", "🇳🇱 Нидерланды • WS"),
      own("4", "🇳🇱 Нидерланды • Reality"),
    ],
    [subscriptionFixture("s1")],
  ) as Library;

  it("an empty search gives the grouped library itself; a group that keeps all its servers keeps its object", () => {
    const index = indexLibrary(library);
    expect(filterSections(index, "  ", null)).toBe(index.all);
    const [germany, netherlands] = index.all[0].groups;
    const found = filterSections(index, "нидерланды", null)[0].groups;
    expect(found).toEqual([netherlands]);
    expect(found[0]).toBe(netherlands);
    expect(filterSections(index, "DE.EXAMPLE", null)[0].groups.map((g) => g.title)).toEqual(["Германия"]);
    expect(germany.auto).toBe(true);
  });

  it("a group cut down by the filter is made from its matching servers alone", () => {
    const index = indexLibrary(library);
    // Germany's automatic row is filtered out: what is left of the card is a plain location.
    const groups = filterSections(index, "", "REALITY")[0].groups;
    expect(groups.map((g) => [g.title, g.auto, g.variant, g.profiles.map((p) => p.id)])).toEqual([
      ["Германия", false, "Reality", ["2"]],
      ["Нидерланды", false, "Reality", ["4"]],
    ]);
    expect(filterSections(index, "", "auto")[0].groups.map((g) => [g.title, g.auto])).toEqual([["Германия", true]]);
    expect(filterSections(index, "", "grpc")[0].groups).toEqual([]);
  });
});

describe("the Locations view", () => {
  it("groups • A and • B into one card with 2 варианта, and shows the lowest latency once measured", async () => {
    const bridge = new ScriptedBridge().reply(
      "ping_profiles",
      pingsOf([
        ["a", 120],
        ["b", 80],
      ]),
    );
    await renderLocations(germany(), bridge);
    await settle();
    const germanyCard = card("Германия");
    expect(within(germanyCard).getByText("2 варианта · от 80 мс")).toBeTruthy();
    expect(within(germanyCard).getByText("120 мс")).toBeTruthy();
    expect(
      within(germanyCard)
        .getAllByText(/^[AB]$/)
        .map((e) => e.textContent),
    ).toEqual(["A", "B"]);
  });

  it("a variant's title is its server's address, an IPv6 host in brackets before the port", async () => {
    const library = libraryFixture(
      [
        own("a", "🇩🇪 Германия • A", "s1", { address: "2001:db8::1", port: 443 }),
        own("b", "🇩🇪 Германия • B", "s1", { address: "de.example", port: 8443 }),
      ],
      [subscriptionFixture("s1", "Ветер")],
    );
    await renderLocations(library);
    const titles = within(card("Германия"))
      .getAllByRole("button", { pressed: false })
      .filter((button) => button.classList.contains("variant__button"))
      .map((button) => button.title);
    expect(titles).toEqual(["[2001:db8::1]:443", "de.example:8443"]);
  });

  it.each([
    [1, "1 сервер"],
    [2, "2 сервера"],
    [5, "5 серверов"],
    [21, "21 сервер"],
  ])("the automatic choice with %s usable servers names them with the right plural", async (n, words) => {
    const profiles = Array.from({ length: n }, (_, i) => own(`p${i}`, `Сервер ${i}`));
    profiles.push(own("row", "Инфо", "s1", { address: "" }));
    await renderLocations(libraryFixture(profiles, [subscriptionFixture("s1")]));
    expect(
      screen.getByText(
        `Перед подключением Orvane проверит все ${words} и выберет самый быстрый. Если сервер не поднимется — переключится на следующий.`,
      ),
    ).toBeTruthy();
  });

  it("a click selects, a click on the selected row sends nothing, a double click connects that server", async () => {
    const library = { ...germany(), selectedId: "a" };
    const bridge = new ScriptedBridge()
      .reply("select_profile", (args) => ({ ...library, selectedId: args.id }))
      .reply("connect", { ...statusFixture("connecting"), profileId: "b" });
    const { handle } = await renderLocations(library, bridge);
    const rowA = screen.getByRole("button", { name: /^A/ });
    fireEvent.click(rowA);
    expect(bridge.calls("select_profile")).toHaveLength(0);
    const rowB = screen.getByRole("button", { name: /^B/ });
    fireEvent.click(rowB);
    fireEvent.click(rowB);
    fireEvent.doubleClick(rowB);
    await settle();
    expect(bridge.calls("select_profile").map((c) => c.args)).toEqual([{ id: "b" }, { id: "b" }]);
    expect(bridge.calls("connect").map((c) => c.args)).toEqual([{ id: "b" }]);
    expect(handle.store.library.selectedId).toBe("b");
    // while connecting or connected a double click only selects
    fireEvent.doubleClick(screen.getByRole("button", { name: /^A/ }));
    expect(bridge.calls("connect")).toHaveLength(1);
  });

  it("by keyboard: the arrows go from row to row, Enter connects the focused server as a double click does", async () => {
    const library = { ...germany(), selectedId: "a" };
    const bridge = new ScriptedBridge()
      .reply("select_profile", (args) => ({ ...library, selectedId: args.id }))
      .reply("connect", { ...statusFixture("connecting"), profileId: "b" });
    const { handle } = await renderLocations(library, bridge);
    const auto = screen.getByRole("button", { name: /^Автовыбор/ });
    const [rowA, rowB] = [screen.getByRole("button", { name: /^A/ }), screen.getByRole("button", { name: /^B/ })];
    auto.focus();
    fireEvent.keyDown(auto, { key: "ArrowDown" });
    expect(document.activeElement).toBe(rowA);
    fireEvent.keyDown(rowA, { key: "ArrowDown" });
    expect(document.activeElement).toBe(rowB);
    fireEvent.keyDown(rowB, { key: "ArrowDown" });
    expect(document.activeElement).toBe(rowB);
    fireEvent.keyDown(rowB, { key: "ArrowUp" });
    fireEvent.keyDown(rowA, { key: "ArrowUp" });
    expect(document.activeElement).toBe(auto);
    expect(bridge.calls("select_profile")).toHaveLength(0);

    // Enter held down connects once; Ctrl+Enter is not a connect.
    fireEvent.keyDown(rowB, { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(rowB, { key: "Enter" });
    fireEvent.keyDown(rowB, { key: "Enter", repeat: true });
    await settle();
    expect(bridge.calls("select_profile").map((c) => c.args)).toEqual([{ id: "b" }]);
    expect(bridge.calls("connect").map((c) => c.args)).toEqual([{ id: "b" }]);
    expect(handle.store.library.selectedId).toBe("b");
    // while connecting Enter only selects, as a double click does
    fireEvent.keyDown(screen.getByRole("button", { name: /^A/ }), { key: "Enter" });
    await settle();
    expect(bridge.calls("select_profile").map((c) => c.args)).toEqual([{ id: "b" }, { id: "a" }]);
    expect(bridge.calls("connect")).toHaveLength(1);
  });

  it("Enter on the automatic choice selects it, then connects with no id", async () => {
    const bridge = new ScriptedBridge()
      .reply("select_auto", { ...germany(), autoSelect: true })
      .reply("connect", statusFixture("connecting"));
    await renderLocations(germany(), bridge);
    fireEvent.keyDown(screen.getByRole("button", { name: /^Автовыбор/ }), { key: "Enter" });
    await settle();
    expect(
      bridge
        .calls()
        .filter((c) => c.name === "select_auto" || c.name === "connect")
        .map((c) => c.name),
    ).toEqual(["select_auto", "connect"]);
    expect(bridge.calls("connect")[0].args).toEqual({ id: null });
  });

  it("a double click on the automatic choice selects it, then connects with no id", async () => {
    const bridge = new ScriptedBridge()
      .reply("select_auto", { ...germany(), autoSelect: true })
      .reply("connect", statusFixture("connecting"));
    await renderLocations(germany(), bridge);
    fireEvent.doubleClick(screen.getByRole("button", { name: /^Автовыбор/ }));
    await settle();
    expect(
      bridge
        .calls()
        .filter((c) => c.name === "select_auto" || c.name === "connect")
        .map((c) => c.name),
    ).toEqual(["select_auto", "connect"]);
    expect(bridge.calls("connect")[0].args).toEqual({ id: null });
  });

  it("search by name or address in any case; spaces hide the auto card; no match says so", async () => {
    const library = libraryFixture(
      [
        own("a", "🇩🇪 Германия • A"),
        own("b", "🇫🇷 Франция • B", "s1", { address: "de-par.example" }),
        own("i", "Инфо", "s1", { port: 1 }),
      ],
      [subscriptionFixture("s1", "Ветер")],
    );
    await renderLocations(library);
    const search = screen.getByRole("searchbox", { name: "Поиск серверов" });
    fireEvent.change(search, { target: { value: "DE" } });
    expect(screen.queryByRole("button", { name: /^Автовыбор/ })).toBeNull();
    expect(card("Франция")).toBeTruthy();
    expect(screen.queryByText("Германия")).toBeNull();
    expect(screen.getByText("Инфо")).toBeTruthy();
    fireEvent.change(search, { target: { value: "   " } });
    expect(screen.queryByRole("button", { name: /^Автовыбор/ })).toBeNull();
    expect(card("Германия")).toBeTruthy();
    fireEvent.change(search, { target: { value: "токио" } });
    expect(screen.getByText("Под поиск ничего не подходит")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Очистить поиск" }));
    expect(screen.getByRole("button", { name: /^Автовыбор/ })).toBeTruthy();
  });

  it("chips filter by variant; a click on the chosen chip clears it", async () => {
    await renderLocations(germany());
    const chips = screen.getByRole("tablist", { name: "Вариант подключения" });
    expect(
      within(chips)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Все", "A", "B"]);
    fireEvent.click(within(chips).getByRole("tab", { name: "B" }));
    expect(within(card("Германия")).getByText("1 вариант")).toBeTruthy();
    expect(within(chips).getByRole("tab", { name: "B" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(within(chips).getByRole("tab", { name: "B" }));
    expect(within(card("Германия")).getByText("2 варианта")).toBeTruthy();
  });

  it("removing a subscription asks first; cancelling sends nothing", async () => {
    const bridge = new ScriptedBridge().reply("remove_subscription", libraryFixture([]));
    const { handle } = await renderLocations(germany(), bridge);
    const openMenu = () => fireEvent.click(screen.getByRole("button", { name: "Действия с подпиской" }));
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Удалить подписку" }));
    const dialog = screen.getByRole("dialog", { name: "Удалить подписку?" });
    expect(
      within(dialog).getByText(
        "Подписка «Ветер» и все её серверы исчезнут из списка. Вернуть их можно, снова вставив ссылку.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Отмена" }));
    expect(bridge.calls("remove_subscription")).toHaveLength(0);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Удалить подписку" }));
    fireEvent.click(screen.getByRole("button", { name: "Удалить" }));
    await settle();
    expect(bridge.calls("remove_subscription")[0].args).toEqual({ id: "s1" });
    expect(handle.store.toasts.map((t) => t.title)).toEqual(["Подписка удалена"]);
    expect(screen.getByRole("heading", { name: "Добавьте подписку" })).toBeTruthy();
  });

  it("update one, update all, copy the address and open the details from the head", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    const bridge = new ScriptedBridge()
      .reply("update_subscription", germany())
      .reply("update_all_subscriptions", { updated: 1, failed: 0, library: germany() });
    const { handle } = await renderLocations(germany(), bridge);
    fireEvent.click(screen.getByRole("button", { name: "Действия с подпиской" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Обновить" }));
    fireEvent.click(screen.getByRole("button", { name: "Обновить все подписки" }));
    fireEvent.click(screen.getByRole("button", { name: "Действия с подпиской" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Скопировать ссылку" }));
    await settle();
    expect(bridge.calls("update_subscription")[0].args).toEqual({ id: "s1" });
    expect(bridge.calls("update_all_subscriptions")).toHaveLength(1);
    expect(writeText).toHaveBeenCalledWith("https://panel.example/sub/s1");
    expect(handle.store.toasts.map((t) => t.title)).toEqual([
      "Подписка обновлена",
      "Подписки обновлены",
      "Ссылка на подписку скопирована",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Ветер" }));
    expect(screen.getByRole("dialog", { name: "Подписка" })).toBeTruthy();
  });

  it("a server added by hand is removed at once; a provider's is not removable", async () => {
    const library = libraryFixture(
      [own("a", "Германия • A"), profileFixture("m", "Мой сервер")],
      [subscriptionFixture("s1")],
    );
    const bridge = new ScriptedBridge().reply(
      "remove_profile",
      libraryFixture([own("a", "Германия • A")], [subscriptionFixture("s1")]),
    );
    await renderLocations(library, bridge);
    expect(screen.getByRole("heading", { name: "Добавленные вручную" })).toBeTruthy();
    const buttons = screen.getAllByRole("button", { name: "Удалить сервер" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0]);
    await settle();
    expect(bridge.calls("remove_profile")[0].args).toEqual({ id: "m" });
    expect(screen.queryByRole("heading", { name: "Добавленные вручную" })).toBeNull();
  });

  it("the empty library invites an import; the ping button is off only then", async () => {
    const onAdd = vi.fn();
    const bridge = new ScriptedBridge().reply("get_library", libraryFixture([]));
    await renderView(bridge, <LocationsView onAdd={onAdd} />);
    expect(screen.getByRole("button", { name: "Измерить задержку" }).hasAttribute("disabled")).toBe(true);
    expect(screen.queryByRole("searchbox")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Добавить подписку" }));
    expect(onAdd).toHaveBeenCalled();
  });

  it("names render as text: markup, right-to-left, very long and flag-only names", async () => {
    const names = ['<img src=x onerror="window.__hacked=1">', "‏🇮🇱 ישראל • תל אביב", "Ж".repeat(500), "🇫🇮"];
    const library = libraryFixture(
      names.map((name, i) => own(`n${i}`, name)),
      [subscriptionFixture("s1")],
    );
    const { container } = await renderLocations(library);
    expect(container.querySelector("img")).toBeNull();
    // the leading "<" is a symbol, which the title drops; the rest is plain text
    expect(screen.getByText('img src=x onerror="window.__hacked=1">')).toBeTruthy();
    expect(screen.getByText("ישראל")).toBeTruthy();
    expect(screen.getByText("Ж".repeat(500))).toBeTruthy();
    expect(within(card("🇫🇮")).getByText("1 вариант")).toBeTruthy();
  });

  it("a bar between the parts of a name is drawn apart from the letters, and the text stays whole", async () => {
    const library = libraryFixture(
      [own("a", "🇩🇪 DE | Франкфурт • 1"), own("row", "Трафик: 10 ГБ | до 01.01", "s1", { address: "" })],
      [subscriptionFixture("s1", "Ветер | Premium")],
    );
    await renderLocations(library);
    const title = document.querySelector(".location__title") as HTMLElement;
    expect(title.textContent).toBe("DE | Франкфурт");
    expect([...title.querySelectorAll(".name-bar")].map((bar) => bar.textContent)).toEqual(["|"]);
    const notice = document.querySelector(".section__notice") as HTMLElement;
    expect(notice.textContent).toBe("Трафик: 10 ГБ | до 01.01");
    expect(notice.querySelectorAll(".name-bar")).toHaveLength(1);
    expect(document.querySelector(".section__name .name-bar")).not.toBeNull();
  });
});
