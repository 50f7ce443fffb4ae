import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderView, settle } from "../test/renderView";
import {
  ScriptedBridge,
  libraryFixture,
  profileFixture,
  readinessFixture,
  settingsFixture,
  statusFixture,
  subscriptionFixture,
} from "../test/scriptedBridge";
import { chartGeometry } from "./chart";
import { HomeView } from "./HomeView";

const server = profileFixture("p1", "🇩🇪 Германия • Франкфурт", {
  subscriptionId: "s1",
  address: "2001:db8::7",
  port: 8443,
});
const selected = (extra: Record<string, unknown> = {}) =>
  libraryFixture([server], [subscriptionFixture("s1", "Ветер", extra)], { selectedId: "p1" });
const connected = (extra: Record<string, unknown> = {}) => ({
  ...statusFixture("connected", "proxy"),
  profileId: "p1",
  connectedAtMs: Date.now() - 5000,
  ...extra,
});

async function renderHome(bridge: ScriptedBridge, library: unknown = selected()) {
  bridge.reply("get_library", library);
  if (!bridge.answers("ping_profiles")) bridge.reply("ping_profiles", []);
  return renderView(bridge, <HomeView onAdd={() => {}} />);
}
const power = () => screen.getByRole("button", { name: /^(Подключиться|Отключиться)$/ });

it("the Overview's module gives the view alone: its model is its own", async () => {
  expect(Object.keys(await import("./HomeView"))).toEqual(["HomeView"]);
});

describe("the power button", () => {
  it("two quick presses send one connect", async () => {
    const bridge = new ScriptedBridge().hold("connect");
    await renderHome(bridge);
    fireEvent.click(power());
    fireEvent.click(power());
    await settle();
    expect(bridge.calls("connect").map((c) => c.args)).toEqual([{ id: null }]);
    expect(power().hasAttribute("disabled")).toBe(true);
  });

  it("a refused connect is the toast with its first letter upper-cased, and the button is usable again", async () => {
    const bridge = new ScriptedBridge().fail("connect", "дождитесь завершения подключения или обновления приложения");
    const { handle } = await renderHome(bridge);
    fireEvent.click(power());
    await settle();
    expect(handle.store.toasts.map((t) => [t.title, t.text])).toEqual([
      ["Не получилось", "Дождитесь завершения подключения или обновления приложения"],
    ]);
    expect(power().hasAttribute("disabled")).toBe(false);
  });

  it("the timer turns as each second of the connection begins, whenever the view was opened", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    try {
      vi.setSystemTime(5_000_000);
      const bridge = new ScriptedBridge().reply("get_status", connected({ connectedAtMs: 5_000_000 - 5300 }));
      await renderHome(bridge);
      expect(screen.getByText("00:00:05")).toBeTruthy();
      act(() => vi.advanceTimersByTime(699));
      expect(screen.getByText("00:00:05")).toBeTruthy();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByText("00:00:06")).toBeTruthy();
      act(() => vi.advanceTimersByTime(1000));
      expect(screen.getByText("00:00:07")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("connected: the timer, Прокси включён, and a press disconnects", async () => {
    const bridge = new ScriptedBridge().reply("get_status", connected()).reply("disconnect", statusFixture());
    await renderHome(bridge);
    expect(screen.getByRole("heading", { name: "Прокси включён" })).toBeTruthy();
    expect(screen.getByText(/^00:00:0[5-7]$/)).toBeTruthy();
    expect(screen.getByText("Режим меняется после отключения")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Отключиться" }));
    await settle();
    expect(bridge.calls("disconnect")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "Не подключено" })).toBeTruthy();
  });

  it("a failed connection shows its message; busy states lock the button and the modes", async () => {
    const bridge = new ScriptedBridge().reply("get_status", {
      ...statusFixture(),
      state: { state: "failed", message: "порт 10808 занят" },
    });
    const { handle } = await renderHome(bridge);
    expect(screen.getByRole("heading", { name: "Не удалось подключиться" })).toBeTruthy();
    expect(screen.getByText("порт 10808 занят")).toBeTruthy();
    expect(power().hasAttribute("disabled")).toBe(false);
    act(() => bridge.emit("vpn://status", statusFixture("connecting")));
    expect(power().hasAttribute("disabled")).toBe(true);
    expect(screen.getAllByRole("radio").every((r) => r.hasAttribute("disabled"))).toBe(true);
    expect(handle.store.status?.state.state).toBe("connecting");
  });

  it("tun without sing-box and rights: both banners in order and no connect; proxy: neither", async () => {
    const readiness = {
      ...readinessFixture,
      singbox: { ...readinessFixture.singbox, installed: false },
      elevated: false,
    };
    const bridge = new ScriptedBridge()
      .reply("get_settings", { ...settingsFixture, mode: "tun" })
      .reply("get_readiness", readiness)
      .reply("save_settings", (a) => a.settings);
    await renderHome(bridge);
    const titles = () => [...document.querySelectorAll(".banner__title")].map((e) => e.textContent);
    expect(titles()).toEqual([
      "Для режима «Весь трафик» нужен sing-box",
      "Режиму «Весь трафик» нужны права администратора",
    ]);
    expect(screen.getByRole("button", { name: "Скачать sing-box" })).toBeTruthy();
    expect(power().hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: /^Прокси/ }));
    await settle();
    expect(bridge.calls("save_settings")[0].args).toEqual({ settings: { ...settingsFixture, mode: "proxy" } });
    expect(titles()).toEqual([]);
    expect(power().hasAttribute("disabled")).toBe(false);
  });

  it("auto-select with only balancers and information rows: nothing to connect to", async () => {
    const library = libraryFixture(
      [
        profileFixture("b", "⚡ Балансир", { template: { routing: { balancers: [{ tag: "x" }] } } }),
        profileFixture("i", "Осталось 5 ГБ", { address: "0.0.0.0" }),
      ],
      [],
      { autoSelect: true },
    );
    await renderHome(new ScriptedBridge(), library);
    expect(screen.getByText("Локация не выбрана")).toBeTruthy();
    expect(screen.getByText("Выберите локацию")).toBeTruthy();
    expect(power().hasAttribute("disabled")).toBe(true);
  });
});

