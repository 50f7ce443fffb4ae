import { describe, expect, it } from "vitest";
import type { Library, Profile, Subscription } from "../bridge";
import { profileFixture, subscriptionFixture } from "../test/scriptedBridge";
import {
  bestServer,
  daysLeft,
  isBalancerEntry,
  isPlaceholderRow,
  parseServerName,
  serverLabel,
  subscriptionFacts,
  transportTag,
  usableServers,
  variantLabel,
} from "./rules";

const profile = (id: string, extra: Record<string, unknown> = {}) =>
  profileFixture(id, `Сервер ${id}`, extra) as unknown as Profile;

describe("parseServerName", () => {
  it.each([
    ["🇩🇪 Германия • Франкфурт", { flag: "🇩🇪", title: "Германия", variant: "Франкфурт", auto: false }],
    ["⚡ Автовыбор", { title: "Автовыбор", auto: true }],
    ["Нидерланды - Амстердам - 2", { title: "Нидерланды - Амстердам", variant: "2", auto: false }],
    ["A | B • C", { title: "A | B", variant: "C", auto: false }],
    ["Германия •", { title: "Германия •", auto: false }],
    ["🇫🇮", { flag: "🇫🇮", title: "🇫🇮", auto: false }],
    ["🇫Финляндия", { title: "Финляндия", auto: false }],
    ["  🇺🇸   США — Нью-Йорк  ", { flag: "🇺🇸", title: "США", variant: "Нью-Йорк", auto: false }],
    ["Best servers", { title: "Best servers", auto: true }],
    ["🇯🇵 Япония · ", { flag: "🇯🇵", title: "Япония ·", auto: false }],
    ["- Латвия", { title: "Латвия", auto: false }],
    ["Эстония – 3", { title: "Эстония", variant: "3", auto: false }],
    ["", { title: "", auto: false }],
  ])("%j", (name, parsed) => {
    expect(parseServerName(name)).toEqual(parsed);
  });

  it("a separator at the very start of the remainder is not a split", () => {
    expect(parseServerName("🇩🇪 | Берлин")).toEqual({ flag: "🇩🇪", title: "Берлин", auto: false });
  });
});

describe("information rows and balancers", () => {
  it.each([
    [{ address: "0.0.0.0" }, true],
    [{ address: "::" }, true],
    [{ address: "127.0.0.1" }, true],
    [{ address: "::1" }, true],
    [{ address: "localhost" }, true],
    [{ address: "" }, true],
    [{ port: 1 }, true],
    [{ port: 0 }, true],
    [{ address: "127.0.0.2" }, false],
    [{ address: "LOCALHOST" }, false],
    [{ address: " localhost" }, false],
    [{ port: 2 }, false],
  ])("%j → %s", (extra, expected) => {
    expect(isPlaceholderRow(profile("a", extra))).toBe(expected);
  });

  it("a balancer entry has at least one balancer in its template's routing", () => {
    expect(isBalancerEntry(profile("a", { template: { routing: { balancers: [{ tag: "b" }] } } }))).toBe(true);
    expect(isBalancerEntry(profile("a", { template: { routing: { balancers: [] } } }))).toBe(false);
    expect(isBalancerEntry(profile("a", { template: { routing: null } }))).toBe(false);
    expect(isBalancerEntry(profile("a"))).toBe(false);
  });

  it("usable servers keep their order and leave out both", () => {
    const list = [
      profile("a"),
      profile("b", { port: 1 }),
      profile("c", { template: { routing: { balancers: [{}] } } }),
      profile("d"),
    ];
    expect(usableServers(list).map((p) => p.id)).toEqual(["a", "d"]);
  });
});

describe("bestServer", () => {
  const hy = (id: string) => profile(id, { protocol: { kind: "hysteria", auth: "x" } });
  const ping = (entries: [string, number | null][]) =>
    Object.fromEntries(entries.map(([id, ms]) => [id, { id, latencyMs: ms, error: ms === null ? "нет" : null }]));

  it("prefers a non-Hysteria server on a tie, whichever comes first", () => {
    expect(
      bestServer(
        [hy("h"), profile("v")],
        ping([
          ["h", 80],
          ["v", 80],
        ]),
      )?.profile.id,
    ).toBe("v");
    expect(
      bestServer(
        [profile("v"), hy("h")],
        ping([
          ["h", 80],
          ["v", 80],
        ]),
      )?.profile.id,
    ).toBe("v");
  });

  it("keeps the earlier of two equal servers of one kind, and a lower latency wins", () => {
    expect(
      bestServer(
        [profile("a"), profile("b")],
        ping([
          ["a", 80],
          ["b", 80],
        ]),
      ),
    ).toMatchObject({
      profile: { id: "a" },
      ms: 80,
    });
    expect(
      bestServer(
        [profile("a"), profile("b")],
        ping([
          ["a", 80],
          ["b", 79],
        ]),
      )?.profile.id,
    ).toBe("b");
    expect(
      bestServer(
        [hy("h"), profile("v")],
        ping([
          ["h", 50],
          ["v", 80],
        ]),
      )?.profile.id,
    ).toBe("h");
  });

  it("skips failed probes, information rows and balancers; no results give none", () => {
    const rows = [
      profile("a"),
      profile("row", { port: 0 }),
      profile("bal", { template: { routing: { balancers: [1] } } }),
    ];
    expect(bestServer(rows, {})).toBeNull();
    expect(
      bestServer(
        rows,
        ping([
          ["a", null],
          ["row", 1],
          ["bal", 1],
        ]),
      ),
    ).toBeNull();
  });
});

