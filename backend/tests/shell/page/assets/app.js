// Records what the page itself sees, for the tests to read back.
window.seen = { presses: [], clicks: [], events: [] };
document.addEventListener('mousedown', (event) => window.seen.presses.push(`${event.target.id}:${event.detail}`));
document.addEventListener('click', (event) => window.seen.clicks.push(event.target.id));
window.pageScriptRan = true;
