// SPDX-License-Identifier: GPL-3.0-or-later
// Injected at document start into the app's own page: the page's only way to
// the native side, plus the drag regions and external links of the frameless
// window. References are taken now, before any page script can replace them.
(() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellora;
  if (!handler || window.pellora) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  const send = (message) =>
    post(stringify(message)).then(
      (reply) => parse(reply),
      (error) => {
        throw new Error(error && error.message !== undefined ? error.message : String(error));
      });

  const listeners = new Map();
  const ignore = () => {};

  const bridge = Object.freeze({
    invoke(command, args) {
      return send({ kind: 'invoke', command: String(command), args: args ?? {} });
    },
    shell(operation, args) {
      return send({ kind: 'shell', operation: String(operation), args: args ?? {} });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) {
        listeners.set(name, new Set());
        // Events the shell keeps until the page listens go out from now on.
        send({ kind: 'listen', event: name }).catch(ignore);
      }
      const entry = (payload) => handler(payload);
      listeners.get(name).add(entry);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(entry);
      };
    },
  });

  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = parse(payloadText);
    for (const entry of [...set]) {
      try {
        entry(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, 'pellora', { value: bridge, enumerable: true });
  Object.defineProperty(window, '__pelloraDeliver', { value: deliver });

  const isDragRegion = (element) => {
    if (!(element instanceof Element) || !element.hasAttribute('data-drag-region')) return false;
    const value = element.getAttribute('data-drag-region');
    return value === '' || value === 'true';
  };

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const operation = event.detail === 2 ? 'window.toggleMaximize' : 'window.startDragging';
    send({ kind: 'shell', operation, args: {} }).catch(ignore);
  }, true);

  const externalSchemes = ['http:', 'https:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start && start.closest('a[href], area[href]');
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!externalSchemes.includes(url.protocol)) return;
    event.preventDefault();
    send({ kind: 'shell', operation: 'opener.openUrl', args: { url: url.href } }).catch(ignore);
  });

  const opaqueClass = 'opaque-window';
  let opaque = window.__pelloraStartOpaque === true;
  const applyOpacity = () => {
    const root = document.documentElement;
    if (!root) return false;
    root.classList.toggle(opaqueClass, opaque);
    return true;
  };
  Object.defineProperty(window, '__pelloraSetOpaque', {
    value: (value) => {
      opaque = value === true;
      applyOpacity();
    },
  });
  // At document start the root element does not exist yet.
  if (!applyOpacity()) {
    const observer = new MutationObserver(() => {
      if (applyOpacity()) observer.disconnect();
    });
    observer.observe(document, { childList: true });
  }
})();
