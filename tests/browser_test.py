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
took. The offline row loads the site over http, stops the server, reloads
and converts. --screenshots saves the page of each engine after converting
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

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.remote.file_detector import UselessFileDetector
except ImportError:
    webdriver = None

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS_SIZE = "20MB"
# Long enough a run to be cancelled on its way.
LARGE_SIZE = "100MB"
ALL = ("chromium", "firefox", "webkit", "wpe")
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
]

# The page's state, as a case polls it.
STATE = """
var link = document.querySelector('a[download]');
return {
  link: link && !link.hidden && link.href ? link.getAttribute('download') : null,
  message: document.getElementById('message').textContent,
  error: document.getElementById('message').className === 'error',
  progress: Number(document.querySelector('progress').value),
  console: document.getElementById('console').textContent,
  ready: typeof ConverterEngine === 'object'
};
"""
# The download's bytes: its Blob, fetched where it lies.
DOWNLOAD = """
var link = document.querySelector('a[download]');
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
            ["node", os.path.join(HERE, "firefox_driver.js"), shutil.which("firefox-esr"), profile, "en-US"],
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
        return SeleniumBrowser(webdriver.Remote(command_executor="http://127.0.0.1:%d" % port,
                                                options=options), service)
    except Exception:
        service.terminate()
        raise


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
    if engine == "firefox" and not os.path.isdir(os.path.join(HERE, "..", "web", "node_modules", "puppeteer-core")):
        lacking.append("puppeteer-core (npm ci in web/)")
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

    def start(self, program):
        self.browser.click("input[type=radio][value=%s]" % program)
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
                        print(("FAIL " if problem else "ok   ") + row + (": " + problem if problem else ""),
                              flush=True)
                        if problem:
                            failures.append(row)
                if args.screenshots:
                    path = os.path.join(args.screenshots, "page-%s.png" % engine)
                    page = Page(browser, urls["http"])
                    browser.choose(inputs["example"])
                    page.start("molken")
                    wait_for(lambda: page.state()["link"], 30)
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


def run_case(browser, engine, origin, urls, server, inputs, input_kind, program, expected, native, work):
    path = inputs.get(input_kind)
    if origin == "offline":
        # Served once, so that the service worker keeps the site; then the
        # server goes, and the page must load and convert all the same.
        Page(browser, urls["http"])
        if not wait_for(lambda: browser.script(
                "var r = await navigator.serviceWorker.getRegistration();"
                "return !!(r && r.active && navigator.serviceWorker.controller);"), 30):
            Page(browser, urls["http"])
        server.stop()
        try:
            page = Page(browser, urls["http"])
            browser.choose(path)
            page.start(program)
            return check_conversion(page, engine, input_kind, program, path, expected, native)
        finally:
            server.start()
    page = Page(browser, urls[origin])
    if input_kind == "changed":
        # Chosen, then changed before it is read: the browser refuses the read.
        path = os.path.join(work, "changed.txt")
        with open(path, "wb") as f:
            f.write(b"ab^cd\tREST\r\n" * 1000)
        browser.choose(path)
        with open(path, "ab") as f:
            f.write(b"more\r\n")
        later = time.time() + 5
        os.utime(path, (later, later))
    elif input_kind == "gone":
        # Chosen, then deleted: as a USB stick pulled out.
        path = os.path.join(work, "gone.txt")
        with open(path, "wb") as f:
            f.write(b"ab^cd\tREST\r\n" * 1000)
        browser.choose(path)
        os.remove(path)
    else:
        browser.choose(path)
    page.start(program)
    return check_conversion(page, engine, input_kind, program, path, expected, native)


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
        if not any(0 < value < 1 for value in seen):
            return "the progress bar never stood between empty and full: %s" % sorted(seen)
    if expected == "empty" and "empty" not in state["message"]:
        return "message: %r" % state["message"]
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


if __name__ == "__main__":
    sys.exit(main())
