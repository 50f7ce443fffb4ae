import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import type { Bridge } from "../bridge";
import { AppFrame } from "../frame/AppFrame";
import { StoreProvider, useStore, type Store } from "../store";

/** Lets the replies and renders already under way land. */
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });

/** Renders a view inside a store on the given bridge, lets the first load land, and hands out the live store. */
export async function renderView(bridge: Bridge, view: ReactNode) {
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
  await settle();
  return { ...result, handle };
}

/** The whole frame on the bridge, drawn at once (the loading screen first). */
export const renderFrame = (bridge: Bridge, extra?: ReactNode) =>
  render(
    <StoreProvider bridge={bridge}>
      <AppFrame />
      {extra}
    </StoreProvider>,
  );

/** The whole frame once its Overview is drawn, then the tab named `tab` chosen. */
export async function openFrame(bridge: Bridge, tab?: string | RegExp, extra?: ReactNode) {
  const result = renderFrame(bridge, extra);
  await screen.findByRole("heading", { name: "Обзор подключения" });
  if (tab !== undefined) fireEvent.click(screen.getByRole("button", { name: tab }));
  return result;
}
