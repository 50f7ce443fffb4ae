import type { ReactNode } from "react";
import type { Mode, Readiness, Subscription } from "../bridge";
import { Button, type IconName } from "../components";
import { CoreInstallControl } from "../cores/CoreInstallControl";
import { daysLeft } from "../servers";
import { formatDate } from "../store";

export interface HomeBanner {
  key: string;
  tone: "info" | "warn" | "danger";
  icon: IconName;
  title: string;
  text: string;
  action?: ReactNode;
}

/** What the banners read of the store. */
export interface BannerFacts {
  readiness: Readiness | null;
  /** The restart with the rights is running. */
  restarting: boolean;
  restartAsAdmin(): Promise<void>;
}

// The date ends in the abbreviation "г.", whose full stop ends the sentence too.
const sentence = (text: string) => (text.endsWith(".") ? text : `${text}.`);

/** What the Overview must tell before anything else: a missing core or missing rights, then the provider's word. */
export function homeBanners(
  store: BannerFacts,
  mode: Mode,
  now: number,
  subscription: Subscription | null,
): HomeBanner[] {
  const banners: HomeBanner[] = [];
  const readiness = store.readiness;
  if (readiness && !readiness.xray.installed) {
    banners.push({
      key: "xray",
      tone: "warn",
      icon: "download",
      title: "Ядро Xray не установлено",
      text: "Orvane скачает официальную сборку с GitHub и сверит контрольную сумму.",
      action: <CoreInstallControl kind="xray" />,
    });
  }
  if (mode === "tun" && readiness && !readiness.singbox.installed) {
    banners.push({
      key: "sing-box",
      tone: "warn",
      icon: "download",
      title: "Для режима «Весь трафик» нужен sing-box",
      text: "sing-box создаёт виртуальный сетевой адаптер, через который идёт трафик всех программ.",
      action: <CoreInstallControl kind="sing-box" />,
    });
  }
  if (mode === "tun" && readiness && !readiness.elevated) {
    banners.push({
      key: "rights",
      tone: "info",
      icon: "lock",
      title: "Режиму «Весь трафик» нужны права администратора",
      text: "Windows разрешает создавать сетевой адаптер только администратору.",
      action: (
        <Button size="small" icon="shield" loading={store.restarting} onClick={() => void store.restartAsAdmin()}>
          Перезапустить
        </Button>
      ),
    });
  }
  const expire = subscription?.traffic?.expire;
  if (subscription && typeof expire === "number" && daysLeft(expire, now) < 0) {
    banners.push({
      key: "expired",
      tone: "danger",
      icon: "clock",
      title: "Подписка истекла",
      text: sentence(`Срок действия «${subscription.name}» закончился ${formatDate(expire)}`),
    });
  } else if (subscription?.announce) {
    banners.push({
      key: "announce",
      tone: "info",
      icon: "megaphone",
      title: `Сообщение от «${subscription.name}»`,
      text: subscription.announce,
    });
  }
  return banners;
}
