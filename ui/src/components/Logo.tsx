import { useId } from "react";

/** The application icon, as in the favicon: two interlocking chevrons on a violet tile. */
export function Logo({ size = 32 }: { size?: number }) {
  const id = useId();
  return (
    <svg className="logo" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id={`${id}tile`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#302044" />
          <stop offset="1" stopColor="#171321" />
        </linearGradient>
        <linearGradient id={`${id}upper`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#eee4ff" />
          <stop offset=".5" stopColor="#c7a2ff" />
          <stop offset="1" stopColor="#9b6af0" />
        </linearGradient>
        <linearGradient id={`${id}lower`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#b68aff" />
          <stop offset="1" stopColor="#7845d4" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="17" fill={`url(#${id}tile)`} />
      <rect x=".5" y=".5" width="63" height="63" rx="16.5" fill="none" stroke="#b794f6" strokeOpacity=".24" />
      <path d="M32 10 51 21 43 26 32 20 21 26 21 37 13 32 13 21Z" fill={`url(#${id}upper)`} />
      <path d="M51 32 51 43 32 54 13 43 21 38 32 44 43 38 43 27Z" fill={`url(#${id}lower)`} />
    </svg>
  );
}
