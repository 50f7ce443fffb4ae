export { StoreProvider, useStore } from "./StoreProvider";
export {
  createPageStore,
  type PageStore,
  type PendingKey,
  emptyLibrary,
  type Store,
  type StoreState,
  type Toast,
  type View,
} from "./pageStore";
export * from "./format";
export { defaultUpdateSnapshot, updatesOnlyInApp } from "./commands";
export { acceptSnapshot, appUpdateBusy, appUpdateError, type AppUpdateHeld } from "./slices/appUpdate";
