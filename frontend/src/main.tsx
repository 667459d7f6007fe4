// SPDX-License-Identifier: GPL-3.0-or-later
import { options, render } from "preact";
import "./fonts.css";
import "./styles.css";
import { App } from "./components/App";
// After every component's style: the keyboard's marks go over theirs.
import "./keyboard.css";
import { createBackend, windowBridge } from "./bridge";

// State changes (a burst of download events, typing) are drawn once per frame,
// and soon even where frames are held back (a window that is hidden or not
// being painted), so that what the page shows never lags behind.
options.debounceRendering = (draw) => {
  let drawn = false;
  const once = () => {
    if (drawn) return;
    drawn = true;
    draw();
  };
  requestAnimationFrame(once);
  setTimeout(once, 100);
};

render(<App backend={createBackend(windowBridge())} />, document.getElementById("root")!);
