import { render } from "preact";
import "./fonts.css";
import "./styles.css";
import { App } from "./components/App";
import { createBackend, windowBridge } from "./bridge";

render(<App backend={createBackend(windowBridge())} />, document.getElementById("root")!);