describe("the check chip", () => {
  it.each([
    [{ state: "checking" }, "Проверяем доступ в интернет…"],
    [{ state: "ok", latencyMs: 143 }, "Интернет доступен · 143 мс"],
    [{ state: "failed", message: "нет ответа за 10 с" }, "Сервер не пропускает трафикПроверить снова"],
  ])("%j", async (check, text) => {
    const bridge = new ScriptedBridge().reply("get_status", connected({ check })).reply("recheck_connection", null);
    await renderHome(bridge);
    const chip = document.querySelector(".check-chip") as HTMLElement;
    expect(chip.textContent).toBe(text);
    if (check.state === "failed") {
      expect(chip.title).toBe("нет ответа за 10 с");
      fireEvent.click(within(chip).getByRole("button", { name: "Проверить снова" }));
      await settle();
      expect(bridge.calls("recheck_connection")).toHaveLength(1);
    }
  });

  it("idle shows no chip, and nothing shows while disconnected", async () => {
    await renderHome(new ScriptedBridge().reply("get_status", connected()));
    expect(document.querySelector(".check-chip")).toBeNull();
  });
});

describe("the subscription tile", () => {
  const hour = 3600;
  const nowSeconds = () => Math.floor(Date.now() / 1000);
  const facts = () => [...document.querySelectorAll(".sub-tile__facts li")].map((e) => e.textContent);

  it("no traffic: unlimited in time, never updated", async () => {
    await renderHome(new ScriptedBridge());
    expect(facts()).toEqual(["Бессрочная", "Ещё не обновлялась"]);
    expect(document.querySelector(".usage")).toBeNull();
    expect(screen.getByText("панель не сообщает")).toBeTruthy();
  });

  it("unlimited traffic has no bar; an expiry hours away leaves 1 day", async () => {
    const expire = nowSeconds() + 10 * hour;
    await renderHome(
      new ScriptedBridge(),
      selected({
        traffic: { upload: 0, download: 5 * 2 ** 30, total: 0, expire },
        updatedAt: nowSeconds() - 2 * hour,
        refillAt: expire,
      }),
    );
    expect(document.querySelector(".usage")).toBeNull();
    expect(screen.getByText("без лимита")).toBeTruthy();
    const left = screen.getByText("Осталось").closest(".sub-stat") as HTMLElement;
    expect(left.textContent).toBe("Осталось1день");
    expect(left.className).toContain("sub-stat--warn");
    expect(facts()).toEqual([
      expect.stringMatching(/^Действует до /),
      expect.stringMatching(/^Сброс трафика /),
      "Обновлена 2 ч назад",
    ]);
  });

  it("expired more than a day ago: the pill, the fact and the danger banner, which hides the announcement", async () => {
    const expire = nowSeconds() - 25 * hour;
    await renderHome(
      new ScriptedBridge(),
      selected({ traffic: { upload: 0, download: 95, total: 100, expire }, announce: "Скидка 20 %" }),
    );
    expect(screen.getByText("Истекла", { selector: ".state-pill" })).toBeTruthy();
    expect(facts()[0]).toMatch(/^Истекла /);
    const banners = [...document.querySelectorAll(".banner")];
    expect(banners.map((b) => b.querySelector(".banner__title")?.textContent)).toEqual(["Подписка истекла"]);
    expect(banners[0].getAttribute("role")).toBe("alert");
    // The date's own "г." ends the sentence: no second full stop.
    expect(banners[0].querySelector(".banner__text")?.textContent).toMatch(
      /^Срок действия «Ветер» закончился \d+ [а-я]+ \d{4} г\.$/,
    );
    expect(document.querySelector(".progress--danger")).not.toBeNull();
  });

  it("an announcement alone is an info banner", async () => {
    await renderHome(new ScriptedBridge(), selected({ announce: "Плановые работы" }));
    expect(screen.getByText("Сообщение от «Ветер»")).toBeTruthy();
    expect(screen.getByText("Плановые работы")).toBeTruthy();
  });

  it("a manual server with auto off: no tile subscription, the add button", async () => {
    const onAdd = vi.fn();
    const bridge = new ScriptedBridge().reply(
      "get_library",
      libraryFixture([profileFixture("m", "Мой")], [], { selectedId: "m" }),
    );
    await renderView(bridge, <HomeView onAdd={onAdd} />);
    expect(
      screen.getByText(
        "Серверы добавлены вручную. Подписка Remnawave даёт автообновление, маршрутизацию и автовыбор сервера.",
      ),
    ).toBeTruthy();
    const tile = document.querySelector(".home__sub") as HTMLElement;
    fireEvent.click(within(tile).getByRole("button", { name: "Добавить подписку" }));
    expect(onAdd).toHaveBeenCalled();
  });
});

