// The page's state and the store's public shape: the slices' parts put together. The state is held in one place
// (pageStore.ts); each slice reads and changes its part only through the host it is given.
import type { Profile, Subscription } from "../bridge";
import type { SliceHost } from "./host";
import { initialAppUpdate, type AppUpdateActions, type AppUpdatePart } from "./slices/appUpdate";
import { initialConnection, type ConnectionActions, type ConnectionPart } from "./slices/connection";
import { initialCores, type CoresActions, type CoresPart } from "./slices/cores";
import { initialLibrary, type LibraryActions, type LibraryPart } from "./slices/library";
import { initialLogs, type LogsActions, type LogsPart } from "./slices/logs";
import { initialPage, type PageActions, type PagePart } from "./slices/page";
import { initialSettings, type SettingsActions, type SettingsPart } from "./slices/settings";
import { initialToasts, type ToastsPart } from "./toasts";

export interface StoreState
  extends PagePart, LibraryPart, ConnectionPart, SettingsPart, CoresPart, LogsPart, ToastsPart, AppUpdatePart {}

export interface StoreActions
  extends
    PageActions,
    LibraryActions,
    ConnectionActions,
    SettingsActions,
    CoresActions,
    LogsActions,
    AppUpdateActions {}

export interface Store extends StoreState, StoreActions {
  selectedProfile: Profile | null;
  subscriptionOf(profile: Profile | null | undefined): Subscription | null;
}

export const initialState: StoreState = {
  ...initialPage,
  ...initialConnection,
  ...initialLibrary,
  ...initialSettings,
  ...initialCores,
  ...initialLogs,
  ...initialToasts,
  ...initialAppUpdate,
};

/** The host every slice is handed: the whole state, of which each slice reads and changes its own part. */
export type StoreHost = SliceHost<StoreState>;
