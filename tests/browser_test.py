#!/usr/bin/python3
"""The page in a real browser: headless Chromium through Selenium, over a
static web server and from the unpacked folder (file://).

Usage: browser_test.py SITE NATIVE_DIR MAKE_CORPUS [--screenshot PNG]

Each case picks a file through the page's file input, picks a program by
its radio button and presses Convert; a conversion must offer a download
whose bytes are the native program's output, a failure the program's
message and no download, a cancelled run (of 100 MB) no download. The
20 MB runs must move the progress bar, and print how long they took. A
file that is not text, saved as UTF-8 or holding a character the program
cuts must be warned of, and converted all the same; several files at once
give a line each and one .zip, whose entries are the native outputs.
--screenshot saves the page after converting the example in Japanese.
Exits 77 where Chromium, its driver or Selenium is missing.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("Selenium not found (Debian: python3-selenium, for /usr/bin/python3)")
    sys.exit(77)

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
CORPUS_SIZE = "20MB"
NPM_DIR = None
# Long enough a run to be cancelled on its way.
LARGE_SIZE = "100MB"

# origin, input, program, what the run must give
CASES = [
    ("http", "example", "molken", "converted"),
    ("http", "example", "flombic", "converted"),
    ("http", "corpus", "molken", "converted"),
    ("http", "corpus", "flombic", "converted"),
    ("http", "large", "molken", "cancelled"),
    ("http", "changed", "flombic", "read error"),
    ("http", "empty", "molken", "empty"),
    ("http", "png", "molken", "warned"),
    ("http", "utf8", "molken", "warned"),
    ("http", "katakana", "molken", "warned"),
    ("http", "three", "flombic", "zip"),
    ("http", "three, one changed", "molken", "zip"),
    ("http", "three, cancelled in the second", "molken", "zip"),
    ("http", "example", "molken", "audited"),
    ("http", "example", "flombic", "no engine, then converted"),
    ("file", "example", "molken", "converted"),
    ("file", "example", "flombic", "converted"),
    ("file", "corpus", "flombic", "converted"),
    ("file", "large", "molken", "cancelled"),
]


# Files the page warns of, and one whose first fields hold ESC: each is
# converted all the same, to the native bytes.
FIXTURES = [
    ("png", "notatext.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde"),
    ("utf8", "utf8.txt", "ab^cd\tREST\r\n漢^字\tかんじ\tkanji\r\n".encode("utf-8")),
    ("katakana", "katakana.txt", "ab^cd\tREST\r\nタ^ミ\tたみ\ttami\r\n".encode("shift_jis")),
    ("escape", "escape.txt", b"a\x1b[1Ab\tx\r\nc\x1bd\ty\r\n\x1b\tz\r\n"),
]


def start_server(site):
    """`python3 -m http.server` on a free port; returns it and its port."""
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", site],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()  # Serving HTTP on 127.0.0.1 port N (...) ...
    port = int(line.split(" port ")[1].split()[0])
    return server, port


def start_browser(downloads, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-dev-shm-usage", "--lang=en-US", "--window-size=1100,1400",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
    })
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        driver.get(url)
        self.find = lambda selector: driver.find_element(By.CSS_SELECTOR, selector)

    def convert(self, path, program):
        self.choose(path)
        self.start(program)

    def choose(self, path):
        paths = path if isinstance(path, list) else [path]
        self.find("input[type=file]").send_keys("\n".join(paths))
        # The page looks at the files, and may grow, before it is clicked.
        wait_for(lambda: self.find("#warnings").get_attribute("aria-busy") == "false", 30)

    def warnings(self):
        return [w.text for w in self.driver.find_elements(By.CSS_SELECTOR, ".warning")]

    def start(self, program):
        self.find("input[type=radio][value=%s]" % program).click()
        button = self.find("button[type=submit]")
        assert button.text in ("Convert", "変換"), button.text
        button.click()

    def download_link(self):
        links = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "a[download]") if a.is_displayed()]
        return links[0] if links else None

    def message(self):
        return self.find("#message").text

    def progress(self):
        return float(self.find("progress").get_attribute("value"))


def downloaded(folder, name, seconds=120):
    path = os.path.join(folder, name)
    def complete():
        names = os.listdir(folder)
        return path if name in names and not any(n.endswith(".crdownload") for n in names) else None
    return wait_for(complete, seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("native_dir")
    parser.add_argument("make_corpus")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    # The npm packages the web build installed beside the site.
    global NPM_DIR
    NPM_DIR = os.path.join(os.path.dirname(os.path.abspath(args.site)), "npm")
    if not CHROMIUM or not DRIVER:
        print("chromium or chromedriver not found (Debian: chromium, chromium-driver)")
        return 77

    work = tempfile.mkdtemp(prefix="browser-test-")
    server, port = start_server(args.site)
    driver = None
    failures = []
    try:
        inputs = {
            "example": os.path.abspath(os.path.join(args.site, "words.txt")),
            "corpus": os.path.join(work, "corpus.txt"),
            "empty": os.path.join(work, "empty.txt"),
        }
        inputs["large"] = os.path.join(work, "large.txt")
        for kind, size in (("corpus", CORPUS_SIZE), ("large", LARGE_SIZE)):
            with open(inputs[kind], "wb") as corpus:
                subprocess.run([args.make_corpus, size], stdout=corpus, check=True)
        open(inputs["empty"], "wb").close()
        for kind, name, data in FIXTURES:
            inputs[kind] = os.path.join(work, name)
            with open(inputs[kind], "wb") as f:
                f.write(data)
        inputs["three"] = [inputs["example"], inputs["katakana"], inputs["escape"]]
        downloads = os.path.join(work, "downloads")
        os.mkdir(downloads)
        driver = start_browser(downloads, os.path.join(work, "profile"))
        urls = {"http": "http://127.0.0.1:%d/index.html" % port,
                "file": "file://" + os.path.abspath(os.path.join(args.site, "index.html"))}

        for origin, input_kind, program, expected in CASES:
            row = "%s %s %s: %s" % (origin, input_kind, program, expected)
            try:
                problem = run_case(driver, urls[origin], inputs, input_kind, program, expected,
                                   args.native_dir, downloads, work)
            except Exception as error:  # a row's failure names its row
                problem = "%s: %s" % (type(error).__name__, error)
            print(("FAIL " if problem else "ok   ") + row + (": " + problem if problem else ""), flush=True)
            if problem:
                failures.append(row)

        if args.screenshot:
            page = Page(driver, urls["http"])
            page.find("#language").click()
            page.convert(inputs["example"], "molken")
            wait_for(page.download_link, 30)
            driver.save_screenshot(args.screenshot)
            print("screenshot: " + args.screenshot)
    finally:
        if driver:
            driver.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d of %d cases failed" % (len(failures), len(CASES)))
        return 1
    return 0


def run_case(driver, url, inputs, input_kind, program, expected, native_dir, downloads, work):
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    page = Page(driver, url)
    path = inputs.get(input_kind)
    if expected == "zip":
        return run_batch(page, inputs, input_kind, program, native_dir, downloads, work)
    if expected == "audited":
        return run_audits(page, url, inputs, program, work)
    if expected.startswith("no engine"):
        # A worker that cannot start: its error, and Convert works again.
        page.choose(path)
        page.driver.execute_script(
            "window.realWorker = window.Worker;"
            "window.Worker = function () { throw new DOMException('blocked here', 'SecurityError'); };")
        page.start(program)
        if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
            return "no error shown"
        if "could not be started" not in page.message() or "blocked here" not in page.message():
            return "message: %r" % page.message()
        if not page.find("#convert").is_enabled() or page.find("#cancel").is_enabled():
            return "the buttons stay as in a run"
        page.driver.execute_script("window.Worker = window.realWorker;")
        page.start(program)
    elif input_kind == "changed":
        # Chosen, then changed before it is read: the browser refuses the read.
        path = os.path.join(work, "changed.txt")
        with open(path, "wb") as f:
            f.write(b"ab^cd\tREST\r\n" * 1000)
        page.choose(path)
        with open(path, "ab") as f:
            f.write(b"more\r\n")
        later = time.time() + 5
        os.utime(path, (later, later))
        page.start(program)
    else:
        page.convert(path, program)
    started = time.monotonic()
    base, extension = os.path.splitext(os.path.basename(path))
    output_name = "%s-%s%s" % (base, program, extension)

    if expected == "cancelled":
        if not wait_for(lambda: 0 < page.progress() < 1, 30):
            return "no progress to cancel"
        page.find("#cancel").click()
        time.sleep(0.5)
        if page.download_link():
            return "a download after Cancel"
        if "Cancelled" not in page.message():
            return "message: %r" % page.message()
        return None

    if expected == "read error":
        if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
            return "no error shown"
        console = page.find("#console").text
        if "Can't read infile 'changed.txt'." not in console:
            return "console: %r" % console
        if page.download_link():
            return "a download after a failure"
        return None

    # A conversion: the bar moves on the way where the run is long enough.
    seen = set()
    link = wait_for(lambda: seen.add(page.progress()) or page.download_link(), 300, step=0.02)
    elapsed = time.monotonic() - started
    if not link:
        return "no download; message: %r" % page.message()
    if input_kind == "corpus":
        print("     %s %s in the browser: %.2f s" % (CORPUS_SIZE, program, elapsed), flush=True)
        if not any(0 < value < 1 for value in seen):
            return "the progress bar never stood between empty and full: %s" % sorted(seen)
    if expected.endswith("converted") and page.message():
        return "message: %r" % page.message()
    if expected == "empty" and "empty" not in page.message():
        return "message: %r" % page.message()
    # The look at the file came long before the run's end; the example is
    # clean, the random corpus is not.
    if (expected == "warned" and not page.warnings()) or (input_kind == "example" and page.warnings()):
        return "warnings: %r" % page.warnings()
    if expected.endswith(" records") and ": %s," % expected not in page.find("#progress-text").text:
        return "progress: %r" % page.find("#progress-text").text
    if link.get_attribute("download") != output_name:
        return "download named %r" % link.get_attribute("download")
    link.click()
    got_path = downloaded(downloads, output_name)
    if not got_path:
        return "nothing downloaded"
    with open(got_path, "rb") as got:
        return differs(got.read(), native_output(native_dir, program, path, work))


def native_output(native_dir, program, path, work):
    native_out = os.path.join(work, "native-output")
    subprocess.run([os.path.join(native_dir, program), path, native_out],
                   stdout=subprocess.DEVNULL, check=True)
    with open(native_out, "rb") as want:
        want_bytes = want.read()
    os.remove(native_out)
    return want_bytes


def differs(got_bytes, want_bytes, what="downloaded"):
    if got_bytes == want_bytes:
        return None
    at = next((i for i, (a, b) in enumerate(zip(got_bytes, want_bytes)) if a != b),
              min(len(got_bytes), len(want_bytes)))
    return "%s %d bytes, native %d, differ from byte %d" % (what, len(got_bytes), len(want_bytes), at)


# What Lighthouse must give the page served over http: each category's
# least score, for a desktop and a phone.
LIGHTHOUSE = {
    "desktop": {"accessibility": 1, "best-practices": 1, "seo": 0.9, "performance": 0.95},
    "mobile": {"performance": 0.9},
}


def axe_violations(page, npm):
    """axe-core's violations on the page as it stands, as 'rule: N nodes'."""
    driver = page.driver
    if not driver.execute_script("return !!window.axe"):
        with open(os.path.join(npm, "node_modules", "axe-core", "axe.min.js")) as f:
            driver.execute_script(f.read())
    found = driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then(function (r) {"
        "  done(r.violations.map(function (v) { return v.id + ': ' + v.nodes.length + ' nodes'; }));"
        "}, function (e) { done(['axe failed: ' + e]); });")
    return found


def lighthouse_scores(url, npm, form_factor, work):
    report = os.path.join(work, "lighthouse.json")
    command = [shutil.which("node") or "node", os.path.join(npm, "node_modules", "lighthouse", "cli", "index.js"),
               url, "--output=json", "--output-path=" + report, "--quiet",
               "--chrome-flags=--headless=new --disable-gpu" + (" --no-sandbox" if os.geteuid() == 0 else "")]
    if form_factor == "desktop":
        command.append("--preset=desktop")
    subprocess.run(command, check=True, env=dict(os.environ, CHROME_PATH=CHROMIUM), timeout=180)
    with open(report) as f:
        categories = json.load(f)["categories"]
    return {name: category["score"] for name, category in categories.items()}


def run_audits(page, url, inputs, program, work):
    """axe-core after load, a conversion and an error, in both languages;
    the page from the keyboard alone; Lighthouse on a desktop and a phone."""
    npm = NPM_DIR
    problems = []
    def audit(state):
        for language in ("en", "ja"):
            if page.find("html").get_attribute("lang") != language:
                page.find("#language").click()
            found = axe_violations(page, npm)
            if found:
                problems.append("axe, %s, %s: %s" % (state, language, "; ".join(found)))
    audit("after load")

    # The keyboard alone: Tab reaches the language, the file, the program
    # and Convert; Enter converts, and Tab reaches the download.
    page.driver.get(url)
    page.find("input[type=file]").send_keys(inputs["example"])
    wait_for(lambda: page.find("#warnings").get_attribute("aria-busy") == "false", 30)
    page.driver.execute_script("document.activeElement.blur(); window.focus();")
    body = page.find("body")
    reached = []
    for _ in range(12):
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        reached.append(page.driver.execute_script(
            "var e = document.activeElement; return e.id || e.name || e.tagName;"))
        if reached[-1] == "convert":
            break
    for wanted in ("language", "file", "program", "convert"):
        if wanted not in reached:
            problems.append("Tab never reached %s: %r" % (wanted, reached))
    ActionChains(page.driver).send_keys(Keys.ENTER).perform()
    if not wait_for(page.download_link, 30):
        problems.append("Enter on Convert gave no download")
    else:
        for _ in range(12):
            ActionChains(page.driver).send_keys(Keys.TAB).perform()
            if page.driver.execute_script("return document.activeElement.id") == "download":
                break
        else:
            problems.append("Tab never reached the download")
    del body
    audit("after a conversion")

    page.driver.get(url)
    path = os.path.join(work, "gone.txt")
    with open(path, "wb") as f:
        f.write(b"ab^cd\tREST\r\n" * 1000)
    page.choose(path)
    with open(path, "ab") as f:
        f.write(b"more\r\n")
    later = time.time() + 5
    os.utime(path, (later, later))
    page.start(program)
    if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
        problems.append("no error to audit")
    audit("after an error")

    for form_factor, least in LIGHTHOUSE.items():
        scores = lighthouse_scores(url, npm, form_factor, work)
        print("     Lighthouse %s: %s" % (form_factor, ", ".join(
            "%s %d" % (name, round(100 * score)) for name, score in sorted(scores.items()))), flush=True)
        for name, score in least.items():
            if scores.get(name) is None or scores[name] < score:
                problems.append("Lighthouse %s %s: %s" % (form_factor, name, scores.get(name)))
    return "; ".join(problems) or None


def run_batch(page, inputs, input_kind, program, native_dir, downloads, work):
    """Several files at once: a line for each, and one .zip of those that
    converted, each entry the native output; a file changed once chosen
    fails alone."""
    paths = list(inputs["three"])
    changed = None
    if input_kind.endswith("one changed"):
        changed = paths[1] = os.path.join(work, "changed-in-batch.txt")
        with open(changed, "wb") as f:
            f.write(b"ab^cd\tREST\r\n" * 1000)
    if input_kind.endswith("cancelled in the second"):
        paths[1] = inputs["large"]
        page.choose(paths)
        page.start(program)
        rows = lambda: [li.text for li in page.driver.find_elements(By.CSS_SELECTOR, "#batch li")]
        if not wait_for(lambda: " records, " in rows()[0] and 0 < page.progress() < 2 / 3, 60, step=0.02):
            return "no second file to cancel: %r" % rows()
        page.find("#cancel").click()
        if not wait_for(lambda: page.find("#convert").is_enabled(), 30):
            return "still running after Cancel"
        got = rows()
        if " records, " not in got[0] or "Cancelled" not in got[1] or "not converted" not in got[2]:
            return "lines: %r" % got
        if page.find("#zip").get_attribute("href") or "converted before" not in page.message():
            return "a .zip, or message %r" % page.message()
        return None
    page.choose(paths)
    if changed:
        with open(changed, "ab") as f:
            f.write(b"more\r\n")
        later = time.time() + 5
        os.utime(changed, (later, later))
    page.start(program)
    zip_link = wait_for(lambda: page.find("#zip").get_attribute("href") and page.find("#zip"), 60)
    if not zip_link:
        return "no .zip; message: %r; files: %r" % (page.message(), page.find("#batch").text)
    rows = [li.text for li in page.driver.find_elements(By.CSS_SELECTOR, "#batch li")]
    if len(rows) != len(paths):
        return "%d lines for %d files: %r" % (len(rows), len(paths), rows)
    for path, row in zip(paths, rows):
        name = os.path.basename(path)
        if path == changed:
            if "Can't read infile '%s'." % name not in row:
                return "the changed file's line: %r" % row
        elif " records, " not in row:
            return "line: %r" % row
    zip_name = program + ".zip"
    if zip_link.get_attribute("download") != zip_name:
        return "zip named %r" % zip_link.get_attribute("download")
    zip_link.click()
    got_path = downloaded(downloads, zip_name)
    if not got_path:
        return "nothing downloaded"
    with zipfile.ZipFile(got_path) as archive:
        names = archive.namelist()
        want = [p for p in paths if p != changed]
        want_names = ["%s-%s%s" % (os.path.splitext(os.path.basename(p))[0], program,
                                   os.path.splitext(p)[1]) for p in want]
        if names != want_names:
            return "zip entries %r" % names
        for path, name in zip(want, names):
            problem = differs(archive.read(name), native_output(native_dir, program, path, work), name)
            if problem:
                return problem
    return None


if __name__ == "__main__":
    sys.exit(main())
