import { Fragment } from "react";

// Providers put "|" between the parts of server and subscription names, and the page's font draws it much like a
// capital I. Each bar is drawn apart (monospace face, muted, with a little room on either side); the text stays as
// it is, for reading aloud and for copying.
export function NameText({ text }: { text: string }) {
  if (!text.includes("|")) return <>{text}</>;
  return (
    <>
      {text.split("|").map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <span className="name-bar">|</span>}
          {part}
        </Fragment>
      ))}
    </>
  );
}