describe("labels", () => {
  const labelled = (kind: string, network: string, security: string) =>
    profile("a", { protocol: { kind }, stream: { network, security } });
  it.each([
    ["vless", "tcp", "reality", "VLESS · REALITY · TCP", "VLESS"],
    ["hysteria", "hysteria", "tls", "Hysteria 2 · TLS · QUIC", "HYSTERIA"],
    ["trojan", "ws", "tls", "Trojan · TLS · WS", "WS"],
    ["vmess", "grpc", "none", "VMess · gRPC", "gRPC"],
    ["vless", "xhttp", "tls", "VLESS · TLS · XHTTP", "XHTTP"],
    ["shadowsocks", "tcp", "none", "Shadowsocks", "SHADOWSOCKS"],
    ["vmess", "httpupgrade", "none", "VMess · HTTPUpgrade", "VMESS"],
  ])("%s %s %s", (kind, network, security, label, tag) => {
    const p = labelled(kind, network, security);
    expect(serverLabel(p)).toBe(label);
    expect(transportTag(p)).toBe(tag);
  });

  it("the variant label is the name's variant, else the transport tag", () => {
    expect(variantLabel({ ...profile("a"), name: "Польша • Варшава" })).toBe("Варшава");
    expect(variantLabel({ ...profile("a"), name: "Польша" })).toBe("VLESS");
  });
});

describe("subscription facts", () => {
  const now = Date.UTC(2026, 0, 10, 12);
  const hours = (h: number) => now / 1000 + h * 3600;
  const subscription = (extra: Partial<Subscription> = {}) =>
    subscriptionFixture("s1", "Провайдер", {
      url: "https://panel.example:8443/sub/abc",
      ...extra,
    }) as unknown as Subscription;

  it.each([
    [10, 1],
    [24, 1],
    [24.5, 2],
    [-10, 0],
    [-24, -1],
    [-25, -1],
    [-48, -2],
    [-49, -2],
  ])("an expiry %s h away leaves %s days", (h, days) => {
    expect(daysLeft(hours(h), now)).toBe(days);
  });

  it("counts servers and distinct locations of the subscription only", () => {
    const mine = (id: string, name: string, extra: Record<string, unknown> = {}) =>
      profileFixture(id, name, { subscriptionId: "s1", ...extra }) as unknown as Profile;
    const library: Library = {
      profiles: [
        mine("1", "🇩🇪 Германия • 1"),
        mine("2", "🇩🇪 Германия • 2"),
        mine("3", "Германия • 3"),
        mine("4", "⚡ Auto"),
        mine("5", "Осталось 10 ГБ", { address: "0.0.0.0" }),
        profileFixture("6", "🇫🇷 Франция") as unknown as Profile,
      ],
      subscriptions: [subscription()],
      selectedId: null,
      autoSelect: false,
    };
    const facts = subscriptionFacts(subscription({ updatedAt: 1000 }), library, now);
    expect(facts).toEqual({
      servers: 4,
      locations: 2,
      expired: false,
      intervalHours: 12,
      nextUpdate: 1000 + 12 * 3600,
      panelHost: "panel.example:8443",
    });
  });

  it.each([
    ["https://panel.example:443/x", "panel.example"],
    ["http://10.0.0.1:80/x", "10.0.0.1"],
    ["happ://Host.Example/x", "Host.Example"],
    ["не адрес", "—"],
  ])("panel host of %s is %s", (url, host) => {
    expect(subscriptionFacts(subscription({ url }), { ...emptyLib }, now).panelHost).toBe(host);
  });

  it("expiry: absent, within a day, and past by more than a day", () => {
    const traffic = (h: number | null) => ({ upload: 0, download: 0, total: 0, expire: h === null ? null : hours(h) });
    expect(subscriptionFacts(subscription({ traffic: traffic(null) }), emptyLib, now)).toMatchObject({
      expired: false,
    });
    expect(subscriptionFacts(subscription({ traffic: traffic(null) }), emptyLib, now).left).toBeUndefined();
    expect(subscriptionFacts(subscription({ traffic: traffic(-10) }), emptyLib, now)).toMatchObject({
      left: 0,
      expired: false,
    });
    expect(subscriptionFacts(subscription({ traffic: traffic(-25) }), emptyLib, now)).toMatchObject({
      left: -1,
      expired: true,
    });
    expect(subscriptionFacts(subscription({ updateIntervalHours: 6 }), emptyLib, now).intervalHours).toBe(6);
  });
});

const emptyLib: Library = { profiles: [], subscriptions: [], selectedId: null, autoSelect: false };
