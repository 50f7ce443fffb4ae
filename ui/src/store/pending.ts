// The pending-operation wrapper: counts a key as pending while its operation runs, drops a second call of an
// exclusive key, and turns a failure into a toast.
import { errorText } from "./format";
import type { StoreHost } from "./state";

/** The keys whose second call is dropped while the first still runs. */
const exclusiveKey = (key: string) => key === "connect" || key.startsWith("install:");

export function createPending(host: Pick<StoreHost, "publish" | "notify">) {
  const running = new Map<string, number>();

  const isPending = (key: string) => (running.get(key) ?? 0) > 0;

  async function run<T>(key: string, fn: () => Promise<T>): Promise<T | undefined> {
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
