// SPDX-License-Identifier: GPL-3.0-or-later
// Drives Debian's Chromium, headless, with Pellora's unpacked extension in a
// private profile that holds the host's manifest, over the DevTools
// protocol. A local page offers a web link and a file link; the extension's
// menu action is called for each as a click on its menu item calls it, and
// what each gave back and left on the toolbar button is printed as one line
// of JSON. Environment: PELLORA_CHROMIUM, PELLORA_PROFILE, PELLORA_EXTENSION,
// PELLORA_PUPPETEER (the folder puppeteer-core is installed in) and
// PELLORA_ADDRESS (the web link's address).
import { createRequire } from "node:module";
import http from "node:http";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const require = createRequire(`${env("PELLORA_PUPPETEER")}/package.json`);
const puppeteer = require("puppeteer-core");
const address = env("PELLORA_ADDRESS");

const page = `<!doctype html><meta charset="utf-8"><title>Videos</title>
<a id="web" href="${address}">A video</a> <a id="file" href="file:///etc/passwd">A file</a>`;
const server = http.createServer((_, response) => {
  response.setHeader("content-type", "text/html; charset=utf-8");
  response.end(page);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

const browser = await puppeteer.launch({
  executablePath: env("PELLORA_CHROMIUM"),
  headless: true,
  pipe: true,
  userDataDir: env("PELLORA_PROFILE"),
  enableExtensions: [env("PELLORA_EXTENSION")],
  args: ["--no-sandbox", "--no-first-run", "--disable-gpu"],
});
try {
  const worker = await (
    await browser.waitForTarget(
      (target) =>
        target.type() === "service_worker" &&
        target.url().endsWith("/background.js"),
    )
  ).worker();
  const tab = await browser.newPage();
  await tab.goto(pageUrl);
  // Counts what reaches the host, the real call made all the same.
  await worker.evaluate(() => {
    const send = chrome.runtime.sendNativeMessage.bind(chrome.runtime);
    globalThis.hostCalls = 0;
    chrome.runtime.sendNativeMessage = (...args) => {
      globalThis.hostCalls += 1;
      return send(...args);
    };
  });
  const results = {};
  for (const id of ["web", "file"]) {
    const linkUrl = await tab.$eval(`#${id}`, (link) => link.href);
    const started = performance.now();
    results[id] = await worker.evaluate(
      async (linkUrl, pageUrl) => {
        const [tab] = await chrome.tabs.query({ active: true });
        const info = { menuItemId: globalThis.pellora.MENU, linkUrl, pageUrl };
        const answer = await globalThis.pellora.onMenuClicked(info, tab);
        return {
          answer,
          badge: await chrome.action.getBadgeText({ tabId: tab.id }),
          title: await chrome.action.getTitle({ tabId: tab.id }),
          hostCalls: globalThis.hostCalls,
        };
      },
      linkUrl,
      pageUrl,
    );
    results[id].ms = Math.round(performance.now() - started);
  }
  console.log(JSON.stringify(results));
} finally {
  await browser.close();
  server.close();
}
