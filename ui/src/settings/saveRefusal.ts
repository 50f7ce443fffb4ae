// What the user reads when a save of the settings is refused over one of the number fields. The native side
// refuses either while it reads the record, naming the key in English ("invalid args `settings` for command
// `save_settings`: `mtu`: invalid value: negative integer, expected u32"), or once it judges the values, in
// Russian but not always naming the field ("некорректные настройки: порт не может быть нулевым"). The page names
// the field and what it takes in a sentence of its own, and keeps the native text as the detail under it.
import type { AppSettings } from "../bridge";

type NumberKey = "socksPort" | "httpPort" | "mtu";

const fields: Record<NumberKey, { label: string; min: number; max: number }> = {
  socksPort: { label: "Порт SOCKS5", min: 1, max: 65535 },
  httpPort: { label: "Порт HTTP-прокси", min: 1, max: 65535 },
  mtu: { label: "MTU", min: 1280, max: 65535 },
};

const isNumberKey = (key: string): key is NumberKey => Object.prototype.hasOwnProperty.call(fields, key);

const rangeSentence = (key: NumberKey) => {
  const { label, min, max } = fields[key];
  return `${label}: введите целое число от ${min} до ${max}`;
};

// The native judgements about a number field, and the sentence each one gets.
const judgements: [RegExp, (settings: AppSettings) => string][] = [
  [/порт не может быть нулевым/i, (s) => rangeSentence(s.socksPort === 0 ? "socksPort" : "httpPort")],
  [/порты SOCKS и HTTP должны различаться/i, () => "Порт HTTP-прокси: введите номер, отличный от порта SOCKS5"],
  [/MTU должен быть/i, () => rangeSentence("mtu")],
];

const readRefusal = /^invalid args `settings` for command `save_settings`: `(\w+)`:/i;

/**
 * The toast for a refused save of `settings` whose native text (first letter upper-cased) is `message`: the
 * sentence naming the field as the title, the native text as the detail; none when the refusal is not about a
 * number field, which leaves the ordinary error toast.
 */
export function saveRefusal(settings: AppSettings, message: string): { title: string; text: string } | null {
  const key = readRefusal.exec(message)?.[1];
  if (key !== undefined) return isNumberKey(key) ? { title: rangeSentence(key), text: message } : null;
  const judged = judgements.find(([pattern]) => pattern.test(message));
  return judged ? { title: judged[1](settings), text: message } : null;
}
