import { options, render } from "preact";
import "./fonts.css";
import "./styles.css";
import { App } from "./components/App";
import { createBackend, windowBridge } from "./bridge";

// State changes (a burst of download events, typing) are drawn once per frame.
options.debounceRendering = (draw) => requestAnimationFrame(draw);

render(<App backend={createBackend(windowBridge())} />, document.getElementById("root")!);
