// The site's service worker: keeps the site's files, so that a page served
// once loads and converts with the server gone. Each request goes to the
// server first, so that an updated site shows as soon as it is there, and
// to the kept files only when the server cannot answer. The build names
// the cache after the files' contents: a new site is a new service worker,
// which keeps the new files and drops the old ones.
var CACHE = 'molken-flombic-@VERSION@';
var FILES = @FILES@;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) { return new Request(file, { cache: 'reload' }); }));
  }).then(function () {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf('molken-flombic-') === 0 && name !== CACHE;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () {
    return self.clients.claim();
  }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).catch(function (error) {
    return caches.open(CACHE).then(function (cache) {
      return cache.match(request, { ignoreSearch: true }).then(function (kept) {
        if (kept) return kept;
        if (request.mode === 'navigate') return cache.match('index.html');
        throw error;
      });
    });
  }));
});
