// Firefox for the browser test, through its own WebDriver BiDi, driven by
// puppeteer-core (web/package.json, installed by the web build): Debian has
// no geckodriver. Usage: firefox_driver.js NODE_MODULES FIREFOX PROFILE
// LANGUAGE. Reads one JSON command a line on its standard input and answers
// each with one JSON line: {"value": ...} or {"error": "..."}.
//   {"open": URL}  {"choose": PATH}  {"click": SELECTOR}
//   {"script": BODY}: BODY of an async function, run in the page
//   {"screenshot": PATH}  {"quit": true}
'use strict';
const path = require('path');
const readline = require('readline');

async function main() {
  const [modules, executable, profile, language] = process.argv.slice(2);
  const puppeteer = require(path.join(modules, 'puppeteer-core'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: executable,
    headless: true,
    userDataDir: profile,
    args: ['--width=1100', '--height=1400'],
    extraPrefsFirefox: { 'intl.accept_languages': language || 'en-US', 'browser.download.useDownloadDir': true },
  });
  const page = (await browser.pages())[0] || await browser.newPage();
  await page.setViewport({ width: 1100, height: 1400 });
  const commands = {
    open: (url) => page.goto(url, { waitUntil: 'load' }).then(() => null),
    choose: async (file) => {
      const input = await page.$('input[type=file]');
      await input.uploadFile(file);
      return null;
    },
    click: (selector) => page.click(selector).then(() => null),
    script: (body) => page.evaluate('(async function () {' + body + '\n})()'),
    screenshot: (file) => page.screenshot({ path: file }).then(() => null),
  };
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const command = JSON.parse(line);
    if (command.quit) break;
    const name = Object.keys(command)[0];
    let answer;
    try {
      answer = { value: await commands[name](command[name]) };
    } catch (error) {
      answer = { error: String(error && error.message || error) };
    }
    process.stdout.write(JSON.stringify(answer === undefined ? null : answer) + '\n');
  }
  await browser.close();
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
