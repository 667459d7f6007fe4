import { render } from "preact";
import "@fontsource/dm-sans/latin-400.css";
import "@fontsource/dm-sans/latin-500.css";
import "@fontsource/dm-sans/latin-600.css";
import "@fontsource/dm-sans/latin-700.css";
import "./styles.css";
import { App } from "./components/App";
import { createBackend, windowBridge } from "./bridge";

render(<App backend={createBackend(windowBridge())} />, document.getElementById("root")!);
