import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useNow } from "./useNow";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

function Clock({ interval }: { interval?: number }) {
  return <span>{useNow(interval)}</span>;
}

it("re-reads the time at its interval and stops with the view", () => {
  const { rerender, unmount } = render(<Clock />);
  expect(screen.getByText("1000000")).toBeTruthy();
  act(() => vi.advanceTimersByTime(999));
  expect(screen.getByText("1000000")).toBeTruthy();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.getByText("1001000")).toBeTruthy();
  rerender(<Clock interval={30000} />);
  act(() => vi.advanceTimersByTime(29999));
  expect(screen.getByText("1001000")).toBeTruthy();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.getByText("1031000")).toBeTruthy();
  unmount();
  expect(vi.getTimerCount()).toBe(0);
});
