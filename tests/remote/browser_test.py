#!/usr/bin/env python3
"""The phone remote in a real browser: Chromium headless, driven by
Selenium through chromium-driver, against the native program.

Runs itself again inside a network and PID namespace of its own (root or
user namespaces needed): the namespace's loopback carries a test address
of the local network (10.77.0.1), which the program picks as the
handheld's Wi-Fi address; `killall` and `curl` are recording stand-ins,
so nothing leaves the namespace. The test opens the page at phone size,
pairs with the code the program shows (its log line), sends a link to
play and one to queue, sees the page follow the queue, and saves a
screenshot.

Usage: browser_test.py PROGRAM [SCREENSHOT]
Exit 77 (skipped) when the browser, its driver or namespaces are missing.
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading

SKIP = 77
ADDRESS = "10.77.0.1"


def in_namespace():
    return os.environ.get("MIRABEL_BROWSER_NS") == "1"


def reexec_in_namespace():
    if not shutil.which("unshare") or not shutil.which("ip"):
        return SKIP
    env = dict(os.environ, MIRABEL_BROWSER_NS="1")
    argv = ["unshare", "--net", "--pid", "--fork", "--mount-proc", "--map-root-user",
            sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    if os.geteuid() == 0:
        argv.remove("--map-root-user")
    probe = subprocess.run(["unshare", "--net", "--map-root-user", "true"] if os.geteuid() else
                           ["unshare", "--net", "true"], capture_output=True)
    if probe.returncode != 0:
        print("browser test: no network namespace here", file=sys.stderr)
        return SKIP
    return subprocess.run(argv, env=env).returncode


class Program:
    """The program with keys typed on its standard input and its log read
    line by line."""

    def __init__(self, binary, folder, stand_ins):
        env = dict(os.environ, TRIMUI_SIMULATOR="1", PATH=stand_ins + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.child = subprocess.Popen([binary], cwd=folder, env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.child.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, pattern, timeout=60):
        """The first line from now on that matches (a regular expression)."""
        found = re.compile(pattern)
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise AssertionError("the program ended before: " + pattern + "\n" + "\n".join(self.log[-30:]))
            self.log.append(line)
            match = found.search(line)
            if match:
                return match

    def keys(self, text):
        self.child.stdin.write(text.encode())
        self.child.stdin.flush()

    def end(self):
        try:
            self.child.stdin.close()
            self.child.wait(timeout=30)
        except Exception:
            self.child.kill()


def stand_ins(folder):
    for name, code in (("curl", 7), ("killall", 0)):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >> "$(dirname "$0")/{name}.log"\nexit {code}\n')
        os.chmod(path, 0o755)


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=390,844", "--hide-scrollbars"):
        options.add_argument(flag)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 2.0},
        "userAgent": "Mozilla/5.0 (Linux; Android 14) Mobile"})
    options.binary_location = shutil.which("chromium")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def run(binary, screenshot):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as seen
    from selenium.webdriver.support.ui import WebDriverWait

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", ADDRESS + "/24", "dev", "lo"], check=True)
    work = tempfile.mkdtemp(prefix="mirabel-browser-")
    tools = os.path.join(work, "bin")
    os.makedirs(tools)
    stand_ins(tools)
    app = os.path.join(work, "app")
    os.makedirs(app)
    with open(os.path.join(app, "settings.json"), "w") as f:
        f.write('{\n  "region": "VI",\n  "phone_remote": true\n}')
    program = Program(os.path.abspath(binary), app, tools)
    driver = None
    try:
        address = program.wait_for(r"\[Remote\] Listening on (http://[0-9.]+:\d+/)").group(1)
        assert address.startswith("http://" + ADDRESS + ":"), address
        # Settings (Select), down from the region's row to the Phone remote
        # row: a code, new as the row is lit.
        program.keys("t" + "s" * 13)
        code = program.wait_for(r"\[Remote\] Pairing code shown: (\d{6})").group(1)

        driver = browser()
        wait = WebDriverWait(driver, 30)
        driver.get(address)
        wait.until(seen.visibility_of_element_located((By.ID, "code"))).send_keys(code)
        driver.find_element(By.ID, "pair-go").click()
        wait.until(seen.visibility_of_element_located((By.ID, "now")))
        program.wait_for(r"\[Remote\] Phone paired")

        link = driver.find_element(By.ID, "link")
        link.send_keys("https://youtu.be/dQw4w9WgXcQ?t=42")
        driver.find_element(By.ID, "link-queue").click()
        program.wait_for(r"\[Remote\] Queue: dQw4w9WgXcQ")
        wait.until(seen.text_to_be_present_in_element((By.ID, "queue"), "dQw4w9WgXcQ"))
        link.clear()
        link.send_keys("not a link")
        driver.find_element(By.ID, "link-play").click()
        wait.until(seen.text_to_be_present_in_element((By.ID, "msg"), "Not a YouTube link"))
        link.clear()
        link.send_keys("https://www.youtube.com/shorts/aqz-KE-bpKQ")
        driver.find_element(By.ID, "link-play").click()
        program.wait_for(r"\[Remote\] Play now: aqz-KE-bpKQ")
        driver.save_screenshot(screenshot)
        print("browser test: paired, queued, refused a link, asked a play; screenshot in " + screenshot)
        return 0
    finally:
        if driver:
            driver.quit()
        program.end()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("browser test: chromium or chromedriver is missing (scripts/setup.sh brings them)", file=sys.stderr)
        return SKIP
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("browser test: python3-selenium is missing", file=sys.stderr)
        return SKIP
    if not in_namespace():
        return reexec_in_namespace()
    screenshot = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "mirabel-remote.png")
    return run(sys.argv[1], screenshot)


if __name__ == "__main__":
    sys.exit(main())
