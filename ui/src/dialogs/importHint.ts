// What the import dialog tells while the user types. It only describes: the native import decides what is taken.
// The text may be megabytes long (a whole subscription pasted), so it is scanned once without copies.
import type { IconName } from "../components";

export interface ImportHint {
  label?: string;
  icon: Extract<IconName, "info" | "link" | "alert" | "server">;
  action: string;
  warn?: boolean;
}

const webAddress = /^https?:\/\//i;
const encryptedHapp = /^happ:\/\/crypt/i;
const shareScheme = /^(?:vless|vmess|trojan|ss):/i;
const wrappedAddress = /https?(?::|%3a)/i;
const shareLink = /^(?:vless|vmess|trojan|ss):\/\//i;
const word = /\S+/g;

export function importHint(text: string): ImportHint {
  const t = text.trim();
  if (t === "") return { icon: "info", action: "Добавить" };
  const single = !/\s/.test(t);
  if (single && webAddress.test(t)) {
    return {
      label: "Ссылка на подписку — серверы загрузятся от провайдера и будут обновляться сами",
      icon: "link",
      action: "Загрузить подписку",
    };
  }
  if (single && encryptedHapp.test(t)) {
    return {
      label: "Зашифрованные ссылки Happ не поддерживаются — нужна обычная ссылка https://…",
      icon: "alert",
      action: "Добавить",
      warn: true,
    };
  }
  if (single && !shareScheme.test(t) && wrappedAddress.test(t)) {
    return {
      label: "Ссылка из приложения-клиента — внутри найдётся адрес подписки",
      icon: "link",
      action: "Загрузить подписку",
    };
  }
  const links = countShareLinks(t);
  if (links > 0) {
    return {
      label: `Найдено ключей: ${links}`,
      icon: "server",
      action: links === 1 ? "Добавить сервер" : "Добавить серверы",
    };
  }
  return { label: "Похоже на содержимое подписки — попробуем разобрать", icon: "info", action: "Добавить" };
}

function countShareLinks(t: string): number {
  let count = 0;
  word.lastIndex = 0;
  for (let match = word.exec(t); match; match = word.exec(t)) if (shareLink.test(match[0])) count += 1;
  return count;
}
