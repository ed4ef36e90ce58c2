// node make_single_page.js SITE OUTPUT: the page of SITE as one HTML file:
// its styles and scripts inline, both engines as text the page starts its
// worker from, its icon as a data URL. The Content-Security-Policy names
// each inline script and style by its hash instead of 'self'; what only a
// served site does (its manifest) is left out.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [site, output] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(site, name), 'utf8');
const hash = (text) => "'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";

function inline(text, name) {
  if (/<\/(script|style)/i.test(text)) throw new Error(name + ' holds a closing tag');
  return text;
}

let html = read('index.html');
const scripts = [];
const styles = [];
if (/\sstyle=/i.test(html)) throw new Error('index.html has a style attribute, which a hash cannot allow');
html = html.replace(/<link rel="manifest"[^>]*>\n?/, '');
html = html.replace(/<link rel="icon" href="([^"]+)"[^>]*>/, (tag, name) => name.startsWith('data:') ? tag :
  '<link rel="icon" href="data:image/svg+xml;base64,' + fs.readFileSync(path.join(site, name)).toString('base64') + '">');
html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (tag, name) => {
  const text = inline(read(name), name);
  styles.push(hash(text));
  return '<style>' + text + '</style>';
});
let engines = '';
for (const engine of ['simd', 'plain']) {
  const name = 'engine-' + engine + '.js';
  engines += '<script type="text/plain" id="engine-' + engine + '">(' + inline(read(name), name) + ')()</script>\n';
}
let first = true;
// Deferred or not, each runs where it stands: the page's scripts stand
// behind everything they use.
html = html.replace(/<script src="([^"]+)"( defer)?><\/script>\n?/g, (tag, name) => {
  const text = inline(read(name), name);
  scripts.push(hash(text));
  const before = first ? engines : '';
  first = false;
  return before + '<script>' + text + '</script>\n';
});
html = html.replace(/(<meta http-equiv="Content-Security-Policy"\s+content=")([^"]*)"/, (tag, start, policy) => {
  const rules = policy.split(';').map((rule) => rule.trim()).filter(Boolean).map((rule) => {
    const [directive, ...sources] = rule.split(/\s+/);
    const kept = sources.filter((source) => source !== "'self'");
    if (directive === 'script-src') kept.unshift(...scripts);
    if (directive === 'style-src') kept.unshift(...styles);
    if (directive === 'manifest-src') return null;
    return [directive, ...kept].join(' ');
  }).filter(Boolean);
  return start + rules.join('; ') + '"';
});
if (!scripts.length || !styles.length || !/sha256-/.test(html)) throw new Error('nothing was made inline');
fs.writeFileSync(output, html);