describe("the details tile", () => {
  it("the SOCKS5 address takes the settings' port when the status has none, and its copy has its toast", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    const bridge = new ScriptedBridge()
      .reply("get_status", { ...statusFixture(), socksPort: 0, httpPort: 0 })
      .reply("get_settings", { ...settingsFixture, socksPort: 20000, httpPort: 0 });
    const { handle } = await renderHome(bridge);
    expect(screen.getByText("127.0.0.1:20000")).toBeTruthy();
    expect(screen.getByText("127.0.0.1:10809")).toBeTruthy();
    expect(screen.getByText("[2001:db8::7]:8443")).toBeTruthy(); // an IPv6 host in brackets before the port
    const copy = screen.getByRole("button", { name: "Скопировать SOCKS5" });
    expect(copy.title).toBe("Скопировать");
    fireEvent.click(copy);
    await settle();
    expect(writeText).toHaveBeenCalledWith("127.0.0.1:20000");
    expect(handle.store.toasts.map((t) => t.title)).toEqual(["Адрес SOCKS5 скопирован"]);
  });
});

describe("the picker", () => {
  it("connected through auto-select: the connected server with the Автовыбор chip and the bolt", async () => {
    const library = libraryFixture([server], [subscriptionFixture("s1")], { autoSelect: true });
    await renderHome(new ScriptedBridge().reply("get_status", connected()), library);
    const picker = document.querySelector(".picker") as HTMLElement;
    expect(within(picker).getByText("Германия")).toBeTruthy();
    expect(within(picker).getByText("Автовыбор")).toBeTruthy();
    expect(within(picker).getByText("Франкфурт")).toBeTruthy();
    expect(picker.querySelector(".flag-badge__auto")).not.toBeNull();
  });

  it("auto-select before connecting: the fastest server once measured, the count before", async () => {
    const two = [server, profileFixture("p2", "🇫🇮 Финляндия")];
    const bridge = new ScriptedBridge().hold("ping_profiles");
    const { handle } = await renderHome(bridge, libraryFixture(two, [], { autoSelect: true }));
    expect(screen.getByText("самый быстрый из 2 серверов")).toBeTruthy();
    expect(screen.getByText("Нажмите — Orvane сам выберет самый быстрый сервер")).toBeTruthy();
    await act(async () => bridge.held[0].resolve([{ id: "p2", latencyMs: 40, error: null }]));
    expect(screen.getByText("быстрее всех: Финляндия")).toBeTruthy();
    fireEvent.click(document.querySelector(".picker") as HTMLElement);
    expect(handle.store.view).toBe("locations");
  });
});

