// The Locations list: one section per subscription (then the servers added by hand), one card per location inside
// it, and the variant chips above. The grouping is worked out once per library; a search or a filter picks from it.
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

/** One server as the search and the filter look at it, worked out once per library. */
interface Entry {
  profile: Profile;
  name: string;
  address: string;
  variant: string;
  auto: boolean;
  parsedVariant?: string;
}

interface IndexedGroup {
  group: LocationGroup;
  entries: Entry[];
}

interface IndexedSection {
  section: Section;
  groups: IndexedGroup[];
}

/**
 * The library grouped once: every section with all its location groups, the variant options, and each server's
 * lower-cased name and address. A search or a filter only picks from it; a group that keeps all its servers keeps
 * its object, so its card is not drawn again.
 */
export interface LocationIndex {
  sections: IndexedSection[];
  all: Section[];
  options: string[];
}

const autoFirst = <T>(list: T[], auto: (item: T) => boolean) => [...list.filter(auto), ...list.filter((g) => !auto(g))];

export function indexLibrary(library: Library): LocationIndex {
  const options = new Map<string, string>();
  type Building = { section: Section; groups: Map<string, IndexedGroup> };
  const sections = new Map<string, Building>();
  for (const subscription of library.subscriptions) {
    sections.set(subscription.id, {
      section: { key: subscription.id, subscription, notices: [], groups: [] },
      groups: new Map(),
    });
  }
  let manual: Building | undefined;
  for (const profile of library.profiles) {
    const placeholder = isPlaceholderRow(profile);
    const parsed = parseServerName(profile.name);
    const variant = variantLabel(profile);
    if (!placeholder) options.set(variant.toUpperCase(), variant);
    let target: Building | undefined;
    if (profile.subscriptionId) {
      target = sections.get(profile.subscriptionId);
      if (!target) continue; // a server of a subscription the library no longer holds is not listed
    } else {
      target = manual ??= {
        section: { key: "manual", subscription: null, notices: [], groups: [] },
        groups: new Map(),
      };
    }
    if (placeholder) {
      target.section.notices.push(profile);
      continue;
    }
    const key = `${parsed.flag ?? ""}|${parsed.title}`;
    let indexed = target.groups.get(key);
    if (!indexed) {
      const group: LocationGroup = { key, title: parsed.title, auto: parsed.auto, profiles: [] };
      if (parsed.flag) group.flag = parsed.flag;
      if (parsed.variant) group.variant = parsed.variant;
      indexed = { group, entries: [] };
      target.groups.set(key, indexed);
    }
    indexed.group.auto ||= parsed.auto;
    indexed.group.profiles.push(profile);
    const entry: Entry = {
      profile,
      name: profile.name.toLowerCase(),
      address: profile.address.toLowerCase(),
      variant: variant.toUpperCase(),
      auto: parsed.auto,
    };
    if (parsed.variant) entry.parsedVariant = parsed.variant;
    indexed.entries.push(entry);
  }
  const ordered = manual ? [...sections.values(), manual] : [...sections.values()];
  const indexedSections = ordered.map(({ section, groups }) => {
    const list = autoFirst([...groups.values()], (g) => g.group.auto);
    section.groups = list.map((g) => g.group);
    return { section, groups: list };
  });
  return { sections: indexedSections, all: indexedSections.map((s) => s.section), options: [...options.values()] };
}

/** The sections for a search text and a variant filter, picked from the index. */
export function filterSections(index: LocationIndex, search: string, filter: string | null): Section[] {
  const needle = search.trim().toLowerCase();
  const wanted = filter?.toUpperCase();
  if (needle === "" && wanted === undefined) return index.all;
  const matches = (entry: Entry) =>
    (needle === "" || entry.name.includes(needle) || entry.address.includes(needle)) &&
    (wanted === undefined || entry.variant === wanted);
  return index.sections.map(({ section, groups }) => {
    const picked: LocationGroup[] = [];
    for (const { group, entries } of groups) {
      const kept = entries.filter(matches);
      if (kept.length === entries.length) {
        picked.push(group);
      } else if (kept.length > 0) {
        // The group as the matching servers alone make it: the first one's parse, auto when any of them is.
        const partial: LocationGroup = {
          ...group,
          auto: kept.some((e) => e.auto),
          profiles: kept.map((e) => e.profile),
        };
        if (kept[0].parsedVariant) partial.variant = kept[0].parsedVariant;
        else delete partial.variant;
        picked.push(partial);
      }
    }
    return { ...section, groups: autoFirst(picked, (g) => g.auto) };
  });
}

/** One chip per variant label, keyed in upper case: the last spelling shows, the first position stays. */
export function variantOptions(profiles: Profile[]): string[] {
  return indexLibrary({ profiles, subscriptions: [], selectedId: null, autoSelect: false }).options;
}

export function buildSections(library: Library, search: string, filter: string | null): Section[] {
  return filterSections(indexLibrary(library), search, filter);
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
