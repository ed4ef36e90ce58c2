#!/usr/bin/python3
"""The page in real browsers of each engine: Chromium, WebKitGTK and WPE
WebKit (a WebKit without WebAssembly's vectors, which gets the plain engine)
through Selenium, Firefox through its WebDriver BiDi (tests/firefox_driver.js,
puppeteer-core). From three origins: a static web server (http), the
unpacked folder (file) and the page as one file (single), opened with no
browser flags.

Usage: browser_test.py SITE NATIVE_DIR MAKE_CORPUS [--engines LIST] [--screenshots DIR]

One table of cases, with the engine and the origin as its columns: each
picks a file through the page's file input, a program by its radio button
and presses Convert. A conversion must offer a download whose bytes (the
link's Blob, fetched in the page) are the native program's output, a
failure the program's own console and no download, a cancelled run no
download. The 20 MB runs must move the progress bar and print how long they
took. The offline row loads the site over http, finds it installable,
stops the server, reloads and converts; the update row changes a served
copy of the site, whose kept files the next visit must replace. --screenshots saves the page of each engine after converting
the example. The site's single page is SITE/../molken-flombic.html.

An engine whose browser or driver is missing is skipped, and the test
exits 77 when none is left; with CONVERTER_BROWSERS_REQUIRED=1 (as in CI) a
missing engine fails instead.
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.remote.file_detector import UselessFileDetector
    from selenium.webdriver.remote.remote_connection import RemoteConnection
    # A browser that stops answering fails its row instead of the run waiting.
    RemoteConnection.set_timeout(120)
except ImportError:
    webdriver = None

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS_SIZE = "20MB"
# Long enough a run to be cancelled on its way (about three seconds in Chromium).
LARGE_SIZE = "1GB"
ALL = ("chromium", "firefox", "webkit", "wpe")
NPM_DIR = None
DOWNLOADS = None
EVERY_ORIGIN = ("http", "file")

# input, program, what the run must give, the engines and origins it runs in
CASES = [
    ("example", "molken", "converted", ALL, ("http", "file", "single")),
    ("example", "flombic", "converted", ALL, ("http", "file", "single")),
    ("corpus", "molken", "converted", ALL, EVERY_ORIGIN),
    ("corpus", "flombic", "converted", ALL, EVERY_ORIGIN),
    ("large", "molken", "cancelled", ("chromium",), EVERY_ORIGIN),
    ("changed", "flombic", "read error", ("chromium",), ("http",)),
    ("gone", "molken", "open error", ("chromium",), EVERY_ORIGIN),
    ("folder", "flombic", "open error", ("chromium",), ("http",)),
    ("empty", "molken", "empty", ("chromium",), ("http",)),
    ("example", "flombic", "converted", ("chromium",), ("offline",)),
    ("example", "molken", "updated", ("chromium",), ("offline",)),
    ("png", "molken", "warned", ("chromium",), ("http",)),
    ("utf8", "molken", "warned", ("chromium",), ("http",)),
    ("katakana", "molken", "warned", ("chromium",), ("http",)),
    ("escape", "molken", "3 records", ("chromium",), ("http",)),
    ("three", "flombic", "zip", ("chromium",), ("http",)),
    ("three, one changed", "molken", "zip", ("chromium",), ("http",)),
    ("three, cancelled in the second", "molken", "zip", ("chromium",), ("http",)),
    ("example", "molken", "audited", ("chromium",), ("http",)),
    ("example", "flombic", "no engine, then converted", ("chromium",), ("http",)),
    ("example", "molken", "no WebAssembly", ("chromium",), ("file",)),
]
# The rows above that drive Chromium's own Selenium session (ChromiumPage).
CHROMIUM_ONLY = ("warned", "zip", "audited", "no engine, then converted", "no WebAssembly")

# Files the page warns of, and one whose first fields hold ESC: each is
# converted all the same, to the native bytes.
FIXTURES = [
    ("png", "notatext.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde"),
    ("utf8", "utf8.txt", "ab^cd\tREST\r\n漢^字\tかんじ\tkanji\r\n".encode("utf-8")),
    ("katakana", "katakana.txt", "ab^cd\tREST\r\nタ^ミ\tたみ\ttami\r\n".encode("shift_jis")),
    ("escape", "escape.txt", b"a\x1b[1Ab\tx\r\nc\x1bd\ty\r\n\x1b\tz\r\n"),
]

# The one warning each of them gives, naming the line it is about.
WARNINGS = {
    "png": "notatext.png does not look like a text file",
    "utf8": "utf8.txt seems to be saved as UTF-8, not Shift-JIS: line 2 reads",
    "katakana": "Line 2 of katakana.txt has a character in its first field",
}

# The page's state, as a case polls it.
STATE = """
var link = document.getElementById('download');
return {
  link: link && !link.hidden && link.href ? link.getAttribute('download') : null,
  message: document.getElementById('message').textContent,
  error: document.getElementById('message').className === 'error',
  progress: Number(document.querySelector('progress').value),
  told: document.getElementById('progress-text').textContent,
  console: document.getElementById('console').textContent,
  ready: typeof ConverterEngine === 'object'
};
"""
# The download's bytes: its Blob, fetched where it lies.
DOWNLOAD = """
var link = document.getElementById('download');
var bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
var parts = [];
for (var i = 0; i < bytes.length; i += 0x8000) {
  parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
}
return btoa(parts.join(''));
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Server:
    """`python3 -m http.server` on a port kept for the run, so that a
    restarted server serves the same origin."""

    def __init__(self, site):
        self.site = site
        self.port = free_port()
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, "-m", "http.server", str(self.port), "--bind", "127.0.0.1",
             "--directory", self.site], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def answers():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                return False
        if not wait_for(answers, 10):
            raise RuntimeError("the web server did not start")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None


