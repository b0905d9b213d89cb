// Keeps the page's own files so that it opens and plays offline after its first load. Each
// file comes from the network when it can (so a new version shows at the next load) and from
// the copy kept here when it cannot.
const CACHE = 'vmu-page';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'input.js', 'sound.js', 'states.js',
               'vmu.js', 'vmu.wasm', 'vmu.data', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

// The page's own files by their place, whatever the query (index.html?game=...).
function own(request) {
  const url = new URL(request.url);
  if (url.origin !== location.origin) return null;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length) || './';
  return FILES.includes(name) ? name : null;
}

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  const name = own(e.request);
  if (!name) return;
  e.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(e.request);
      if (response.ok) await cache.put(name, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(name);
      if (kept) return kept;
      throw error;
    }
  })());
});
