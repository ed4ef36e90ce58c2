// Served over http(s), the site keeps its files for offline use (sw.js).
// Opened as a file, there is nothing to keep and nothing to do.
(function () {
  'use strict';
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('sw.js').catch(function () {});
})();