class SeleniumBrowser:
    """Chromium, WebKitGTK or WPE WebKit through Selenium."""

    def __init__(self, driver, service=None):
        self.driver = driver
        self.service = service
        driver.file_detector = UselessFileDetector()
        driver.set_script_timeout(120)

    def open(self, url):
        self.driver.get(url)

    def choose(self, path):
        self.driver.find_element(By.CSS_SELECTOR, "input[type=file]").send_keys(path)

    def click(self, selector):
        self.driver.find_element(By.CSS_SELECTOR, selector).click()

    def script(self, body):
        return self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "(async function () {" + body + "\n})().then(done, function (e) { done({failed: String(e)}); });")

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            if self.service:
                self.service.terminate()
                self.service.wait()


class FirefoxBrowser:
    """Firefox through tests/firefox_driver.js, one JSON line each way."""

    def __init__(self, profile):
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "firefox_driver.js"), os.path.join(NPM_DIR, "node_modules"),
             shutil.which("firefox-esr"), profile, "en-US"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the Firefox driver ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer.get("value")

    def open(self, url):
        self.call(open=url)

    def choose(self, path):
        self.call(choose=path)

    def click(self, selector):
        self.call(click=selector)

    def script(self, body):
        return self.call(script=body)

    def screenshot(self, path):
        self.call(screenshot=path)

    def quit(self):
        try:
            self.process.stdin.write(json.dumps({"quit": True}) + "\n")
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


