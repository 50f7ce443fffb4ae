// The records the browser tests' stand-in answers with: those of the unit tests (src/test/records.mjs), and a
// provider's subscription that tells all about itself.
import {
  firstLoad,
  library,
  profile,
  subscription as plainSubscription,
  updateSnapshot,
} from "../../src/test/records.mjs";

export { profile, settings, status, updateSnapshot } from "../../src/test/records.mjs";

export const replies = () => ({ ...firstLoad(), get_app_update: updateSnapshot() });

/** A subscription updated three hours ago, with its traffic, its term and the provider's pages. */
export const subscription = (id, name, extra = {}) =>
  plainSubscription(id, name, {
    updatedAt: Math.floor(Date.now() / 1000) - 3 * 3600,
    updateIntervalHours: 12,
    traffic: {
      upload: 2 * 2 ** 30,
      download: 30 * 2 ** 30,
      total: 100 * 2 ** 30,
      expire: Math.floor(Date.now() / 1000) + 20 * 86400,
    },
    supportUrl: "https://t.me/provider_support",
    webPageUrl: "https://panel.example/cabinet",
    deviceBound: true,
    ...extra,
  });

/** A provider's subscription with two German variants, a Dutch server, a balancer row and an information row. */
export function providerLibrary(extra = {}) {
  const sub = subscription("sub-1", "Северный ветер");
  const own = { subscriptionId: sub.id };
  return library(
    [
      profile("p-de-a", "🇩🇪 Германия • A", own),
      profile("p-de-b", "🇩🇪 Германия • B", { ...own, stream: { network: "xhttp", security: "tls" } }),
      profile("p-nl", "🇳🇱 Нидерланды • Амстердам", {
        ...own,
        protocol: { kind: "trojan", password: "x" },
        stream: { network: "ws", security: "tls" },
      }),
      profile("p-info", "Осталось 68 ГБ · до 5 января", { ...own, address: "0.0.0.0", port: 1 }),
      profile("p-fi", "🇫🇮 Финляндия", { protocol: { kind: "shadowsocks", method: "aes-128-gcm", password: "x" } }),
    ],
    [sub],
    { selectedId: "p-de-a", ...extra },
  );
}
