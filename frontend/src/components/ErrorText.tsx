// SPDX-License-Identifier: GPL-3.0-or-later
import "./ErrorText.css";
/**
 * An error line that is cut to one line but never lost: the whole text shows
 * as tooltip, wraps in place on keyboard focus, and a press keeps it open.
 * Whether it is open is the store's, so it survives the row being redrawn.
 * The text is always a text node, never markup.
 */
export function ErrorText(props: {
  text: string;
  class?: string;
  id?: string;
  expanded: boolean;
  onToggle: () => void;
}) {
  const { text, class: kind, expanded, onToggle } = props;
  return (
    <p
      id={props.id}
      // An English error in a right-to-left page is cut at its own end.
      dir="auto"
      class={`error-text${kind ? ` ${kind}` : ""}${expanded ? " expanded" : ""}`}
      role="button"
      tabIndex={0}
      aria-expanded={expanded}
      title={text}
      onClick={onToggle}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          onToggle();
        }
      }}
    >
      {text}
    </p>
  );
}