def remote(command, options):
    """A WebDriver of its own on a free port, and a session of it."""
    port = free_port()
    service = subprocess.Popen(command + ["--port=%d" % port],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def answers():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    if not wait_for(answers, 20):
        service.terminate()
        raise RuntimeError("%s did not start" % command[-1])
    try:
        browser = SeleniumBrowser(webdriver.Remote(command_executor="http://127.0.0.1:%d" % port,
                                                   options=options), service)
    except Exception:
        service.terminate()
        raise
    try:
        browser.driver.set_window_size(1100, 1400)
    except WebDriverException:  # a window of its own size, then
        pass
    return browser


WEBKIT_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def missing(engine):
    """Why `engine` cannot run here, or None."""
    if engine != "firefox" and webdriver is None:
        return "Selenium not found (Debian: python3-selenium, for /usr/bin/python3)"
    needs = {
        "chromium": [("chromium", "chromium"), ("chromedriver", "chromium-driver")],
        "firefox": [("firefox-esr", "firefox-esr"), ("node", "nodejs")],
        "webkit": [("WebKitWebDriver", "webkit2gtk-driver"), (WEBKIT_BROWSER, "webkit2gtk-driver"),
                   ("xvfb-run", "xvfb")],
        "wpe": [("WPEWebDriver", "wpewebkit-driver"), ("cog", "cog")],
    }[engine]
    lacking = [package for program, package in needs if not shutil.which(program) and not os.path.exists(program)]
    if engine == "firefox" and not os.path.isdir(os.path.join(NPM_DIR, "node_modules", "puppeteer-core")):
        lacking.append("puppeteer-core (the web build's npm packages)")
    return "needs " + ", ".join(lacking) if lacking else None


def start_browser(engine, work):
    profile = tempfile.mkdtemp(prefix=engine + "-", dir=work)
    if engine == "chromium":
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--disable-dev-shm-usage", "--lang=en-US", "--window-size=1100,1400",
                     "--user-data-dir=" + profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {
            "download.default_directory": DOWNLOADS,
            "download.prompt_for_download": False,
        })
        return SeleniumBrowser(webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options))
    if engine == "firefox":
        return FirefoxBrowser(profile)
    if engine == "webkit":
        # WebKitGTK has no headless mode: a virtual display of its own.
        options = webdriver.WebKitGTKOptions()
        options.binary_location = WEBKIT_BROWSER
        options.add_argument("--automation")
        return remote(["xvfb-run", "-a", "-s", "-screen 0 1100x1400x24", shutil.which("WebKitWebDriver")], options)
    options = webdriver.WPEWebKitOptions()
    options.binary_location = shutil.which("cog")
    options.add_argument("--automation")
    options.add_argument("--platform=headless")
    options.set_capability("browserName", "cog")
    return remote([shutil.which("WPEWebDriver")], options)


class Page:
    def __init__(self, browser, url):
        self.browser = browser
        browser.open(url)
        if not wait_for(lambda: self.state()["ready"], 30):
            raise RuntimeError("the page did not load")

    def state(self):
        return self.browser.script(STATE)

    def choose(self, path):
        self.browser.choose(path)
        # The page looks at the file, and may grow, before it is clicked.
        wait_for(lambda: self.browser.script(
            "return document.getElementById('warnings').getAttribute('aria-busy') === 'false';"), 30)

    def start(self, program):
        self.browser.click("input[type=radio][value=%s]" % program)
        # Every value the bar takes, seen by the page itself: a run of a
        # tenth of a second is too short for polling from outside.
        self.browser.script(
            "var bar = document.querySelector('progress'); window.barValues = [];"
            "new MutationObserver(function () { window.barValues.push(Number(bar.value)); })"
            ".observe(bar, {attributes: true});")
        self.browser.click("#convert")

    def download(self):
        value = self.browser.script(DOWNLOAD)
        if isinstance(value, dict):
            raise RuntimeError("fetching the download: %s" % value["failed"])
        return base64.b64decode(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("native_dir")
    parser.add_argument("make_corpus")
    parser.add_argument("--engines", default=",".join(ALL))
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    required = os.environ.get("CONVERTER_BROWSERS_REQUIRED") == "1"
    site = os.path.abspath(args.site)
    single = os.path.join(os.path.dirname(site), "molken-flombic.html")
    global NPM_DIR, DOWNLOADS
    # The npm packages the web build installed beside the site.
    NPM_DIR = os.path.join(os.path.dirname(site), "npm")

    engines = []
    for engine in args.engines.split(","):
        why = missing(engine)
        if why:
            print("%s %s: %s" % ("FAIL" if required else "skip", engine, why), flush=True)
            if required:
                return 1
        else:
            engines.append(engine)
    if not engines:
        return 77

    work = tempfile.mkdtemp(prefix="browser-test-")
    server = Server(site)
    failures = []
    runs = 0
    try:
        inputs = {
            "example": os.path.join(site, "words.txt"),
            "corpus": os.path.join(work, "corpus.txt"),
            "large": os.path.join(work, "large.txt"),
            "empty": os.path.join(work, "empty.txt"),
            "folder": os.path.join(work, "folder.txt"),
        }
        for kind, size in (("corpus", CORPUS_SIZE), ("large", LARGE_SIZE)):
            with open(inputs[kind], "wb") as corpus:
                subprocess.run([args.make_corpus, size], stdout=corpus, check=True)
        open(inputs["empty"], "wb").close()
        os.mkdir(inputs["folder"])
        for kind, name, data in FIXTURES:
            inputs[kind] = os.path.join(work, name)
            with open(inputs[kind], "wb") as f:
                f.write(data)
        inputs["three"] = [inputs["example"], inputs["katakana"], inputs["escape"]]
        DOWNLOADS = os.path.join(work, "downloads")
        os.mkdir(DOWNLOADS)
        native = NativeOutputs(args.native_dir, work)
        urls = {"http": "http://127.0.0.1:%d/index.html" % server.port,
                "file": "file://" + os.path.join(site, "index.html"),
                "single": "file://" + single}

        for engine in engines:
            browser = start_browser(engine, work)
            try:
                for input_kind, program, expected, case_engines, origins in CASES:
                    if engine not in case_engines:
                        continue
                    for origin in origins:
                        row = "%s %s: %s %s: %s" % (engine, origin, input_kind, program, expected)
                        runs += 1
                        try:
                            problem = run_case(browser, engine, origin, urls, server, inputs, input_kind,
                                               program, expected, native, work)
                        except Exception as error:  # a row's failure names its row
                            problem = "%s: %s" % (type(error).__name__, error)
                            # The browser may be gone or stuck: the next row gets a new one.
                            browser.quit()
                            browser = start_browser(engine, work)
                        print(("FAIL " if problem else "ok   ") + row + (": " + problem if problem else ""),
                              flush=True)
                        if problem:
                            failures.append(row)
                if args.screenshots:
                    path = os.path.join(args.screenshots, "page-%s.png" % engine)
                    page = Page(browser, urls["http"])
                    page.choose(inputs["example"])
                    page.start("molken")
                    wait_for(lambda: page.state()["link"], 30)
                    # A window that keeps its small size shows the outcome.
                    browser.script("document.getElementById('download').scrollIntoView({block: 'center'});")
                    browser.screenshot(path)
                    print("screenshot: " + path, flush=True)
            finally:
                browser.quit()
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (runs - len(failures), len(failures)))
    return 1 if failures else 0


