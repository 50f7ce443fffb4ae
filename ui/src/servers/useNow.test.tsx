import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useNow } from "./useNow";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

function Clock({ interval, since }: { interval?: number; since?: number }) {
  return <span>{useNow(interval, since)}</span>;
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

it("given a start, re-reads the time as each whole interval since that start begins, not from the mount", () => {
  // Mounted 1.7 s after the start: the next read is 0.3 s later, at 2 s since the start, then every second.
  render(<Clock since={1_000_000 - 1700} />);
  expect(screen.getByText("1000000")).toBeTruthy();
  act(() => vi.advanceTimersByTime(299));
  expect(screen.getByText("1000000")).toBeTruthy();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.getByText("1000300")).toBeTruthy();
  act(() => vi.advanceTimersByTime(1000));
  expect(screen.getByText("1001300")).toBeTruthy();
});
