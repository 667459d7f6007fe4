import { useState } from "preact/hooks";

/**
 * An error line that is cut to one line but never lost: the whole text shows
 * as tooltip, wraps in place on keyboard focus, and a press keeps it open.
 * The text is always a text node, never markup.
 */
export function ErrorText({ text, class: kind }: { text: string; class?: string }) {
  const [expanded, setExpanded] = useState(false);
  const toggle = () => setExpanded((open) => !open);
  return (
    <p
      class={`error-text${kind ? ` ${kind}` : ""}${expanded ? " expanded" : ""}`}
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      title={text}
      onClick={toggle}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          toggle();
        }
      }}
    >
      {text}
    </p>
  );
}