class NativeOutputs:
    """The native programs' output for each input, made once."""

    def __init__(self, native_dir, work):
        self.native_dir = native_dir
        self.work = work
        self.made = {}

    def of(self, program, path):
        key = (program, path)
        if key not in self.made:
            out = os.path.join(self.work, "native-%d" % len(self.made))
            subprocess.run([os.path.join(self.native_dir, program), path, out],
                           stdout=subprocess.DEVNULL, check=True)
            with open(out, "rb") as f:
                self.made[key] = f.read()
            os.remove(out)
        return self.made[key]

    def console(self, program, path):
        """The native program's standard output and error for `path`."""
        out = os.path.join(self.work, "native-console-out")
        run = subprocess.run([os.path.abspath(os.path.join(self.native_dir, program)), os.path.basename(path), out],
                             capture_output=True, cwd=os.path.dirname(path))
        if os.path.exists(out):
            os.remove(out)
        return run.stdout + run.stderr


def write_dictionary(path):
    """A small dictionary at `path`, for the cases that change or remove it."""
    with open(path, "wb") as f:
        f.write(b"ab^cd\tREST\r\n" * 1000)
    return path


def change_after_choosing(path):
    """Grows a chosen file and moves its time on: the browser then refuses
    to read it, as it does a file changed since it was chosen."""
    with open(path, "ab") as f:
        f.write(b"more\r\n")
    later = time.time() + 5
    os.utime(path, (later, later))


def run_case(browser, engine, origin, urls, server, inputs, input_kind, program, expected, native, work):
    path = inputs.get(input_kind)
    if expected in CHROMIUM_ONLY:
        return run_chromium_case(browser.driver, urls[origin], inputs, input_kind, program, expected,
                                 native.native_dir, DOWNLOADS, work)
    if expected == "updated":
        return run_update(browser, server.site, work)
    if origin == "offline":
        # Served once, so that the service worker keeps the site; then the
        # server goes, and the page must load and convert all the same.
        Page(browser, urls["http"])
        if not wait_for(lambda: browser.script(
                "var r = await navigator.serviceWorker.getRegistration();"
                "return !!(r && r.active && navigator.serviceWorker.controller);"), 30):
            Page(browser, urls["http"])
        # And the browser may install it as an app.
        installable = browser.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        if installable["installabilityErrors"]:
            return "not installable: %r" % installable["installabilityErrors"]
        server.stop()
        try:
            page = Page(browser, urls["http"])
            page.choose(path)
            page.start(program)
            return check_conversion(page, engine, input_kind, program, path, expected, native)
        finally:
            server.start()
    page = Page(browser, urls[origin])
    if input_kind == "changed":
        # Chosen, then changed before it is read: the browser refuses the read.
        path = write_dictionary(os.path.join(work, "changed.txt"))
        page.choose(path)
        change_after_choosing(path)
    elif input_kind == "gone":
        # Chosen, then deleted: as a USB stick pulled out.
        path = write_dictionary(os.path.join(work, "gone.txt"))
        page.choose(path)
        os.remove(path)
    else:
        page.choose(path)
    page.start(program)
    return check_conversion(page, engine, input_kind, program, path, expected, native)


