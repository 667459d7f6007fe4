// SPDX-License-Identifier: GPL-3.0-or-later
// A link or address dragged onto the window, from a browser or a file manager.

/** The dropped address: the first entry of a URI list, else the plain text. */
export function droppedText(data: Pick<DataTransfer, "getData" | "types"> | null): string {
  if (!data) return "";
  const uris = data
    .getData("text/uri-list")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .find((line) => line && !line.startsWith("#"));
  return (uris ?? data.getData("text/plain")).trim();
}

const carriesText = (data: DataTransfer | null) =>
  !!data && [...data.types].some((type) => type === "text/uri-list" || type === "text/plain");

/** Takes over text drops anywhere on the page; the web view would otherwise navigate. */
export function listenForDrops(target: Window, onAddress: (text: string) => void): () => void {
  const over = (event: DragEvent) => {
    if (!carriesText(event.dataTransfer)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
  };
  const drop = (event: DragEvent) => {
    if (!carriesText(event.dataTransfer)) return;
    event.preventDefault();
    const text = droppedText(event.dataTransfer);
    if (text) onAddress(text);
  };
  target.addEventListener("dragover", over, true);
  target.addEventListener("drop", drop, true);
  return () => {
    target.removeEventListener("dragover", over, true);
    target.removeEventListener("drop", drop, true);
  };
}
