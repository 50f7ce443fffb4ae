import type { SVGProps } from "react";

// The page's line icons: a 24-unit grid, strokes only, in the current text colour.
// Circles and rounded rectangles as path data, so that every drawing is a list of paths.
const circle = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
const rect = (x: number, y: number, w: number, h: number, r: number) =>
  `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}h${2 * r - w}` +
  `a${r} ${r} 0 0 1 ${-r} ${-r}v${2 * r - h}a${r} ${r} 0 0 1 ${r} ${-r}z`;

const drawings = {
  power: ["M12 3v8", "M6.3 6.8a8 8 0 1 0 11.4 0"],
  plus: ["M12 5v14M5 12h14"],
  refresh: ["M19.5 10A8 8 0 0 0 5.2 7.5L4 9", "M4 4.5V9h4.5", "M4.5 14a8 8 0 0 0 14.3 2.5L20 15", "M20 19.5V15h-4.5"],
  trash: ["M4 7h16M10 11v6M14 11v6M9 7V4h6v3", "M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12"],
  sliders: ["M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1", circle(15, 6, 2), circle(9, 12, 2), circle(17, 18, 2)],
  terminal: [rect(3, 4, 18, 16, 2.5), "M7 9.5l3 2.5-3 2.5M13 15h4"],
  copy: [rect(9, 9, 11, 11, 2), "M5 15V6a2 2 0 0 1 2-2h8"],
  check: ["M5 12.5l4.5 4.5L19 7"],
  x: ["M6 6l12 12M18 6L6 18"],
  alert: [
    "M10.3 4.6 2.7 17.8A2 2 0 0 0 4.4 21h15.2a2 2 0 0 0 1.7-3.2L13.7 4.6a2 2 0 0 0-3.4 0z",
    "M12 10v4M12 17.5v.01",
  ],
  info: [circle(12, 12, 9), "M12 11v5.5M12 7.5v.01"],
  external: ["M14 4h6v6M20 4l-9 9", "M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"],
  search: [circle(11, 11, 6.5), "M16 16l4.5 4.5"],
  chevronDown: ["M6 9l6 6 6-6"],
  chevronRight: ["M9 6l6 6-6 6"],
  activity: ["M3 12h4l3-8 4 16 3-8h4"],
  clock: [circle(12, 12, 9), "M12 7v5l3.5 2"],
  arrowDown: ["M12 4v16M6 14l6 6 6-6"],
  arrowUp: ["M12 20V4M6 10l6-6 6 6"],
  download: ["M12 4v11M7 10l5 5 5-5M4 20h16"],
  folder: ["M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"],
  shield: ["M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z"],
  shieldCheck: ["M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z", "M9 12l2 2 4-4"],
  globe: [circle(12, 12, 9), "M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z"],
  server: [rect(3, 4, 18, 7, 2), rect(3, 13, 18, 7, 2), "M7 7.5h.01M7 16.5h.01"],
  more: [circle(5, 12, 1), circle(12, 12, 1), circle(19, 12, 1)],
  bolt: ["M13 3 5 13.5h6L10 21l8-10.5h-6z"],
  link: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1", "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"],
  lock: [rect(5, 10.5, 14, 10, 2), "M8 10.5V7a4 4 0 0 1 8 0v3.5"],
  support: [
    circle(12, 12, 9),
    circle(12, 12, 3.5),
    "M5.6 5.6l3.9 3.9M14.5 14.5l3.9 3.9M18.4 5.6l-3.9 3.9M9.5 14.5l-3.9 3.9",
  ],
  user: [circle(12, 8, 4), "M4 20.5a8 8 0 0 1 16 0"],
  code: ["M8 7l-5 5 5 5M16 7l5 5-5 5M13.5 5l-3 14"],
  megaphone: ["M4 10v4a1 1 0 0 0 1 1h2l9 5V4L7 9H5a1 1 0 0 0-1 1z", "M19 9a3 3 0 0 1 0 6"],
  home: ["M3.5 11 12 4l8.5 7", "M6 9.5V20h12V9.5M10 20v-5h4v5"],
  mapPin: ["M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z", circle(12, 9.5, 2.5)],
  route: [circle(6, 18, 2.5), circle(18, 6, 2.5), "M8.5 18H16a3.5 3.5 0 0 0 0-7H8a3.5 3.5 0 0 1 0-7h7.5"],
} satisfies Record<string, string[]>;

export type IconName = keyof typeof drawings;
export const iconNames = Object.keys(drawings) as IconName[];

export function Icon({ name, size = 18, ...rest }: { name: IconName; size?: number } & SVGProps<SVGSVGElement>) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {drawings[name].map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}
