// Reading the native side's texts by their templates (src/generated/nativeRules.ts), where `{}` stands for a part
// the native side fills in, so that the page recognises a text without spelling it out itself.

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * The parts that fill the template's `{}`, in order, when `text` is the template filled in; null when it is not.
 * Letter case aside: the page shows a native text with its first letter upper-cased (`errorText`).
 */
export function templateParts(template: string, text: string): string[] | null {
  const pattern = new RegExp(`^${template.split("{}").map(escaped).join("([\\s\\S]*?)")}$`, "i");
  return pattern.exec(text)?.slice(1) ?? null;
}

/** The template filled in with the parts, in order, as the native side fills it. */
export function filledTemplate(template: string, ...parts: string[]): string {
  let next = 0;
  return template.replace(/\{\}/g, () => parts[next++] ?? "{}");
}