describe("the speed chart", () => {
  it("one sample is no chart; 60 zero samples are flat lines at the bottom on the minimum scale", () => {
    expect(chartGeometry([{ up: 1, down: 1 }])).toEqual({ scale: 65536 });
    const flat = chartGeometry(Array.from({ length: 60 }, () => ({ up: 0, down: 0 })));
    expect(flat.scale).toBe(65536);
    expect(flat.down?.line.startsWith("M0.0,120.0L10.2,120.0")).toBe(true);
    expect(flat.down?.line.endsWith("L600.0,120.0")).toBe(true);
  });

  it("two samples span the whole width, the newest at the right edge, the peak 6 units below the top", () => {
    const g = chartGeometry([
      { up: 0, down: 100000 },
      { up: 50000, down: 200000 },
    ]);
    expect(g.scale).toBe(200000);
    expect(g.down).toEqual({
      line: "M0.0,63.0L600.0,6.0",
      area: "M0.0,120L0.0,63.0L600.0,6.0L600,120Z",
    });
    expect(g.up?.line).toBe("M0.0,120.0L600.0,91.5");
    const three = chartGeometry([
      { up: 0, down: 0 },
      { up: 0, down: 0 },
      { up: 0, down: 0 },
    ]);
    expect(three.down?.line).toBe("M0.0,120.0L300.0,120.0L600.0,120.0");
  });

  it("statistics turned off in the settings: the note instead of the chart", async () => {
    await renderHome(new ScriptedBridge().reply("get_settings", { ...settingsFixture, trafficStats: false }));
    expect(screen.getByText("Статистика выключена в настройках")).toBeTruthy();
    expect(document.querySelector(".chart")).toBeNull();
  });

  it("the view shows speeds and totals while connected", async () => {
    const bridge = new ScriptedBridge().reply("get_status", connected());
    await renderHome(bridge);
    expect(screen.getByText("График появится после подключения")).toBeTruthy();
    act(() => {
      bridge.emit("vpn://traffic", { uploadSpeed: 1536, downloadSpeed: 1572864, uploaded: 2048, downloaded: 10 });
      bridge.emit("vpn://traffic", { uploadSpeed: 1536, downloadSpeed: 1572864, uploaded: 2048, downloaded: 10 });
    });
    expect(screen.getByText("1,5 МБ/с", { selector: ".speed-value__value" })).toBeTruthy();
    expect(screen.getByText("всего 2 КБ")).toBeTruthy();
    expect(screen.queryByText("График появится после подключения")).toBeNull();
    expect(screen.getByText("1,5 МБ/с", { selector: ".chart__scale" })).toBeTruthy();
  });
});
