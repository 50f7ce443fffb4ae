import { version } from "../package.json";

export const productName = "Orvane";
export const channel = "Beta";
export const appVersion: string = version;

/** "0.2.0" reads "0.2"; a version with a non-zero patch ("0.2.1") stays whole. */
export function shortVersion(full: string): string {
  return /^\d+\.\d+\.0$/.test(full) ? full.slice(0, -2) : full;
}

export const longVersionLabel = (full: string = appVersion) => `${shortVersion(full)} [${channel}]`;
