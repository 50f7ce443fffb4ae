// The speed chart's drawing: the last 60 samples on a 600 × 120 grid, the newest at the right edge. The samples
// held always span the whole width, so that the first seconds of a connection show as a line across the tile and
// not as a sliver at its right edge; from the 60th sample on each step is 600 / 59 units.
import type { TrafficPoint } from "../bridge";

export const chartWidth = 600;
export const chartHeight = 120;
const minimumScale = 64 * 1024;

export interface SeriesPaths {
  line: string;
  area: string;
}

export interface ChartGeometry {
  scale: number;
  down?: SeriesPaths;
  up?: SeriesPaths;
}

const one = (v: number) => v.toFixed(1);

export function chartGeometry(points: TrafficPoint[]): ChartGeometry {
  const scale = Math.max(minimumScale, ...points.map((p) => Math.max(p.up, p.down)));
  if (points.length < 2) return { scale };
  const step = chartWidth / (points.length - 1);
  const series = (value: (p: TrafficPoint) => number): SeriesPaths => {
    const coords = points.map((p, i) => `${one(i * step)},${one(chartHeight - (value(p) / scale) * 114)}`);
    return {
      line: `M${coords.join("L")}`,
      area: `M0.0,${chartHeight}L${coords.join("L")}L${chartWidth},${chartHeight}Z`,
    };
  };
  return { scale, down: series((p) => p.down), up: series((p) => p.up) };
}
