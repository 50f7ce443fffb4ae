import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { pageBridge, type Bridge } from "../bridge";
import { createPageStore, type PageStore, type Store } from "./pageStore";

const StoreContext = createContext<PageStore | null>(null);
const BridgeContext = createContext<Bridge>(pageBridge);

/** Creates the page's one store and runs its initial load; `bridge` is for tests. */
export function StoreProvider({ children, bridge = pageBridge }: { children: ReactNode; bridge?: Bridge }) {
  const [store] = useState(() => createPageStore(bridge));
  useEffect(() => {
    store.start();
    return () => store.dispose();
  }, [store]);
  return (
    <BridgeContext.Provider value={bridge}>
      <StoreContext.Provider value={store}>{children}</StoreContext.Provider>
    </BridgeContext.Provider>
  );
}

export function useStore(): Store {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useStore вызван вне StoreProvider");
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}

/** The bridge the store uses, for the one state that keeps its own subscription (the application update). */
export const useBridge = (): Bridge => useContext(BridgeContext);
