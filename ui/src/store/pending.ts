// The pending-operation wrapper: counts a key as pending while its operation runs, drops a second call of an
// exclusive key, and turns a failure into a toast.
import type { CoreKind } from "../bridge";
import { errorText } from "./format";
import type { SliceHost } from "./host";

/** The operations a view may show as running: one key per kind of call, one per subscription and per core. */
export type PendingKey =
  | "select"
  | "import"
  | `sub:${string}`
  | "updateAll"
  | "remove"
  | "connect"
  | "recheck"
  | "settings"
  | `install:${CoreKind}`
  | "restart"
  | "openBin"
  | "open"
  | "preview";

/** The keys whose second call is dropped while the first still runs. */
const exclusiveKey = (key: PendingKey) => key === "connect" || key.startsWith("install:");

export function createPending(host: Pick<SliceHost<unknown>, "publish" | "notify">) {
  const running = new Map<PendingKey, number>();

  const isPending = (key: PendingKey) => (running.get(key) ?? 0) > 0;

  async function run<T>(key: PendingKey, fn: () => Promise<T>): Promise<T | undefined> {
    if (exclusiveKey(key) && isPending(key)) return undefined;
    running.set(key, (running.get(key) ?? 0) + 1);
    host.publish();
    try {
      return await fn();
    } catch (error) {
      host.notify("error", "Не получилось", errorText(error));
      return undefined;
    } finally {
      const left = (running.get(key) ?? 1) - 1;
      if (left > 0) running.set(key, left);
      else running.delete(key);
      host.publish();
    }
  }

  return { run, isPending };
}

export type Pending = ReturnType<typeof createPending>;
export type Run = Pending["run"];
