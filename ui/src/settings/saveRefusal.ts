// What the user reads when a save of the settings is refused over one of the number fields. The native side
// refuses either while it reads the record, naming the key in English ("invalid args `settings` for command
// `save_settings`: `mtu`: invalid value: negative integer, expected u32"), or once it judges the values, in
// Russian but not always naming the field ("некорректные настройки: порт не может быть нулевым"). The page names
// the field and what it takes in a sentence of its own, and keeps the native text as the detail under it. The
// native texts and the limits come from the native side (src/generated/nativeRules.ts).
import type { AppSettings } from "../bridge";
import { nativeTexts, settingsLimits } from "../generated/nativeRules";
import { templateParts } from "../store/nativeText";

type NumberKey = "socksPort" | "httpPort" | "mtu";

const fields: Record<NumberKey, { label: string; min: number; max: number }> = {
  socksPort: { label: "Порт SOCKS5", ...settingsLimits.port },
  httpPort: { label: "Порт HTTP-прокси", ...settingsLimits.port },
  mtu: { label: "MTU", ...settingsLimits.mtu },
};

const isNumberKey = (key: string): key is NumberKey => Object.prototype.hasOwnProperty.call(fields, key);

const rangeSentence = (key: NumberKey) => {
  const { label, min, max } = fields[key];
  return `${label}: введите целое число от ${min} до ${max}`;
};

// The native judgements about a number field, and the sentence each one gets.
const judgements: [string, (settings: AppSettings) => string][] = [
  [nativeTexts.zeroPort, (s) => rangeSentence(s.socksPort === 0 ? "socksPort" : "httpPort")],
  [nativeTexts.equalPorts, () => "Порт HTTP-прокси: введите номер, отличный от порта SOCKS5"],
  [nativeTexts.mtuRange, () => rangeSentence("mtu")],
];

/**
 * The toast for a refused save of `settings` whose native text (first letter upper-cased) is `message`: the
 * sentence naming the field as the title, the native text as the detail; none when the refusal is not about a
 * number field, which leaves the ordinary error toast.
 */
export function saveRefusal(settings: AppSettings, message: string): { title: string; text: string } | null {
  // Only save_settings answers come here, and its one argument is the record.
  const read = templateParts(nativeTexts.argRefusal, message);
  if (read) {
    const key = templateParts(nativeTexts.settingsKeyRefusal, read[2])?.[0];
    return key !== undefined && isNumberKey(key) ? { title: rangeSentence(key), text: message } : null;
  }
  const judged = templateParts(nativeTexts.invalidSettings, message)?.[0];
  const judgement = judgements.find(([sentence]) => sentence === judged);
  return judgement ? { title: judgement[1](settings), text: message } : null;
}
