import { detectBridge, type Bridge } from "./bridge";

export type { Bridge, EventHandler, Unsubscribe } from "./bridge";
export { absentBridge, channelBridge, detectBridge } from "./bridge";
export { openAddress } from "./opener";
export { writeClipboard } from "./clipboard";
export type * from "./types";

const bridge: Bridge = detectBridge();

export const insideShell: boolean = bridge.insideShell;
export const callCommand: Bridge["callCommand"] = (name, args) => bridge.callCommand(name, args);
export const listenEvent: Bridge["listenEvent"] = (name, handler) => bridge.listenEvent(name, handler);

/** The bridge the page runs on, for the store's provider. */
export const pageBridge: Bridge = bridge;
