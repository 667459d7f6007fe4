// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a page, a link or a video's page to Pellora through its native
// messaging host. One source for Firefox and Chromium: both offer the
// promise-based `chrome` namespace in Manifest V3.
const api = globalThis.browser ?? globalThis.chrome;

const HOST = "io.pellora.pellora_browser_host";
const MENU = "pellora-download";

const text = (name) => api.i18n.getMessage(name);

// Only web addresses go to the host, as the URL parser writes them.
function webAddress(address) {
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:"
      ? url.href
      : null;
  } catch {
    return null;
  }
}

// The answer on the button of the tab it came from, and in a notification.
async function show(tabId, sent, message) {
  const where = tabId === undefined || tabId < 0 ? {} : { tabId };
  await Promise.allSettled([
    api.action.setBadgeText({ ...where, text: sent ? "✓" : "!" }),
    api.action.setBadgeBackgroundColor({
      ...where,
      color: sent ? "#2e7d32" : "#c62828",
    }),
    api.action.setTitle({ ...where, title: message }),
    api.notifications.create({
      type: "basic",
      iconUrl: api.runtime.getURL("icons/128.png"),
      title: text("extensionName"),
      message,
    }),
  ]);
}

// Sends one address; the answer is the host's ({"ok": true} or
// {"error": "..."}), or an error of the extension's own when nothing was sent.
async function sendAddress(address, tabId) {
  const url = webAddress(address ?? "");
  let answer;
  if (url === null) {
    answer = { error: text("notWebAddress") };
  } else {
    try {
      answer = await api.runtime.sendNativeMessage(HOST, { url });
    } catch {
      // The browser's own words say only that no host answered.
      answer = { error: text("hostMissing") };
    }
  }
  const sent = answer?.ok === true;
  await show(
    tabId,
    sent,
    sent ? text("sent") : String(answer?.error ?? text("hostMissing")),
  );
  return answer;
}

// What the context menu's item sends: the link, else the page (or the frame)
// that holds the video, else the page itself.
function menuAddress(info) {
  if (info.linkUrl) return info.linkUrl;
  if (info.mediaType === "video") return info.frameUrl ?? info.pageUrl;
  return info.pageUrl;
}

function onMenuClicked(info, tab) {
  if (info.menuItemId !== MENU) return Promise.resolve(null);
  return sendAddress(menuAddress(info), tab?.id);
}

function onActionClicked(tab) {
  return sendAddress(tab?.url, tab?.id);
}

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({
    id: MENU,
    title: text("menuItem"),
    contexts: ["link", "video", "page"],
  });
});
api.contextMenus.onClicked.addListener(onMenuClicked);
// The toolbar button, and the keyboard shortcut that presses it.
api.action.onClicked.addListener(onActionClicked);

// For the extension's own test, which calls what the menu calls.
globalThis.pellora = { onMenuClicked, onActionClicked, MENU };
