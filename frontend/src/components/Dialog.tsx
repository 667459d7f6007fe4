// SPDX-License-Identifier: GPL-3.0-or-later
import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef } from "preact/hooks";
import { restoreFocus } from "../keyboard";

const focusable = 'button:not([disabled]), [href], input:not([disabled]), [tabindex="0"]';

/**
 * A modal over the window: takes the focus (its `[data-autofocus]` control,
 * else its first), keeps Tab inside, closes on Escape, and gives the focus
 * back when it goes. It stands beside the page, which is inert meanwhile, so
 * that neither pointer, keys nor assistive technology reach what it covers.
 */
export function Dialog(props: {
  label: string;
  role?: "dialog" | "alertdialog";
  class?: string;
  onClose: () => void;
  children: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const previous = document.activeElement;
    const page = document.getElementById("root");
    page?.setAttribute("inert", "");
    const element = box.current;
    const first =
      element?.querySelector<HTMLElement>("[data-autofocus]") ??
      element?.querySelector<HTMLElement>(focusable);
    first?.focus();
    return () => {
      page?.removeAttribute("inert");
      // Once the change that closed it is drawn, the card removed with it included.
      queueMicrotask(() => restoreFocus(previous));
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      props.onClose();
      return;
    }
    if (event.key !== "Tab" || !box.current) return;
    const controls = [...box.current.querySelectorAll<HTMLElement>(focusable)];
    if (controls.length === 0) return;
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey
      ? at <= 0
        ? controls.length - 1
        : at - 1
      : at === controls.length - 1
        ? 0
        : at + 1;
    event.preventDefault();
    controls[next]!.focus();
  };

  return createPortal(
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}
    >
      <div
        ref={box}
        class={`dialog${props.class ? ` ${props.class}` : ""}`}
        role={props.role ?? "dialog"}
        aria-modal="true"
        aria-label={props.label}
        onKeyDown={onKeyDown}
      >
        {props.children}
      </div>
    </div>,
    document.body,
  );
}
