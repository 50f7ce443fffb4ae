// The page's only link to the native side. Inside the desktop shell it speaks over Qt's web channel to the one
// object "bridge"; browser tests put a stand-in with the same three members at window.__orvaneBridge before the
// page's script runs; anywhere else every call fails, so the page shows its failure screen.

import { arrivalLine } from "./arrivalLine";
import { fetchLargeAnswer, type FetchLargeAnswer } from "./largeAnswer";

export type EventHandler = (payload: unknown) => void;
export type Unsubscribe = () => void;

export interface Bridge {
  readonly insideShell: boolean;
  callCommand(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listenEvent(name: string, handler: EventHandler): Promise<Unsubscribe>;
}

interface QtSignal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

/** The shell's object as qwebchannel.js presents it. */
export interface ChannelObject {
  call(name: string, argsJson: string, callId: number): void;
  answered: QtSignal<[callId: number, ok: boolean, payloadJson: string]>;
  /** A successful answer too large for the channel: its JSON is fetched once by the token (largeAnswer.ts). */
  answeredLarge: QtSignal<[callId: number, token: string]>;
  /** The events queued together in the shell: a JSON array of [name, payload] pairs, one pair a line. */
  eventsRaised: QtSignal<[batchJson: string]>;
}

export type WebChannelConstructor = new (
  transport: unknown,
  ready: (channel: { objects: Record<string, unknown> }) => void,
) => unknown;

declare global {
  interface Window {
    __orvaneBridge?: Bridge;
    qt?: { webChannelTransport?: unknown };
    QWebChannel?: WebChannelConstructor;
  }
}

const absentText = "нет связи с приложением: страница открыта вне Orvane";

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

type EventPair = [name: string, payload: unknown];

const isEventPair = (value: unknown): value is EventPair =>
  Array.isArray(value) && value.length === 2 && typeof value[0] === "string";

/**
 * The events of one batch, in order. The whole text is read at once; only when that fails is it read a line at a
 * time (the shell puts each pair on a line of its own), so that one broken payload loses only its own event.
 */
export function readEventBatch(batchJson: string): EventPair[] {
  const whole = parseJson(batchJson);
  if (whole.ok && Array.isArray(whole.value) && whole.value.every(isEventPair)) return whole.value;
  const events: EventPair[] = [];
  for (const line of batchJson.split("\n")) {
    const text = line.endsWith(",") ? line.slice(0, -1) : line;
    if (text === "[" || text === "]" || text === "") continue;
    const pair = parseJson(text);
    if (pair.ok && isEventPair(pair.value)) {
      events.push(pair.value);
    } else {
      const name = /^\["((?:[^"\\]|\\.)*)"/.exec(text)?.[1] ?? "без имени";
      console.warn(`событие ${name} пропущено: данные не читаются как JSON`);
    }
  }
  return events;
}

/** A handler that throws is reported as uncaught, and the events after it in the batch still go out. */
function deliver(handler: EventHandler, payload: unknown) {
  try {
    handler(payload);
  } catch (error) {
    reportError(error);
  }
}

const unreadableText = "ответ приложения не читается как JSON";

type Outcome = { ok: true; value: unknown } | { ok: false; reason: unknown };

function readReply(payloadJson: string): Outcome {
  const parsed = parseJson(payloadJson);
  return parsed.ok ? { ok: true, value: parsed.value } : { ok: false, reason: unreadableText };
}

function readRefusal(payloadJson: string): Outcome {
  const parsed = parseJson(payloadJson);
  return { ok: false, reason: parsed.ok && typeof parsed.value === "string" ? parsed.value : payloadJson };
}

/**
 * A bridge over the web channel: one call entry with call ids of our own, two answer signals (the answer itself,
 * or the token of a large one, fetched with `fetchLarge`), one event signal.
 */
export function channelBridge(
  WebChannel: WebChannelConstructor,
  transport: unknown,
  fetchLarge: FetchLargeAnswer = fetchLargeAnswer,
): Bridge {
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
  const handlers = new Map<string, Set<EventHandler>>();
  let nextCallId = 0;
  // Once the channel is up, a call goes out at once, before the page draws whatever its caller changed.
  let ready: ChannelObject | null = null;

  const object = new Promise<ChannelObject>((resolve, reject) => {
    new WebChannel(transport, (channel) => {
      const found = channel.objects["bridge"] as ChannelObject | undefined;
      if (!found) {
        reject("в канале приложения нет объекта bridge");
        return;
      }
      // Answers and events are applied in the order the shell sent them, a large answer's body holding back
      // what came after it (arrivalLine.ts). Answers to call ids of others (the tests' own) are theirs: a large one
      // is left for them to fetch, and holds nothing back.
      const arrivals = arrivalLine();
      const settle = (callId: number, outcome: Outcome) => {
        const waiter = pending.get(callId);
        if (!waiter) return;
        pending.delete(callId);
        if (outcome.ok) waiter.resolve(outcome.value);
        else waiter.reject(outcome.reason);
      };
      found.answered.connect((callId, ok, payloadJson) => {
        if (!pending.has(callId)) return;
        const outcome = ok ? readReply(payloadJson) : readRefusal(payloadJson);
        arrivals.now(() => settle(callId, outcome));
      });
      found.answeredLarge.connect((callId, token) => {
        if (!pending.has(callId)) return;
        arrivals.later(
          fetchLarge(token)
            .then(readReply, (reason: unknown): Outcome => ({ ok: false, reason }))
            .then((outcome) => () => settle(callId, outcome)),
        );
      });
      found.eventsRaised.connect((batchJson) => {
        const events = readEventBatch(batchJson);
        arrivals.now(() => {
          for (const [name, payload] of events) {
            const listeners = handlers.get(name);
            if (listeners) for (const handler of [...listeners]) deliver(handler, payload);
          }
        });
      });
      ready = found;
      resolve(found);
    });
  });

  return {
    insideShell: true,
    async callCommand(name, args = {}) {
      const target = ready ?? (await object);
      const callId = ++nextCallId;
      return new Promise((resolve, reject) => {
        pending.set(callId, { resolve, reject });
        target.call(name, JSON.stringify(args), callId);
      });
    },
    async listenEvent(name, handler) {
      await object;
      let listeners = handlers.get(name);
      if (!listeners) handlers.set(name, (listeners = new Set()));
      // A wrapper of our own, so that one handler subscribed twice is two subscriptions.
      const entry: EventHandler = (payload) => handler(payload);
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}

/** Outside the shell and without a stand-in: nothing answers. */
export const absentBridge: Bridge = {
  insideShell: false,
  callCommand: () => Promise.reject(absentText),
  listenEvent: () => Promise.reject(absentText),
};

/** Picks the bridge once, when the page's script starts. */
export function detectBridge(win: Window = window): Bridge {
  if (win.__orvaneBridge) return win.__orvaneBridge;
  if (win.qt?.webChannelTransport && win.QWebChannel) return channelBridge(win.QWebChannel, win.qt.webChannelTransport);
  return absentBridge;
}
