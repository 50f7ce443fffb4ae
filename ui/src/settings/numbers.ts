// How the number fields read what the user typed: the leading base-10 integer (an optional sign, then digits),
// 0 when there is none. Ports are clamped to their range; the MTU is kept as typed so the native check can judge it.
import { settingsLimits } from "../generated/nativeRules";

export function leadingInteger(text: string): number {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return 0;
  const value = Number(match[1]);
  return Object.is(value, -0) ? 0 : value;
}

export const portFromText = (text: string) => Math.min(settingsLimits.port.max, Math.max(0, leadingInteger(text)));
