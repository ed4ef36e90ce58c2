// node make_service_worker.js OUTPUT TEMPLATE FILE...: the service worker
// of TEMPLATE with the site's FILEs to keep, and a version made of their
// contents.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [output, template, ...files] = process.argv.slice(2);
const hash = crypto.createHash('sha256');
const names = ['./'];
for (const file of files) {
  names.push(path.basename(file));
  hash.update(path.basename(file) + '\0');
  hash.update(fs.readFileSync(file));
}
const text = fs.readFileSync(template, 'utf8')
  .replace('@VERSION@', hash.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(names));
fs.writeFileSync(output, text);
