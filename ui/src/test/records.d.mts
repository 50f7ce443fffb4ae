import type { AppSettings, Readiness, Status, UpdateSnapshot } from "../bridge";

export const settings: AppSettings;
/** `state` "failed" has no message: a test that needs one adds it. */
export function status(
  state?: string,
  mode?: string,
): Omit<Status, "state" | "mode"> & { state: { state: string }; mode: string };
export function updateSnapshot(extra?: Partial<UpdateSnapshot>): UpdateSnapshot;
export const readiness: Readiness;
type Extra = Record<string, unknown>;
export function profile(
  id: string,
  name?: string,
  extra?: Extra,
): Record<string, unknown> & { id: string; name: string };
export function subscription(
  id: string,
  name?: string,
  extra?: Extra,
): Record<string, unknown> & { id: string; name: string };
export function library(
  profiles?: unknown[],
  subscriptions?: unknown[],
  extra?: Extra,
): { profiles: unknown[]; subscriptions: unknown[]; selectedId: string | null; autoSelect: boolean };
export function firstLoad(): Record<"get_status" | "get_library" | "get_settings" | "get_readiness", unknown>;
