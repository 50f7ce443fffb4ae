import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { StoreProvider, useStore, type Store } from "../store";
import type { ScriptedBridge } from "./scriptedBridge";

/** Renders a view inside a store on the given bridge, lets the first load land, and hands out the live store. */
export async function renderView(bridge: ScriptedBridge, view: ReactNode) {
  const handle: { store: Store } = { store: undefined as unknown as Store };
  function Spy() {
    handle.store = useStore();
    return null;
  }
  const result = render(
    <StoreProvider bridge={bridge}>
      {view}
      <Spy />
    </StoreProvider>,
  );
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
  return { ...result, handle };
}
