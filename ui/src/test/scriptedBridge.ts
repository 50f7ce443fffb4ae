// A bridge for unit tests: it records every call and subscription in order, answers from a script, and lets the
// test raise events. Replies can be held back to test calls that are still running.
import type { Bridge, EventHandler } from "../bridge";
import { firstLoad, library } from "./records.mjs";

export {
  library as libraryFixture,
  profile as profileFixture,
  readiness as readinessFixture,
  settings as settingsFixture,
  status as statusFixture,
  subscription as subscriptionFixture,
  updateSnapshot as updateSnapshotFixture,
} from "./records.mjs";

type Reply = unknown;
type ReplyFn = (args: Record<string, unknown>) => unknown;

export interface Sent {
  kind: "call" | "listen";
  name: string;
  args?: Record<string, unknown>;
}

export interface Held {
  name: string;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export const emptyLibraryFixture = library();

export class ScriptedBridge implements Bridge {
  readonly sent: Sent[] = [];
  readonly held: Held[] = [];
  private readonly replies = new Map<string, Reply>();
  private readonly failures = new Map<string, unknown>();
  private readonly holding = new Set<string>();
  private readonly handlers = new Map<string, Set<EventHandler>>();

  constructor(readonly insideShell = true) {
    for (const [name, reply] of Object.entries(firstLoad())) this.reply(name, reply);
  }

  reply(name: string, value: ReplyFn): this;
  reply(name: string, value: Reply): this;
  reply(name: string, value: unknown) {
    this.failures.delete(name);
    this.replies.set(name, value);
    return this;
  }

  /** Whether the script answers this command (with a reply or a failure). */
  answers(name: string) {
    return this.replies.has(name) || this.failures.has(name);
  }

  fail(name: string, error: unknown) {
    this.failures.set(name, error);
    return this;
  }

  /** Replies to this command wait in `held` until the test settles them. */
  hold(name: string) {
    this.holding.add(name);
    return this;
  }

  callCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.sent.push({ kind: "call", name, args });
    return new Promise((resolve, reject) => {
      if (this.holding.has(name)) {
        this.held.push({ name, resolve, reject });
      } else if (this.failures.has(name)) {
        reject(this.failures.get(name));
      } else if (this.replies.has(name)) {
        const reply = this.replies.get(name);
        const value = typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args) : reply;
        // The real channel delivers a new object with every answer; so does the script.
        resolve(value === undefined ? value : structuredClone(value));
      } else {
        reject(`Command ${name} not found`);
      }
    });
  }

  listenEvent(name: string, handler: EventHandler): Promise<() => void> {
    this.sent.push({ kind: "listen", name });
    if (this.failures.has(`listen:${name}`)) return Promise.reject(this.failures.get(`listen:${name}`));
    let set = this.handlers.get(name);
    if (!set) this.handlers.set(name, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  }

  emit(name: string, payload: unknown) {
    for (const handler of [...(this.handlers.get(name) ?? [])]) handler(payload);
  }

  listeners(name: string) {
    return this.handlers.get(name)?.size ?? 0;
  }

  calls(name?: string) {
    return this.sent.filter((s) => s.kind === "call" && (name === undefined || s.name === name));
  }
}
