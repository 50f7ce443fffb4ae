import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Subscription } from "../bridge";
import {
  FlagBadge,
  FormatBadge,
  LatencyBadge,
  SubscriptionStatePill,
  subscriptionStatCells,
  usage,
  UsageBar,
} from "./badges";
import type { SubscriptionFacts } from "./rules";

const GB = 1024 ** 3;

describe("LatencyBadge", () => {
  it.each([
    [{ ms: undefined }, "—", "latency--none"],
    [{ ms: undefined, pending: true }, "···", "latency--pending"],
    [{ ms: null, error: "сервер не ответил вовремя" }, "нет ответа", "latency--poor"],
    [{ ms: 149 }, "149 мс", "latency--good"],
    [{ ms: 150 }, "150 мс", "latency--fair"],
    [{ ms: 399 }, "399 мс", "latency--fair"],
    [{ ms: 400, pending: true }, "400 мс", "latency--pending"],
  ])("%j", (props, text, className) => {
    const { container } = render(<LatencyBadge {...props} />);
    const badge = container.firstElementChild!;
    expect(badge.textContent).toBe(text);
    expect(badge.classList.contains(className)).toBe(true);
  });

  it("a failed probe is not dimmed while measuring, and tells its reason", () => {
    const { container } = render(<LatencyBadge ms={null} error="DNS не ответил вовремя" pending />);
    expect(container.firstElementChild!.classList.contains("latency--pending")).toBe(false);
    expect(container.firstElementChild!.getAttribute("title")).toBe("DNS не ответил вовремя");
  });
});

describe("usage", () => {
  it.each([
    [95, "danger"],
    [91, "danger"],
    [80, "warn"],
    [75, "accent"],
    [10, "accent"],
  ])("%s of 100 GB is %s", (used, tone) => {
    expect(usage({ upload: used * GB, download: 0, total: 100 * GB, expire: null }).tone).toBe(tone);
  });

  it("no limit: no bar", () => {
    const { container } = render(<UsageBar traffic={{ upload: GB, download: GB, total: 0, expire: null }} />);
    expect(container.textContent).toBe("2 ГББез лимита".replace("Без", "без"));
    expect(container.querySelector(".progress")).toBeNull();
  });

  it("a limit: used of total and a bar", () => {
    const { container } = render(
      <UsageBar traffic={{ upload: 30 * GB, download: 20 * GB, total: 100 * GB, expire: null }} />,
    );
    expect(container.textContent).toBe("50 ГБиз 100 ГБ");
    expect((container.querySelector(".progress__bar") as HTMLElement).style.width).toBe("50%");
  });
});

describe("subscription blocks", () => {
  const subscription = (extra: Partial<Subscription> = {}) =>
    ({
      id: "s",
      name: "n",
      url: "https://p.example/",
      format: "links",
      lastError: null,
      traffic: null,
      ...extra,
    }) as Subscription;
  const facts = (extra: Partial<SubscriptionFacts> = {}): SubscriptionFacts => ({
    servers: 5,
    locations: 2,
    expired: false,
    intervalHours: 12,
    panelHost: "p.example",
    ...extra,
  });

  it("stat cells without traffic and without an end", () => {
    expect(subscriptionStatCells(subscription(), facts()).map((c) => [c.label, c.value, c.hint, c.tone])).toEqual([
      ["Трафик", "—", "панель не сообщает", undefined],
      ["Осталось", "∞", "бессрочно", undefined],
      ["Серверов", "5", "2 локации", undefined],
      ["Обновление", "12 ч", "интервал от провайдера", undefined],
    ]);
  });

  it.each([
    [{ left: 1 }, "1", "день", "warn"],
    [{ left: 0 }, "0", "дней", "warn"],
    [{ left: 4 }, "4", "дня", undefined],
    [{ left: -1, expired: true }, "0", "подписка истекла", "danger"],
  ])("days left %j", (extra, value, hint, tone) => {
    const cell = subscriptionStatCells(subscription(), facts(extra), true)[1];
    expect([cell.value, cell.hint, cell.tone]).toEqual([value, hint, tone]);
  });

  it("compact leaves out the update cell; traffic with no limit says so", () => {
    const cells = subscriptionStatCells(
      subscription({ traffic: { upload: 0, download: 512, total: 0, expire: null } }),
      facts(),
      true,
    );
    expect(cells.map((c) => c.label)).toEqual(["Трафик", "Осталось", "Серверов"]);
    expect([cells[0].value, cells[0].hint]).toEqual(["512 Б", "без лимита"]);
  });

  it.each([
    [{ expired: true, left: -1 }, { lastError: "подписка: 500" }, "Истекла"],
    [{ left: 0 }, { lastError: "подписка: 500" }, "Ошибка обновления"],
    [{ left: 0 }, {}, "Активна"],
  ])("state pill %j %j → %s", (f, s, text) => {
    render(<SubscriptionStatePill subscription={subscription(s)} facts={facts(f)} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("format badges", () => {
    render(<FormatBadge subscription={subscription({ format: "xray-json" })} />);
    expect(screen.getByText("Конфиги провайдера").getAttribute("title")).toMatch(/^Панель отдала полные конфиги Xray/);
    render(<FormatBadge subscription={subscription()} />);
    expect(screen.getByText("Ссылки").getAttribute("title")).toBe("Панель отдала только ссылки на серверы");
  });

  it("a flag badge shows the flag, or the globe; the bolt marks an automatic entry", () => {
    const { container, rerender } = render(<FlagBadge flag="🇩🇪" size={40} auto />);
    const badge = container.firstElementChild as HTMLElement;
    expect([badge.style.width, badge.style.fontSize, badge.getAttribute("aria-hidden")]).toEqual([
      "40px",
      "29px",
      "true",
    ]);
    expect(badge.textContent).toBe("🇩🇪");
    expect(badge.querySelector(".flag-badge__auto svg")?.getAttribute("width")).toBe("12");
    rerender(<FlagBadge size={20} auto />);
    expect(container.querySelector(".flag-badge--empty svg")?.getAttribute("width")).toBe("10");
    expect(container.querySelector(".flag-badge__auto svg")?.getAttribute("width")).toBe("9");
  });
});
