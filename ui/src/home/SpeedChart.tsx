import type { TrafficPoint } from "../bridge";
import { formatSpeed } from "../store";
import { chartGeometry, chartHeight, chartWidth } from "./chart";

/** The speed history of the connection: download and upload as lines over their areas. */
export function SpeedChart({ points }: { points: TrafficPoint[] }) {
  const geometry = chartGeometry(points);
  return (
    <div className="chart">
      <svg
        className="chart__drawing"
        viewBox={`0 0 ${chartWidth} ${chartHeight}`}
        preserveAspectRatio="none"
        aria-hidden="true"
        focusable="false"
      >
        <defs>
          <linearGradient id="chart-down-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--chart-down)" stopOpacity="0.4" />
            <stop offset="1" stopColor="var(--chart-down)" stopOpacity="0" />
          </linearGradient>
          <linearGradient id="chart-up-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--chart-up)" stopOpacity="0.28" />
            <stop offset="1" stopColor="var(--chart-up)" stopOpacity="0" />
          </linearGradient>
        </defs>
        {[30, 60, 90].map((y) => (
          <line key={y} className="chart__grid" x1="0" x2={chartWidth} y1={y} y2={y} />
        ))}
        {geometry.down && (
          <g className="chart__series chart__series--down">
            <path d={geometry.down.area} fill="url(#chart-down-fill)" />
            <path d={geometry.down.line} className="chart__line" />
          </g>
        )}
        {geometry.up && (
          <g className="chart__series chart__series--up">
            <path d={geometry.up.area} fill="url(#chart-up-fill)" />
            <path d={geometry.up.line} className="chart__line" />
          </g>
        )}
      </svg>
      <span className="chart__scale">{formatSpeed(geometry.scale)}</span>
      {!geometry.down && <span className="chart__empty">График появится после подключения</span>}
    </div>
  );
}
