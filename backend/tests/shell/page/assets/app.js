// Records what the page itself sees, for the tests to read back.
window.seen = { presses: [], clicks: [], events: [] };
document.getElementById('brand').addEventListener('mousedown', () => window.seen.presses.push('brand'));
document.getElementById('bar').addEventListener('mousedown', () => window.seen.presses.push('bar'));
document.addEventListener('click', (event) => window.seen.clicks.push(event.target.id));
window.pageScriptRan = true;
