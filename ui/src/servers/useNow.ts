import { useEffect, useState } from "react";

/**
 * The current time in Unix milliseconds, re-read every intervalMs. Given `since` (Unix milliseconds), the re-reads
 * fall on since + k × intervalMs instead of counting from the view's mount, so that a clock of the time elapsed
 * since then shows each new step as it begins.
 */
export function useNow(intervalMs = 1000, since?: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      const time = Date.now();
      setNow(time);
      // A timer that fires a little early reads the step before; the next one, a moment later, reads the new one.
      const into = since === undefined ? 0 : (((time - since) % intervalMs) + intervalMs) % intervalMs;
      timer = setTimeout(tick, intervalMs - into);
    };
    tick();
    return () => clearTimeout(timer);
  }, [intervalMs, since]);
  return now;
}