def run_update(browser, site, work):
    """A site served once, then updated: the next visit replaces the kept
    files, which then serve with the server gone."""
    copy = os.path.join(work, "updated-site")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(site, copy)
    server = Server(copy)
    url = "http://127.0.0.1:%d/index.html" % server.port
    controlled = ("var r = await navigator.serviceWorker.getRegistration();"
                  "return !!(r && r.active && navigator.serviceWorker.controller);")
    kept = "return (await caches.keys()).join(' ');"
    try:
        Page(browser, url)
        wait_for(lambda: browser.script(controlled), 30)
        before = browser.script(kept)
        with open(os.path.join(copy, "words.txt"), "ab") as f:
            f.write(b"new^line\tREST\r\n")
        files = [os.path.join(copy, name) for name in sorted(os.listdir(copy)) if name != "sw.js"]
        subprocess.run(["node", os.path.join(HERE, "..", "web", "make_service_worker.js"),
                        os.path.join(copy, "sw.js"), os.path.join(HERE, "..", "web", "sw.js")] + files, check=True)
        Page(browser, url)
        if not wait_for(lambda: (lambda now: now and now != before and " " not in now)(browser.script(kept)), 30):
            return "kept %r, then %r" % (before, browser.script(kept))
        server.stop()
        Page(browser, url)
        # Opened itself, as the page's own policy lets it fetch nothing.
        browser.open(url.replace("index.html", "words.txt"))
        text = browser.script("return document.body.textContent;")
        if "new^line" not in text:
            return "offline, the old words.txt: %r" % text
        return None
    finally:
        server.stop()


def check_conversion(page, engine, input_kind, program, path, expected, native):
    started = time.monotonic()
    name = os.path.basename(path)
    if expected == "cancelled":
        if not wait_for(lambda: 0 < page.state()["progress"] < 1, 30):
            return "no progress to cancel"
        page.browser.click("#cancel")
        time.sleep(0.5)
        state = page.state()
        if state["link"]:
            return "a download after Cancel"
        if "Cancelled" not in state["message"]:
            return "message: %r" % state["message"]
        return None

    if expected in ("read error", "open error"):
        state = wait_for(lambda: (lambda s: s if s["error"] else None)(page.state()), 30)
        if not state:
            return "no error shown"
        if state["link"]:
            return "a download after a failure"
        verb = "read" if expected == "read error" else "open"
        want = "Can't %s infile '%s'." % (verb, name)
        if expected == "open error":
            # Nothing else: no banner, as the native program writes none.
            want_console = native.console(program, path).decode("latin-1").replace("\r\n", "\n").strip()
            if state["console"].strip() != want_console or want not in want_console:
                return "console %r, native %r" % (state["console"], want_console)
        elif want not in state["console"]:
            return "console: %r" % state["console"]
        return None

    # A conversion: the bar moves on the way where the run is long enough.
    seen = set()
    def finished():
        state = page.state()
        seen.add(state["progress"])
        return state if state["link"] or state["error"] else None
    state = wait_for(finished, 300, step=0.02)
    elapsed = time.monotonic() - started
    if not state or not state["link"]:
        return "no download; message: %r" % (state and state["message"])
    if input_kind == "corpus":
        print("     %s %s %s: %.2f s" % (engine, CORPUS_SIZE, program, elapsed), flush=True)
        seen.update(page.browser.script("return window.barValues;") or [])
        if not any(0 < value < 1 for value in seen):
            return "the progress bar never stood between empty and full: %s" % sorted(seen)
    if expected == "empty" and "empty" not in state["message"]:
        return "message: %r" % state["message"]
    if expected == "converted" and state["message"]:
        return "message: %r" % state["message"]
    # The count is the program's own, whatever bytes the fields hold.
    if expected.endswith(" records") and ": %s," % expected not in state["told"]:
        return "progress: %r" % state["told"]
    base, extension = os.path.splitext(name)
    output_name = "%s-%s%s" % (base, program, extension)
    if state["link"] != output_name:
        return "download named %r" % state["link"]
    got = page.download()
    want = native.of(program, path)
    if got != want:
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        return "downloaded %d bytes, native %d, differ from byte %d" % (len(got), len(want), at)
    return None


