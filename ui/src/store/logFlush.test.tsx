import { act, render } from "@testing-library/react";
import { Profiler, type ReactNode } from "react";
import type { Status, Subscription } from "../bridge";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CoreInstallControl } from "../cores/CoreInstallControl";
import { SubscriptionDialog } from "../dialogs/SubscriptionDialog";
import { HomeView } from "../home/HomeView";
import { CheckChip } from "../home/CheckChip";
import { SubscriptionTile } from "../home/SubscriptionTile";
import { SettingsView } from "../settings/SettingsView";
import {
  libraryFixture,
  profileFixture,
  readinessFixture,
  ScriptedBridge,
  statusFixture,
  subscriptionFixture,
} from "../test/scriptedBridge";
import type { AppUpdateState } from "../update/useAppUpdateState";
import { createPageStore, StoreProvider, useStore } from ".";

const subscription = subscriptionFixture("s1", "Провайдер", { announce: "Новые серверы" }) as unknown as Subscription;
const connected = { ...statusFixture("connected"), profileId: "p1" } as unknown as Status;
const noUpdates: AppUpdateState = {
  snapshot: null,
  busy: false,
  error: null,
  check: async () => false,
  install: async () => false,
};

function LogCount() {
  return <span>{useStore((s) => ({ logs: s.logs })).logs.length}</span>;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("a log flush", () => {
  it("redraws what shows the log and none of the views that do not", async () => {
    // Fake timers: the flush runs when the test moves the clock, and no clock of a view ticks meanwhile.
    vi.useFakeTimers({ now: 0 });
    const bridge = new ScriptedBridge()
      .reply("get_status", connected)
      .reply(
        "get_library",
        libraryFixture([profileFixture("p1", "Германия", { subscriptionId: "s1" })], [subscription], {
          selectedId: "p1",
        }),
      )
      .reply("get_readiness", { ...readinessFixture, xray: { ...readinessFixture.xray, installed: false } })
      .reply("ping_profiles", []);
    const store = createPageStore(bridge);
    const draws = new Map<string, number>();
    const counted = (id: string, node: ReactNode) => (
      <Profiler id={id} onRender={() => draws.set(id, (draws.get(id) ?? 0) + 1)}>
        {node}
      </Profiler>
    );
    const { unmount } = render(
      <StoreProvider bridge={bridge} store={store}>
        {counted("HomeView", <HomeView onAdd={() => {}} />)}
        {counted("SettingsView", <SettingsView updates={noUpdates} onOpenUpdate={() => {}} />)}
        {counted("SubscriptionTile", <SubscriptionTile subscription={subscription} now={0} />)}
        {counted("SubscriptionDialog", <SubscriptionDialog subscription={subscription} onClose={() => {}} />)}
        {counted("CoreInstallControl", <CoreInstallControl kind="xray" />)}
        {counted("CheckChip", <CheckChip status={connected} />)}
        {counted("the log's reader", <LogCount />)}
      </StoreProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    // The views show what the first load brought: the Overview its subscription, core banner and check.
    expect(document.querySelector(".home .sub-tile__name")?.textContent).toContain("Провайдер");
    expect(document.querySelectorAll(".core-install, .banner .button").length).toBeGreaterThan(0);
    expect(document.querySelector(".settings")).not.toBeNull();
    expect(document.querySelector(".sub-dialog")).not.toBeNull();

    draws.clear();
    act(() => {
      for (let i = 0; i < 50; i++)
        bridge.emit("vpn://log", { source: "xray", level: "info", text: `#${i}`, timestampMs: i });
    });
    await act(() => vi.advanceTimersByTimeAsync(200));

    expect(store.getSnapshot().logs).toHaveLength(50);
    expect(Object.fromEntries(draws)).toEqual({ "the log's reader": 1 });
    unmount();
    store.dispose();
  });
});
