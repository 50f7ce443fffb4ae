import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { pageBridge, type Bridge } from "../bridge";
import { createPageStore, type PageStore, type Store } from "./pageStore";

const StoreContext = createContext<PageStore | null>(null);

/**
 * Provides the page's one store and runs its initial load: `store` when given (made over `bridge`, and maybe
 * started already), otherwise one of its own over `bridge` (tests give theirs).
 */
export function StoreProvider({
  children,
  bridge = pageBridge,
  store: given,
}: {
  children: ReactNode;
  bridge?: Bridge;
  store?: PageStore;
}) {
  const [store] = useState(() => given ?? createPageStore(bridge));
  useEffect(() => {
    store.start();
    return () => store.dispose();
  }, [store]);
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

/**
 * The whole store, or with `pick` only the values a part draws from: the part then draws again only when one of
 * them changes (compared one by one), not on every change of the store.
 */
export function useStore<T extends object>(pick: (store: Store) => T): T;
export function useStore(): Store;
export function useStore<T extends object>(pick?: (store: Store) => T): Store | T {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useStore вызван вне StoreProvider");
  const last = useRef<T>();
  return useSyncExternalStore(store.subscribe, () => {
    const whole = store.getSnapshot();
    if (!pick) return whole;
    const next = pick(whole);
    const kept = last.current;
    if (kept && (Object.keys(next) as (keyof T)[]).every((key) => Object.is(next[key], kept[key]))) return kept;
    return (last.current = next);
  });
}
