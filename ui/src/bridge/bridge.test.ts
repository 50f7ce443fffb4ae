import { afterEach, describe, expect, it, vi } from "vitest";
import {
  absentBridge,
  channelBridge,
  detectBridge,
  readEventBatch,
  type Bridge,
  type ChannelObject,
  type WebChannelConstructor,
} from "./bridge";
import { lostAnswerText } from "./largeAnswer";

// A batch as the shell writes it: "[\n", one [name, payload] pair a line with the payload's text as it stands,
// the lines joined by ",\n", then "\n]".
const batch = (...events: [name: string, payloadJson: string][]) =>
  `[\n${events.map(([name, payload]) => `[${JSON.stringify(name)},${payload}]`).join(",\n")}\n]`;

// A web channel stand-in with the shell object's surface: it records calls and lets the test fire the signals.
function fakeChannel(objects: Record<string, unknown> = {}) {
  const calls: [string, string, number][] = [];
  const answered: ((id: number, ok: boolean, payload: string) => void)[] = [];
  const answeredLarge: ((id: number, token: string) => void)[] = [];
  const raised: ((batchJson: string) => void)[] = [];
  const object: ChannelObject = {
    call: (name, argsJson, callId) => void calls.push([name, argsJson, callId]),
    answered: { connect: (h) => void answered.push(h) },
    answeredLarge: { connect: (h) => void answeredLarge.push(h) },
    eventsRaised: { connect: (h) => void raised.push(h) },
  };
  let transportSeen: unknown;
  const WebChannel = class {
    constructor(transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) {
      transportSeen = transport;
      queueMicrotask(() => ready({ objects: { bridge: object, ...objects } }));
    }
  } as unknown as WebChannelConstructor;
  return {
    WebChannel,
    calls,
    transport: () => transportSeen,
    answer: (id: number, ok: boolean, payload: string) => answered.forEach((h) => h(id, ok, payload)),
    answerLarge: (id: number, token: string) => answeredLarge.forEach((h) => h(id, token)),
    raise: (...events: [string, string][]) => raised.forEach((h) => h(batch(...events))),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the web channel bridge", () => {
  afterEach(() => vi.restoreAllMocks());

  it("sends the name, the arguments as JSON text and a fresh call id, and answers each call by its id", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, "transport");
    const first = bridge.callCommand("get_status");
    const second = bridge.callCommand("select_profile", { id: "p1" });
    await settle();
    expect(channel.transport()).toBe("transport");
    expect(channel.calls.map(([n, a]) => [n, a])).toEqual([
      ["get_status", "{}"],
      ["select_profile", '{"id":"p1"}'],
    ]);
    const [[, , firstId], [, , secondId]] = channel.calls;
    expect(firstId).not.toBe(secondId);
    channel.answer(secondId, false, JSON.stringify("сервер не найден — возможно, он был удалён"));
    channel.answer(firstId, true, '{"state":{"state":"connected"}}');
    await expect(first).resolves.toEqual({ state: { state: "connected" } });
    await expect(second).rejects.toBe("сервер не найден — возможно, он был удалён");
  });

  it("once the channel is up, a call goes out in its caller's turn, in the order of the calls", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, "transport");
    void bridge.callCommand("get_status");
    await settle();
    void bridge.callCommand("connect", { id: null });
    void bridge.callCommand("get_library");
    expect(channel.calls.map(([n]) => n)).toEqual(["get_status", "connect", "get_library"]);
  });

  it("null replies, unreadable replies and unknown call ids", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const nothing = bridge.callCommand("open_bin_dir");
    const broken = bridge.callCommand("get_library");
    const rawError = bridge.callCommand("get_settings");
    await settle();
    channel.answer(999, true, "null");
    channel.answer(channel.calls[0][2], true, "null");
    channel.answer(channel.calls[1][2], true, "{oops");
    channel.answer(channel.calls[2][2], false, "not json");
    await expect(nothing).resolves.toBeNull();
    await expect(broken).rejects.toBe("ответ приложения не читается как JSON");
    await expect(rawError).rejects.toBe("not json");
  });

  it("hands each event's parsed payload to its listeners until they unsubscribe; broken payloads are skipped", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const seen: unknown[] = [];
    const stop = await bridge.listenEvent("vpn://status", (p) => seen.push(p));
    await bridge.listenEvent("vpn://log", () => seen.push("log"));
    channel.raise(["vpn://status", '{"a":1}']);
    channel.raise(["vpn://status", "{broken"]);
    channel.raise(["vpn://other", "{}"]);
    stop();
    channel.raise(["vpn://status", '{"a":2}']);
    expect(seen).toEqual([{ a: 1 }]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch("vpn://status");
  });

  it("splits a batch into its events, each to its own listeners, in the order of the batch", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const seen: unknown[] = [];
    await bridge.listenEvent("vpn://log", (p) => seen.push(["log", p]));
    await bridge.listenEvent("vpn://status", (p) => seen.push(["status", p]));
    channel.raise(
      ["vpn://log", '{"text":"a"}'],
      ["vpn://status", '{"state":"connecting"}'],
      ["vpn://traffic", "[1,2]"],
      ["vpn://log", '{"text":"b,\\n]"}'],
      ["vpn://status", "null"],
    );
    channel.raise();
    expect(seen).toEqual([
      ["log", { text: "a" }],
      ["status", { state: "connecting" }],
      ["log", { text: "b,\n]" }],
      ["status", null],
    ]);
  });

  it("a broken payload in a batch skips only its own event", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const seen: unknown[] = [];
    await bridge.listenEvent("vpn://log", (p) => seen.push(p));
    // A payload that is not JSON, one cut short, one that would close the batch early, and one made of two values.
    channel.raise(
      ["vpn://log", '{"n":1}'],
      ["vpn://log", "{broken"],
      ["vpn://log", '{"n":2}'],
      ["vpn://log", '{"cut":"sh'],
      ["vpn://log", "1]]"],
      ["vpn://log", '{"n":3}'],
      ["vpn://log", "1,2"],
      ["vpn://log", '{"n":4}'],
    );
    expect(seen).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }, { n: 4 }]);
    expect(warn).toHaveBeenCalledTimes(4);
    // Pretty-printed payloads reach the batch with their line breaks turned into tabs.
    expect(readEventBatch(batch(["vpn://log", '{\t"n": 5\t}'], ["vpn://log", "{"]))).toEqual([["vpn://log", { n: 5 }]]);
    expect(readEventBatch("not a batch")).toEqual([]);
  });

  it("events and answers reach their listeners and callers in the order the shell sent them", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const seen: unknown[] = [];
    await bridge.listenEvent("vpn://status", (p) => seen.push(p));
    const reply = bridge.callCommand("connect", { id: "p1" }).then((answer) => seen.push(["answer", answer]));
    await settle();
    // Each signal is a message of its own, handled in a task of its own.
    channel.raise(["vpn://status", '"connecting"'], ["vpn://status", '"connected"']);
    await settle();
    channel.answer(channel.calls[0][2], true, "null");
    await settle();
    channel.raise(["vpn://status", '"disconnected"']);
    await reply;
    expect(seen).toEqual(["connecting", "connected", ["answer", null], "disconnected"]);
  });

  it("a listener that throws is reported, and the rest of its batch still goes out", async () => {
    const reported: unknown[] = [];
    vi.stubGlobal("reportError", (error: unknown) => reported.push(error));
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {});
    const seen: unknown[] = [];
    await bridge.listenEvent("vpn://log", (p) => {
      if (p === 1) throw new Error("listener failed");
    });
    await bridge.listenEvent("vpn://log", (p) => seen.push(p));
    channel.raise(["vpn://log", "1"], ["vpn://log", "2"]);
    expect(seen).toEqual([1, 2]);
    expect(reported).toEqual([new Error("listener failed")]);
    vi.unstubAllGlobals();
  });

  it("a large answer's body is fetched once by its token; a lost or unreadable body rejects the call", async () => {
    const channel = fakeChannel();
    const bodies = new Map([
      ["t-library", '{"profiles":[{"name":"🇩🇪 Германия"}]}'],
      ["t-broken", "{oops"],
    ]);
    const fetched: string[] = [];
    const fetchLarge = (token: string) => {
      fetched.push(token);
      const body = bodies.get(token);
      bodies.delete(token);
      return body === undefined ? Promise.reject(lostAnswerText) : Promise.resolve(body);
    };
    const bridge = channelBridge(channel.WebChannel, {}, fetchLarge);
    const library = bridge.callCommand("get_library");
    const broken = bridge.callCommand("get_library");
    const lost = bridge.callCommand("get_library");
    await settle();
    const [[, , first], [, , second], [, , third]] = channel.calls;
    channel.answerLarge(first, "t-library");
    channel.answerLarge(second, "t-broken");
    channel.answerLarge(third, "t-library");
    await expect(library).resolves.toEqual({ profiles: [{ name: "🇩🇪 Германия" }] });
    await expect(broken).rejects.toBe("ответ приложения не читается как JSON");
    await expect(lost).rejects.toBe(lostAnswerText);
    expect(fetched).toEqual(["t-library", "t-broken", "t-library"]);
  });

  it("answers settle in the order they came, a large one holding back the answers after it until its body is in", async () => {
    const channel = fakeChannel();
    let deliver: (body: string) => void = () => {};
    const bridge = channelBridge(channel.WebChannel, {}, () => new Promise((resolve) => (deliver = resolve)));
    const settled: string[] = [];
    const calls = ["get_library", "get_status", "select_profile"].map((name) =>
      bridge.callCommand(name).then(
        () => settled.push(name),
        () => settled.push(`${name} refused`),
      ),
    );
    await settle();
    const [[, , library], [, , status], [, , select]] = channel.calls;
    channel.answerLarge(library, "t1");
    channel.answer(status, true, "{}");
    channel.answer(select, false, JSON.stringify("сервер не найден"));
    await settle();
    expect(settled).toEqual([]);
    deliver("{}");
    await Promise.all(calls);
    expect(settled).toEqual(["get_library", "get_status", "select_profile refused"]);

    // With nothing on its way, an answer settles at once.
    const alone = bridge.callCommand("get_status");
    await settle();
    channel.answer(channel.calls[3][2], true, '"alone"');
    await expect(alone).resolves.toBe("alone");
  });

  it("events that come while an earlier large answer's body is fetched wait for it, and for its caller", async () => {
    const channel = fakeChannel();
    const bodies: ((body: string) => void)[] = [];
    const bridge = channelBridge(channel.WebChannel, {}, () => new Promise((resolve) => bodies.push(resolve)));
    const seen: unknown[] = [];
    let heard: () => void = () => {};
    const lastHeard = new Promise<void>((resolve) => (heard = resolve));
    await bridge.listenEvent("vpn://library", (p) => seen.push(["library", p]));
    await bridge.listenEvent("vpn://status", (p) => {
      seen.push(["status", p]);
      if (p === "connected") heard();
    });
    // The caller goes through a few awaits of its own before it uses the answer, as the store does.
    const caller = (async () => {
      const library = await bridge.callCommand("select_profile", { id: "b" });
      await null;
      await null;
      seen.push(["answer", library]);
    })();
    await settle();
    channel.answerLarge(channel.calls[0][2], "t-older");
    channel.raise(["vpn://library", '{"selectedId":"b","profiles":["new"]}']);
    channel.raise(["vpn://status", '"connecting"'], ["vpn://status", '"connected"']);
    await settle();
    expect(seen).toEqual([]);

    bodies[0]('{"selectedId":"b","profiles":["old"]}');
    await lastHeard;
    await caller;
    expect(seen).toEqual([
      ["answer", { selectedId: "b", profiles: ["old"] }],
      ["library", { selectedId: "b", profiles: ["new"] }],
      ["status", "connecting"],
      ["status", "connected"],
    ]);

    // With nothing on its way, an event is heard in the channel's own turn.
    channel.raise(["vpn://status", '"disconnected"']);
    expect(seen[seen.length - 1]).toEqual(["status", "disconnected"]);
  });

  it("a body that never comes rejects its call and lets what waited behind it go on", async () => {
    const channel = fakeChannel();
    const bridge = channelBridge(channel.WebChannel, {}, () => Promise.reject(lostAnswerText));
    const seen: unknown[] = [];
    let heard: () => void = () => {};
    const logHeard = new Promise<void>((resolve) => (heard = resolve));
    await bridge.listenEvent("vpn://log", (p) => {
      seen.push(p);
      heard();
    });
    const lost = bridge.callCommand("get_library").catch((reason: unknown) => seen.push(["refused", reason]));
    await settle();
    channel.answerLarge(channel.calls[0][2], "t-gone");
    channel.raise(["vpn://log", '"after"']);
    await logHeard;
    await lost;
    expect(seen).toEqual([["refused", lostAnswerText], "after"]);
  });

  it("a large answer to a call id of someone else's holds back none of the page's events", async () => {
    const channel = fakeChannel();
    const fetchLarge = vi.fn(() => new Promise<string>(() => {}));
    const bridge = channelBridge(channel.WebChannel, {}, fetchLarge);
    const seen: unknown[] = [];
    await bridge.listenEvent("vpn://log", (p) => seen.push(p));
    await settle();
    channel.answerLarge(-7, "t-theirs");
    channel.raise(["vpn://log", "1"]);
    expect(seen).toEqual([1]);
    expect(fetchLarge).not.toHaveBeenCalled();
  });

  it("a large answer to a call id of someone else's is left for them to fetch", async () => {
    const channel = fakeChannel();
    const fetchLarge = vi.fn(() => Promise.resolve("{}"));
    const bridge = channelBridge(channel.WebChannel, {}, fetchLarge);
    const own = bridge.callCommand("get_status");
    await settle();
    channel.answerLarge(-7, "t-theirs");
    channel.answer(channel.calls[0][2], true, "{}");
    await expect(own).resolves.toEqual({});
    expect(fetchLarge).not.toHaveBeenCalled();
  });

  it("a channel without the bridge object fails every call", async () => {
    const WebChannel = class {
      constructor(_t: unknown, ready: (c: { objects: Record<string, unknown> }) => void) {
        ready({ objects: {} });
      }
    } as unknown as WebChannelConstructor;
    const bridge = channelBridge(WebChannel, {});
    await expect(bridge.callCommand("get_status")).rejects.toMatch("bridge");
  });
});

describe("choosing the bridge", () => {
  const win = (extra: Partial<Window>) => extra as Window;

  it("prefers a test's stand-in, then the shell's channel, else nothing answers", async () => {
    const standIn: Bridge = { insideShell: false, callCommand: vi.fn(), listenEvent: vi.fn() };
    const channel = fakeChannel();
    expect(
      detectBridge(win({ __orvaneBridge: standIn, qt: { webChannelTransport: {} }, QWebChannel: channel.WebChannel })),
    ).toBe(standIn);
    expect(detectBridge(win({ qt: { webChannelTransport: {} }, QWebChannel: channel.WebChannel })).insideShell).toBe(
      true,
    );
    expect(detectBridge(win({ qt: { webChannelTransport: {} } }))).toBe(absentBridge);
    expect(detectBridge(win({}))).toBe(absentBridge);
    await expect(absentBridge.callCommand("get_status")).rejects.toMatch(/вне Orvane/);
    await expect(absentBridge.listenEvent("vpn://log", () => {})).rejects.toMatch(/вне Orvane/);
  });
});