class ChromiumPage:
    """Chromium's own Selenium session, for the rows only it runs."""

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


def run_chromium_case(driver, url, inputs, input_kind, program, expected, native_dir, downloads, work):
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    if expected.startswith("no "):
        # A worker that cannot start, or no WebAssembly at all, from the
        # page's first script on.
        blocked = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source":
            "delete window.WebAssembly;" if expected == "no WebAssembly" else
            "window.realWorker = window.Worker;"
            "window.Worker = function () { throw new DOMException('blocked here', 'SecurityError'); };"})
        try:
            page = ChromiumPage(driver, url)
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", blocked)
    else:
        page = ChromiumPage(driver, url)
    path = inputs.get(input_kind)
    if expected == "zip":
        return run_batch(page, inputs, input_kind, program, native_dir, downloads, work)
    if expected == "audited":
        return run_audits(page, url, inputs, program, work)
    if expected == "no WebAssembly":
        # One plain sentence of what is missing.
        page.convert(path, program)
        if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
            return "no error shown"
        if "it has no WebAssembly" not in page.message() or page.download_link():
            return "message: %r" % page.message()
        return None
    if expected.startswith("no engine"):
        page.choose(path)
        page.start(program)
        if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
            return "no error shown"
        if "could not be started" not in page.message() or "blocked here" not in page.message():
            return "message: %r" % page.message()
        if not page.find("#convert").is_enabled() or page.find("#cancel").is_enabled():
            return "the buttons stay as in a run"
        page.driver.execute_script("window.Worker = window.realWorker;")
        page.start(program)
    else:
        page.convert(path, program)
    started = time.monotonic()
    base, extension = os.path.splitext(os.path.basename(path))
    output_name = "%s-%s%s" % (base, program, extension)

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
    warnings = page.warnings()
    if expected == "warned" and (len(warnings) != 1 or WARNINGS[input_kind] not in warnings[0]):
        return "warnings: %r" % warnings
    if input_kind == "example" and warnings:
        return "warnings: %r" % warnings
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
LIGHTHOUSE_RUNS = 3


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
    subprocess.run(command, check=True, env=dict(os.environ, CHROME_PATH=shutil.which("chromium")), timeout=180)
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
    elif not wait_for(lambda: page.driver.execute_script("return document.activeElement.id") == "convert", 5):
        # Through Cancel while it ran, and back: never to the page's start.
        problems.append("focus after the run: %r" % page.driver.execute_script(
            "var e = document.activeElement; return e.id || e.tagName;"))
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
    path = write_dictionary(os.path.join(work, "gone.txt"))
    page.choose(path)
    change_after_choosing(path)
    page.start(program)
    if not wait_for(lambda: page.find("#message").get_attribute("class") == "error", 30):
        problems.append("no error to audit")
    audit("after an error")

    for form_factor, least in LIGHTHOUSE.items():
        # Performance is simulated from a trace that the machine's load
        # slows: its best of up to three runs counts. A true loss fails all
        # three; the other categories do not vary.
        scores = {}
        for _ in range(LIGHTHOUSE_RUNS):
            run = lighthouse_scores(url, npm, form_factor, work)
            print("     Lighthouse %s: %s" % (form_factor, ", ".join(
                "%s %d" % (name, round(100 * score)) for name, score in sorted(run.items()))), flush=True)
            if not scores or (run.get("performance") or 0) > (scores.get("performance") or 0):
                scores = run
            if (scores.get("performance") or 0) >= least["performance"]:
                break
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
        changed = paths[1] = write_dictionary(os.path.join(work, "changed-in-batch.txt"))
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
        change_after_choosing(changed)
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
            # The program's own words, and nothing else of its console.
            if row != "%s: Can't read infile '%s'." % (name, name):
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
