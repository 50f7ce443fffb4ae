// The Locations list: one section per subscription (then the servers added by hand), one card per location inside
// it, and the variant chips above. Computed once per change of the library, the search or the filter.
import type { Library, Profile, Subscription } from "../bridge";
import { isPlaceholderRow, parseServerName, variantLabel } from "../servers";

export interface LocationGroup {
  key: string;
  flag?: string;
  title: string;
  variant?: string;
  auto: boolean;
  profiles: Profile[];
}

export interface Section {
  key: string;
  subscription: Subscription | null;
  notices: Profile[];
  groups: LocationGroup[];
}

/** One chip per variant label, keyed in upper case: the last spelling shows, the first position stays. */
export function variantOptions(profiles: Profile[]): string[] {
  const options = new Map<string, string>();
  for (const profile of profiles) {
    if (isPlaceholderRow(profile)) continue;
    const label = variantLabel(profile);
    options.set(label.toUpperCase(), label);
  }
  return [...options.values()];
}

export function matcher(search: string, filter: string | null): (profile: Profile) => boolean {
  const needle = search.trim().toLowerCase();
  const wanted = filter?.toUpperCase();
  return (profile) =>
    (needle === "" || profile.name.toLowerCase().includes(needle) || profile.address.toLowerCase().includes(needle)) &&
    (wanted === undefined || variantLabel(profile).toUpperCase() === wanted);
}

export function buildSections(library: Library, search: string, filter: string | null): Section[] {
  const matches = matcher(search, filter);
  const sections = new Map<string, Section>();
  for (const subscription of library.subscriptions) {
    sections.set(subscription.id, { key: subscription.id, subscription, notices: [], groups: [] });
  }
  const groupsOf = new Map<Section, Map<string, LocationGroup>>();
  let manual: Section | undefined;
  for (const profile of library.profiles) {
    let section: Section | undefined;
    if (profile.subscriptionId) {
      section = sections.get(profile.subscriptionId);
      if (!section) continue; // a server of a subscription the library no longer holds is not listed
    } else {
      section = manual ??= { key: "manual", subscription: null, notices: [], groups: [] };
    }
    if (isPlaceholderRow(profile)) {
      section.notices.push(profile);
      continue;
    }
    if (!matches(profile)) continue;
    const parsed = parseServerName(profile.name);
    const key = `${parsed.flag ?? ""}|${parsed.title}`;
    let groups = groupsOf.get(section);
    if (!groups) groupsOf.set(section, (groups = new Map()));
    let group = groups.get(key);
    if (!group) {
      group = { key, title: parsed.title, auto: parsed.auto, profiles: [] };
      if (parsed.flag) group.flag = parsed.flag;
      if (parsed.variant) group.variant = parsed.variant;
      groups.set(key, group);
    }
    group.auto ||= parsed.auto;
    group.profiles.push(profile);
  }
  const ordered = manual ? [...sections.values(), manual] : [...sections.values()];
  for (const section of ordered) {
    const groups = [...(groupsOf.get(section)?.values() ?? [])];
    section.groups = [...groups.filter((g) => g.auto), ...groups.filter((g) => !g.auto)];
  }
  return ordered;
}

export const isEmptyLibrary = (library: Library) => library.profiles.length === 0 && library.subscriptions.length === 0;

export function nothingMatches(library: Library, search: string, filter: string | null, sections: Section[]): boolean {
  return !isEmptyLibrary(library) && (search !== "" || filter !== null) && sections.every((s) => s.groups.length === 0);
}

/** The lowest measured latency of a group, when any of its servers has one. */
export function lowestLatency(profiles: Profile[], pings: Readonly<Record<string, { latencyMs: number | null }>>) {
  let lowest: number | undefined;
  for (const profile of profiles) {
    const ms = pings[profile.id]?.latencyMs;
    if (typeof ms === "number" && (lowest === undefined || ms < lowest)) lowest = ms;
  }
  return lowest;
}

/**
 * Gives each rebuilt group the object it had before when its servers are the same ones, so that a keystroke in
 * the search draws again only the cards whose servers changed. Returns the groups to compare with next time.
 */
export function keepGroups(sections: Section[], previous: Map<string, LocationGroup>): Map<string, LocationGroup> {
  const kept = new Map<string, LocationGroup>();
  for (const section of sections) {
    section.groups = section.groups.map((group) => {
      const id = `${section.key}\n${group.key}`;
      const old = previous.get(id);
      const same =
        old &&
        old.auto === group.auto &&
        old.profiles.length === group.profiles.length &&
        old.profiles.every((p, i) => p === group.profiles[i]);
      const result = same ? old : group;
      kept.set(id, result);
      return result;
    });
  }
  return kept;
}
