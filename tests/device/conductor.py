#!/usr/bin/env python3
"""Runs inside the emulated handheld once it has booted: a gamepad made with
uinput presses the scenario's buttons, the program runs from its package
folder as the launcher starts it, and every step is reported on the console
in lines the host reads:

  STEP NAME ok | STEP NAME FAIL why     one per step of the scenario
  SHOT NAME                             the host takes a screen dump now
  FIGURE NAME VALUE                     a measured figure
  LOG ...                               the program's output, at the end

usage: conductor.py APP_FOLDER REVISION (144 | 143)"""
import fcntl, glob, http.client, json, os, socket, struct, subprocess, sys, threading, time, wave

APP, REVISION = sys.argv[1], sys.argv[2]

# Event codes of the handheld's gamepad (linux/input-event-codes.h).
EV_SYN, EV_KEY = 0, 1
KEYS = {"A": 0x131, "B": 0x130, "X": 0x134, "Y": 0x133, "MENU": 0x13C, "SELECT": 0x13A, "START": 0x13B,
        "L1": 0x136, "R1": 0x137,
        "UP": 103, "DOWN": 108, "LEFT": 105, "RIGHT": 106, "VOLUMEUP": 115, "VOLUMEDOWN": 114}
UI_SET_EVBIT, UI_SET_KEYBIT, UI_DEV_SETUP, UI_DEV_CREATE = 0x40045564, 0x40045565, 0x405C5503, 0x5501
FBIOGET_VSCREENINFO = 0x4600

failures = []


def say(line):
    print(line, flush=True)


def step(name, ok, why=""):
    say(f"STEP {name} " + ("ok" if ok else "FAIL " + why))
    if not ok:
        failures.append(name)


class Pad:
    def __init__(self):
        self.fd = os.open("/dev/uinput", os.O_WRONLY | os.O_NONBLOCK)
        fcntl.ioctl(self.fd, UI_SET_EVBIT, EV_KEY)
        for code in KEYS.values():
            fcntl.ioctl(self.fd, UI_SET_KEYBIT, code)
        setup = struct.pack("HHHH80sI", 3, 0x1234, 0x5678, 1, b"Handheld Gamepad", 0)
        fcntl.ioctl(self.fd, UI_DEV_SETUP, setup)
        fcntl.ioctl(self.fd, UI_DEV_CREATE)
        time.sleep(1)  # the program finds new devices when it starts

    def emit(self, type_, code, value):
        os.write(self.fd, struct.pack("llHHi", 0, 0, type_, code, value))

    def press(self, name):
        say(f"PRESS {name}")
        for value in (1, 0):
            self.emit(EV_KEY, KEYS[name], value)
            self.emit(EV_SYN, 0, 0)
            time.sleep(0.08)


class Screen:
    """Reads pixels of what the panel shows, through the pan offset."""

    def __init__(self):
        self.fd = os.open("/dev/fb0", os.O_RDONLY)

    def info(self):
        return struct.unpack_from("7I", fcntl.ioctl(self.fd, FBIOGET_VSCREENINFO, bytes(160)))

    def size(self):
        return self.info()[:2]

    def pixel(self, x, y):
        xres, yres, xvirt, yvirt, xoff, yoff, bpp = self.info()
        b, g, r, _ = os.pread(self.fd, 4, ((yoff + y) * xvirt + xoff + x) * 4)
        return r, g, b


def near(rgb, want, tolerance=60):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


def wait_for(predicate, timeout, every=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(every)
    return False


def shot(name):
    say(f"SHOT {name}")
    time.sleep(1.0)  # the host takes it within a few tenths of a second


def service_asked(part, since):
    """Whether the fake service was asked for a path holding `part` after
    `since` (seconds since the epoch)."""
    try:
        for line in open("/tmp/service.log", errors="replace"):
            try:
                request = json.loads(line)
            except ValueError:
                continue  # a line still being written
            if part in request.get("path", "") and request.get("time", 0) > since:
                return True
    except OSError:
        pass
    return False


def processes_named(*names):
    """(name, pid) of each running process whose name is one of `names`."""
    found = []
    for pid in [p for p in os.listdir("/proc") if p.isdigit()]:
        try:
            comm = open(f"/proc/{pid}/comm").read().strip()
        except OSError:
            continue  # a process that has just ended
        if comm in names:
            found.append((comm, pid))
    return found


def media_processes():
    return [f"{comm}({pid})" for comm, pid in processes_named("ffmpeg", "aplay", "curl")]


def position_bar(screen_w, screen_h):
    """The player's position bar over the picture: its first and last
    pixel's x, and its y (the display is the band at the screen's bottom
    seventh)."""
    band_h = screen_h // 7 // 2 * 2
    margin, pad, box_h = screen_w // 16, band_h // 6, band_h - 8
    y = screen_h - band_h + 4 + box_h * 6 // 10 + max(4, box_h // 12) // 2
    return margin + pad + 1, screen_w - margin - pad - 2, y


def info_box_point(screen_w, screen_h):
    """A point of the info display's box, near its top left: the layer is
    the band (the bottom seventh) and as many rows again above it; the box
    fills it within a margin of a 32nd of the width. Over the pattern's
    blue quadrant."""
    band_h = screen_h // 7 // 2 * 2
    return screen_w // 4, screen_h - 2 * band_h + 12


def band_box_point(screen_w, screen_h):
    """A point of the short display's box (a line, the volume's) at the
    band's top, over the pattern's blue quadrant."""
    band_h = screen_h // 7 // 2 * 2
    return screen_w // 4, screen_h - band_h + 6


def timed_change(pad, key, predicate, name, timeout=5):
    """Presses `key` and waits for `predicate` (a change of the panel's
    framebuffer); its time from the key's press is the figure NAME_ms and a
    screen dump is taken on the event."""
    pressed = time.monotonic()
    pad.press(key)
    changed = wait_for(predicate, timeout, every=0.005)
    if changed:
        say(f"FIGURE {name}_ms {int((time.monotonic() - pressed) * 1000)}")
        time.sleep(0.8)  # the panel shows what the framebuffer holds a moment later
        shot(name)
    return changed


def playback_params():
    """The format, rate and channels the player's side of the loopback card
    runs with (ALSA's default device mixes through dmix, whose format is the
    card's choice); the capture side must use the same."""
    params = {"format": "S16_LE", "rate": "48000", "channels": "2"}
    for path in sorted(glob.glob("/proc/asound/card0/pcm0p/sub*/hw_params")):
        text = open(path).read()
        if "format:" in text:
            for line in text.splitlines():
                key, _, value = line.partition(":")
                if key.strip() in params:
                    params[key.strip()] = value.split()[0]
            break
    return params


def record_tone(seconds, path):
    """Records the loopback card's capture side while the program plays."""
    wait_for(lambda: any("format:" in open(f).read()
                         for f in glob.glob("/proc/asound/card0/pcm0p/sub*/hw_params")), 10, 0.1)
    p = playback_params()
    return subprocess.Popen(["arecord", "-q", "-D", "hw:Loopback,1,0", "-f", p["format"], "-r", p["rate"], "-c",
                             p["channels"], "-d", str(seconds), path], stderr=open(path + ".err", "w"))


def sound_state(path):
    """What the sound card is doing, for the log when a recording is silent."""
    lines = []
    for f in sorted(glob.glob("/proc/asound/card0/pcm*/sub*/status")) + [path + ".err"]:
        try:
            text = " ".join(open(f).read().split())
        except OSError:
            continue
        if text and text != "closed":
            lines.append(f"{f}: {text}")
    players = [open(f"/proc/{p}/cmdline").read().replace("\0", " ") for p in os.listdir("/proc")
               if p.isdigit() and os.path.exists(f"/proc/{p}/comm") and open(f"/proc/{p}/comm").read().strip() == "aplay"]
    return lines + ["aplay: " + a for a in players]


def loudness(path):
    """The recording's RMS level on a 16-bit scale."""
    try:
        with wave.open(path) as w:
            width = w.getsampwidth()
            frames = w.readframes(w.getnframes())
    except (OSError, EOFError, wave.Error):
        return 0.0
    if width not in (2, 4):
        return 0.0
    n = len(frames) // width
    samples = struct.unpack(f"<{n}{'h' if width == 2 else 'i'}", frames[: n * width])
    scale = 1 if width == 2 else 65536
    return (sum((v / scale) ** 2 for v in samples) / max(n, 1)) ** 0.5


def check_tone(name, recorder, path):
    for line in sound_state(path):
        say("NOTE " + line)
    recorder.wait()
    level = loudness(path)
    say(f"FIGURE {name}_rms {int(level)}")
    step(name, level > 300, f"the loopback recorded silence (rms {level:.0f})")


# The first card of the search answer the fake service gives.
FIRST_ID = "aaaaaaaaaaa"
# The second card, which the service refuses, and its words.
REFUSED_ID = "bbbbbbbbbbb"
REFUSED_REASON = "This video is not available"


def program_lines(prefix):
    try:
        return [line.strip() for line in open("/tmp/program.log", errors="replace") if line.startswith(prefix)]
    except OSError:
        return []


def program_said(prefix):
    return bool(program_lines(prefix))


class Marks:
    """Where the time from a press to the first picture goes: the first sight
    (on the conductor's clock, polled every 20 ms) of each step after the
    press: the streams at hand (resolved, or taken from the prefetch), the
    pipeline started, the proxy's first request reaching the service (its
    own time stamp), and ffmpeg done probing its inputs."""

    def __init__(self):
        self.pressed = time.time()
        self.answers = len(self.answer_lines())
        self.pipelines = len(program_lines("[Player] Spawning pipeline"))
        self.at = {}
        self.done = False
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    @staticmethod
    def answer_lines():
        return program_lines("[Player] Stream resolved!") + program_lines("[Player] Using the stream resolved ahead")

    def watch(self):
        while not self.done:
            now = time.time()
            if "answer" not in self.at and len(self.answer_lines()) > self.answers:
                self.at["answer"] = now
            if "pipeline" not in self.at and len(program_lines("[Player] Spawning pipeline")) > self.pipelines:
                self.at["pipeline"] = now
            if "upstream" not in self.at:
                try:
                    for line in open("/tmp/service.log", errors="replace"):
                        if "/media/" in line and '"time": ' in line:
                            t = float(line.split('"time": ')[1].split("}")[0].split(",")[0])
                            if t > self.pressed:
                                self.at["upstream"] = t
                                break
                except (OSError, ValueError):
                    pass
            if "probed" not in self.at:
                try:
                    if os.path.getmtime("/tmp/ffmpeg_play.log") > self.pressed and \
                            "Stream mapping:" in open("/tmp/ffmpeg_play.log", errors="replace").read():
                        self.at["probed"] = now
                except OSError:
                    pass
            time.sleep(0.02)

    def report(self, picture):
        """FIGURE lines: each step's share in ms, from the one before it."""
        self.done = True
        self.thread.join()
        last = self.pressed
        for name in ("answer", "pipeline", "upstream", "probed"):
            if name in self.at:
                say(f"FIGURE first_frame_{name}_ms {int((self.at[name] - last) * 1000)}")
                last = self.at[name]
        say(f"FIGURE first_frame_picture_ms {int((picture - last) * 1000)}")


def probe_times():
    """ffmpeg's own start on the pattern, straight from the service: to its
    first decoded frame with its default probing and with the player's
    limits, taken in turn, each the best of three."""
    url = "https://media.test/media/pattern.mp4"
    ways = {"default": [], "limited": ["-probesize", "65536", "-analyzeduration", "0"]}
    best = {}
    for _ in range(3):
        for name, limits in ways.items():
            started = time.time()
            r = subprocess.run(["/usr/bin/ffmpeg", "-v", "error", "-threads", "4", *limits, "-i", url, "-frames:v", "1",
                                "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            took = int((time.time() - started) * 1000)
            if r.returncode == 0:
                best[name] = min(best.get(name, took), took)
    for name in ways:
        say(f"FIGURE ffmpeg_first_frame_{name}_ms {best.get(name, 'failed')}")


def mirabel_pids():
    return [pid for _, pid in processes_named("mirabel")]


def peak_kb(pid, errors=None):
    """A process's peak resident memory (VmHWM) in kB, 0 when unknown; a
    read that failed for another reason than the process's end goes to
    `errors`."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    except (OSError, ValueError) as e:
        if errors is not None:
            errors.append(str(e))
    return 0


def largest_mappings(pid, count=12):
    """The mappings of a process holding the most resident memory."""
    found, name = [], ""
    try:
        for line in open(f"/proc/{pid}/smaps"):
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5:
                name = fields[5] if len(fields) > 5 else "[anon " + fields[0] + "]"
            elif fields[0] == "Rss:":
                found.append((int(fields[1]), name))
    except (OSError, ValueError, IndexError):
        pass
    return sorted(found, reverse=True)[:count]


def reset_peak():
    """Starts the program's peak resident memory afresh (VmHWM from now)."""
    for pid in mirabel_pids():
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError as e:
            say(f"NOTE peak memory not reset: {e}")


def stop_service():
    """Ends the fake service (the handheld's network is gone) and tells
    whether its port now refuses."""
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                cmdline = open(f"/proc/{pid}/cmdline").read()
            except OSError:
                continue
            if "http_server.py" in cmdline:
                os.kill(int(pid), 9)

    def refused():
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", 443))
            return False
        except OSError:
            return True
        finally:
            s.close()

    return wait_for(refused, 10, 0.1)


def untrusted_certificate(pad):
    """The untrusted step: a server in the service's name whose certificate
    the check's authority did not sign."""
    server = subprocess.Popen(["python3", "/check/http_server.py", "/tmp/untrusted.port", "/tmp/untrusted.log",
                               "routes.json", "--listen", "127.0.0.1:443", "--tls", "untrusted.pem", "untrusted.key"],
                              cwd="/check/service", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listening = wait_for(lambda: os.path.exists("/tmp/untrusted.port"), 30, 0.1)
    reason = "[Native] Could not reach YouTube securely: the certificate could not be verified"
    pad.press("RIGHT")  # the selection rests on the second card: asked ahead, refused
    said = wait_for(lambda: program_said(reason), 60)
    time.sleep(0.5)
    shot("untrusted-certificate")  # the grid with the reason's line
    pad.press("A")
    refused = wait_for(lambda: program_said(reason) or program_said("[Player] Not playable") or
                       program_said("[Player] Could not"), 120)
    time.sleep(1)
    pad.press("UP")  # back to the grid
    try:
        asked = open("/tmp/untrusted.log").read().strip() != ""
    except OSError:
        asked = False
    step("untrusted-certificate", listening and said and not asked,
         f"server up: {listening}, refused: {refused}, reason said: {said}, a request reached it: {asked}; " +
         " | ".join(program_lines("[Native] ")[-2:]))
    server.kill()
    server.wait()
    pad.press("LEFT")
    time.sleep(1)


def play_live(pad, screen, red_at, peak):
    """The fifth card is on air: A plays the live stream from its edge
    through the proxy for 20 s, Left goes 15 s back within its window and
    Right returns to the edge, where the display says LIVE over a full
    bar; on 1.4.3, B keeps it as background audio (X and Menu then end
    it). The program's peak memory while it plays is its own figure. From
    the first card to the first card again."""
    red = (255, 0, 0)
    _, bar_end, bar_y = position_bar(*screen.size())
    pad.press("DOWN")
    time.sleep(1)
    pad.press("RIGHT")
    time.sleep(1)
    natural = len(program_lines("[Player] Video finished naturally"))
    for pid in mirabel_pids():  # the run's peak so far, before the reset
        peak[0] = max(peak[0], peak_kb(pid))
    reset_peak()
    pad.press("A")
    pressed = time.monotonic()
    live = wait_for(lambda: near(screen.pixel(*red_at), red), 120)
    if live:
        say(f"FIGURE live_first_frame_ms {int((time.monotonic() - pressed) * 1000)}")
    resolved = program_said("[Player] Stream resolved! Live stream (HLS)")
    # The info display of the start goes after 3 s.
    wait_for(lambda: near(screen.pixel(*info_box_point(*screen.size())), (0, 0, 255)), 30)
    time.sleep(1)  # the panel shows what the framebuffer holds a moment later
    shot("live1")
    time.sleep(17)
    shot("live2")
    still = near(screen.pixel(*red_at), red) and \
        len(program_lines("[Player] Video finished naturally")) == natural
    step("live-plays", live and resolved and still,
         f"picture: {live}, resolved as live: {resolved}, still on after 20 s: {still}, "
         + " | ".join(program_lines("[Player] ")[-3:]))
    pad.press("LEFT")
    behind = wait_for(lambda: program_said("[Player] Live: 00:15 behind the edge"), 30) and \
        wait_for(lambda: near(screen.pixel(*red_at), red), 60)
    time.sleep(3)
    pad.press("RIGHT")
    full_at = (bar_end, bar_y)
    edge = wait_for(lambda: program_said("[Player] Live: to the edge"), 30) and \
        wait_for(lambda: near(screen.pixel(*full_at), (255, 0, 51)), 60)
    time.sleep(0.8)
    shot("live-edge")
    step("live-seek", behind and edge, f"15 s back: {behind}, to the edge: {edge}, "
         + " | ".join(program_lines("[Player] Live")[-2:]))
    if REVISION == "143":
        wait_for(lambda: near(screen.pixel(*red_at), red), 60)
        minimised = time.time()
        pad.press("B")
        # The sound is recorded once the background pipeline has its first
        # segment of sound (a live start reads playlists before it).
        if not wait_for(lambda: service_asked("/live/s_1_", minimised), 60, 0.2):
            say("NOTE no segment of sound was asked for after B")
        time.sleep(1)
        tone = record_tone(3, "/tmp/live_background.wav")
        time.sleep(4)
        check_tone("live_background_tone", tone, "/tmp/live_background.wav")
        pad.press("X")
        again = wait_for(lambda: near(screen.pixel(*red_at), red), 120)
        step("live-full-screen-again", again, "X did not bring the live stream back")
        pad.press("MENU")  # the player's Exit: back to the grid
    else:
        pad.press("B")
    time.sleep(4)
    live_peak = max([peak_kb(pid) for pid in mirabel_pids()] or [0])
    for pid in mirabel_pids():
        say("NOTE memory now: " + " ".join(" ".join(line.split()) for line in open(f"/proc/{pid}/status")
                                           if line.startswith(("VmRSS", "RssAnon", "RssFile", "Threads"))))
        say("NOTE largest mappings: " + ", ".join(f"{name} {kb} kB" for kb, name in largest_mappings(pid)))
    say(f"FIGURE live_peak_rss_kb {live_peak}")
    step("live-memory", 0 < live_peak <= 24 * 1024, f"peak resident memory while live {live_peak} kB")
    pad.press("UP")
    time.sleep(1)
    pad.press("LEFT")
    time.sleep(1)


def listen_screen_off(pad, screen, red_at, thumb_at):
    """1.4.4: the first card again, Select to background audio, Screen off in
    the banner's menu (Start, A): the backlight off, or where the machine has
    none that said and the panel blanked. The sound goes on while it is dark;
    Y, which would pause, only wakes the screen and the sound goes on."""
    pad.press("A")
    playing = wait_for(lambda: near(screen.pixel(*red_at), (255, 0, 0)), 120)
    time.sleep(2)
    pad.press("SELECT")
    listening = wait_for(lambda: program_said("[Main] Minimizing video "), 60)
    step("listen-in-background", playing and listening,
         f"playing: {playing}, minimised: {listening} | " + " | ".join(program_lines("[Player] ")[-2:]))
    time.sleep(3)
    pad.press("START")
    time.sleep(1)
    pad.press("A")
    off = wait_for(lambda: program_said("[Screen] Screen off") or
                   program_said("[Screen] The backlight cannot be switched off"), 30)
    dark = wait_for(lambda: max(screen.pixel(*thumb_at)) < 8, 120)
    for line in program_lines("[Screen] "):
        say("NOTE " + line)
    time.sleep(1)  # the panel's dump shows the framebuffer a moment after it changed
    shot("screen-dark")
    tone = record_tone(3, "/tmp/screen_off.wav")
    check_tone("screen_off_tone", tone, "/tmp/screen_off.wav")
    step("screen-off", off and dark, f"said: {off}, dark: {dark} (pixel {screen.pixel(*thumb_at)})")
    pad.press("Y")
    woken = wait_for(lambda: program_said("[Screen] Woken by a key"), 30)
    lit = wait_for(lambda: max(screen.pixel(*thumb_at)) >= 8, 60)
    time.sleep(1)
    shot("screen-woken")
    tone = record_tone(3, "/tmp/woken.wav")
    check_tone("woken_tone", tone, "/tmp/woken.wav")
    step("screen-woken", woken and lit, f"woken: {woken}, lit: {lit}")
    pad.press("SELECT")  # now it stops the sound
    time.sleep(3)


# The guest's address on its network (the loopback carries it: the guest
# has no network card), which the phone remote picks as the handheld's.
REMOTE_ADDRESS = "10.77.0.2"


def phone_request(method, path, body=None, cookie="", token=""):
    """One request of a phone's browser to the remote: status, head, body."""
    c = http.client.HTTPConnection(REMOTE_ADDRESS, 8990, timeout=30)
    headers = {"Host": f"{REMOTE_ADDRESS}:8990"}
    if body is not None:
        headers.update({"Origin": f"http://{REMOTE_ADDRESS}:8990", "Content-Type": "application/json"})
    if cookie:
        headers["Cookie"] = cookie
    if token:
        headers["X-Mirabel-Token"] = token
    try:
        c.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
        r = c.getresponse()
        return r.status, r.getheader("Set-Cookie") or "", r.read().decode("utf-8", "replace")
    except OSError as e:
        return 0, "", str(e)
    finally:
        c.close()


def phone_remote(pad, screen, red_at):
    """Settings' Phone remote row on (Select, down to it, Right): the page
    answers on the guest's address; a phone pairs with the code the program
    shows and sends the first card's link, which plays (from its download:
    the service is stopped by now). Then back to the grid."""
    subprocess.run(["busybox", "ip", "addr", "add", REMOTE_ADDRESS + "/24", "dev", "lo"], check=False)
    pad.press("SELECT")
    time.sleep(1)
    for _ in range(24):  # to the last row (the segments' last group) from any region's
        pad.press("DOWN")
        time.sleep(0.3)
    for _ in range(6):  # up past the segments' five groups and the update check
        pad.press("UP")
        time.sleep(0.3)
    pad.press("RIGHT")
    listening = wait_for(lambda: program_said(f"[Remote] Listening on http://{REMOTE_ADDRESS}:8990/"), 30)
    coded = wait_for(lambda: program_said("[Remote] Pairing code shown: "), 30)
    time.sleep(1)
    shot("phone-remote")
    status, _, page = phone_request("GET", "/")
    code = program_lines("[Remote] Pairing code shown: ")[-1].split(": ")[-1] if coded else ""
    paired, cookie, answer = phone_request("POST", "/api/pair", {"code": code})
    cookie = cookie.split(";")[0]
    token = json.loads(answer).get("request_token", "") if paired == 200 else ""
    pad.press("B")  # the settings closed; the program plays what the phone sends
    time.sleep(1)
    sent, _, said = phone_request("POST", "/api/link", {"link": "https://youtu.be/" + FIRST_ID, "how": "now"},
                                  cookie, token)
    playing = sent == 200 and wait_for(lambda: near(screen.pixel(*red_at), (255, 0, 0)), 120)
    step("phone-remote", listening and status == 200 and "Mirabel remote" in page and paired == 200 and playing,
         f"listening: {listening}, page: {status}, paired: {paired}, sent: {sent} {said[:80]}, playing: {playing}, "
         + " | ".join(program_lines("[Remote] ")[-3:]))
    pad.press("MENU")  # the player's Back (1.4.4) or Exit (1.4.3)
    time.sleep(4)
    pad.press("B")  # the queue's list it played from closed
    time.sleep(2)


def main():
    pad = Pad()
    screen = Screen()
    screen_w, screen_h = screen.size()
    # Where the pattern's red quadrant lands: the video is fitted as 16:9
    # and padded top and bottom on a 4:3 screen.
    video_h = screen_w * 9 // 16 if screen_w * 9 // 16 < screen_h else screen_h
    top = (screen_h - video_h) // 2
    red_at = (screen_w // 4, top + video_h // 4)
    red = (255, 0, 0)
    log = open("/tmp/program.log", "w")
    program = subprocess.Popen(["/bin/sh", os.path.join(APP, "launch.sh")], stdout=log, stderr=subprocess.STDOUT)
    peak = [0, ""]

    def watch_memory():
        # The program's peak resident memory (VmHWM), read while it runs
        # (the start that installs update.zip and the version it starts).
        while program.poll() is None:
            errors = []
            peak[0] = max([peak[0]] + [peak_kb(pid, errors) for pid in mirabel_pids()])
            if errors:
                peak[1] = errors[-1]
            time.sleep(0.5)

    threading.Thread(target=watch_memory, daemon=True).start()

    # 1. The grid with thumbnails: the thumbnails are on the card when their
    # files are in the cache (the page's five cards).
    cache = os.path.join(APP, "cache")
    shown = wait_for(lambda: os.path.isdir(cache) and len([f for f in os.listdir(cache) if f.endswith(".jpg")]) >= 5,
                     120, 0.5)
    time.sleep(3)
    shot("grid")
    step("grid", shown, "no thumbnail arrived")

    # The update.zip on the card was installed at the start and its version
    # runs and has reached the main loop.
    reached = wait_for(lambda: os.path.exists(os.path.join(APP, "versions/1/.reached")), 60, 0.5)
    step("card-update", reached and program_said("[Updater] update.zip installed as version 1")
         and not os.path.exists(os.path.join(APP, "update.zip")),
         "the card's update was not installed and started: " + " | ".join(program_lines("[Updater] ")[-3:]))

    # The empty Downloads tab says what it is for (L1 from the first tab goes
    # round to it); the Playlists tab before it holds the Queue row and
    # Watch later; Start on the empty Subscriptions tab opens Manage
    # subscriptions. Then B and back round to the first tab.
    pad.press("L1")
    time.sleep(2)
    shot("empty-downloads")
    pad.press("L1")
    time.sleep(2)
    shot("playlists-tab")
    pad.press("L1")
    time.sleep(1)
    pad.press("L1")
    time.sleep(1)
    pad.press("START")
    time.sleep(2)
    shot("manage")
    pad.press("B")
    time.sleep(1)
    for _ in range(4):
        pad.press("R1")
        time.sleep(1)
    time.sleep(2)

    # 2. The second card is refused by the service: A shows why on the
    # player's screen, a button goes back to the grid on that card, and
    # nothing was started or asked twice. Then back to the first card.
    pad.press("RIGHT")
    time.sleep(1)
    pad.press("A")
    said = wait_for(lambda: program_said("[Player] Not playable: " + REFUSED_REASON), 120)
    time.sleep(0.5)
    shot("reason")
    pad.press("UP")
    time.sleep(2)
    shot("reason-back")
    asked = len([line for line in program_lines("[Player] Resolving YouTube stream for ") if REFUSED_ID in line])
    step("refused-video", said and asked == 1 and not program_said("[Player] Spawning pipeline"),
         f"reason said: {said}, resolutions: {asked}, " + " | ".join(program_lines("[Player] ")[-3:]))
    pad.press("LEFT")
    time.sleep(1)

    # 3. A on the first card: the video full screen, and the tone.
    marks = Marks()  # before the press: the program may answer at once
    pad.press("A")
    pressed = time.monotonic()
    playing = wait_for(lambda: near(screen.pixel(*red_at), red), 120)
    if playing:
        say(f"FIGURE first_frame_ms {int((time.monotonic() - pressed) * 1000)}")
        marks.report(time.time())
    step("video-first-frame", playing, "the pattern never reached the panel")
    # The info display shows for the first 3 s over the picture's bottom.
    info_at = info_box_point(screen_w, screen_h)
    started_info = wait_for(lambda: max(screen.pixel(*info_at)) < 90, 5, every=0.01)
    step("info-at-start", started_info, f"no info display at the start (pixel {screen.pixel(*info_at)})")
    wait_for(lambda: near(screen.pixel(*info_at), (0, 0, 255)), 30)
    # Its first client was asked to sign in as a bot: the next one played it.
    tries = [line for line in program_lines("[Player] ") if "refused: bot check" in line or "Asking as" in line]
    refused_at = next((i for i, line in enumerate(tries) if line.startswith("[Player] VISIONOS refused: bot check")), -1)
    step("next-client", refused_at >= 0 and any(line.startswith("[Player] Asking as IOS") for line in tries[refused_at:]),
         " | ".join(tries[-4:]))
    tone = record_tone(3, "/tmp/tone.wav")
    time.sleep(1)
    shot("video1")
    shot("video2")
    check_tone("tone", tone, "/tmp/tone.wav")

    # 4. Pause, resume, seek forward.
    pad.press("A")
    time.sleep(2)
    shot("paused1")
    shot("paused2")
    pad.press("A")
    time.sleep(2)
    shot("resumed1")
    shot("resumed2")
    pad.press("RIGHT")
    # The position bar shows for the first 2 s of the pipeline started
    # there: its start, in the accent colour, once the new picture is up.
    bar_start, _, bar_y = position_bar(screen_w, screen_h)
    bar_at = (bar_start, bar_y)
    bar = wait_for(lambda: near(screen.pixel(*bar_at), (255, 0, 51)), 60)
    time.sleep(0.8)  # the panel shows what the framebuffer holds a moment later
    shot("seek-bar")
    step("position-bar", bar, f"no position bar after the seek (pixel {screen.pixel(*bar_at)})")
    playing = wait_for(lambda: near(screen.pixel(*red_at), red), 60)
    step("seek", playing, "no picture after the seek")
    time.sleep(2)
    shot("seeked")

    # 4a. Up (not a command) shows the info display over the playing
    # picture at once; once it has gone, a volume key its line and level.
    info = timed_change(pad, "UP", lambda: max(screen.pixel(*info_at)) < 90, "info-display")
    step("info-display", info, f"no info display after Up (pixel {screen.pixel(*info_at)})")
    gone = wait_for(lambda: near(screen.pixel(*info_at), (0, 0, 255)), 30)
    step("info-display-hides", gone, "the info display did not go")
    line_at = band_box_point(screen_w, screen_h)
    volume = timed_change(pad, "VOLUMEUP", lambda: max(screen.pixel(*line_at)) < 90, "volume-line")
    step("volume-line", volume, f"no volume line after the volume key (pixel {screen.pixel(*line_at)})")
    wait_for(lambda: near(screen.pixel(*line_at), (0, 0, 255)), 30)

    # 4b. The player's menu over the playing picture (Start), then Captions
    # (its second row), English: the caption over the moving pattern.
    pad.press("START")
    # The menu's box over the new picture: the outline of its first row.
    box_w = min(520, screen_w * 45 // 100) // 2 * 2
    row_at = ((screen_w - box_w) // 4 * 2 + 20, screen_h - screen_h // 2 // 2 * 2 + 44 + 17)
    shown = wait_for(lambda: program_said("[Player] Menu opened"), 30) and \
        wait_for(lambda: near(screen.pixel(*row_at), (255, 0, 51)), 60)
    time.sleep(1)
    shot("menu")
    # The pattern plays from its combined format alone: the menu's first row
    # says "Quality: 360p only", then Speed, then Captions. The cursor's
    # move: the second row's outline.
    moved = timed_change(pad, "DOWN", lambda: near(screen.pixel(row_at[0], row_at[1] + 40), (255, 0, 51)), "menu-move")
    step("menu-move", moved, f"the menu's cursor did not move (pixel {screen.pixel(row_at[0], row_at[1] + 40)})")
    time.sleep(1)
    pad.press("DOWN")
    time.sleep(1)
    pad.press("A")
    time.sleep(1)
    pad.press("DOWN")
    time.sleep(1)
    pad.press("A")
    captions = wait_for(lambda: program_said("[Player] Captions: English"), 60)
    time.sleep(1)
    playing = wait_for(lambda: near(screen.pixel(*red_at), red), 60)
    time.sleep(2)
    shot("captions1")
    time.sleep(1)
    shot("captions2")
    step("player-menu", shown and captions and playing,
         f"menu: {shown}, captions: {captions}, " + " | ".join(program_lines("[Player] ")[-3:]))

    # 4c. Details, the menu's last row (below Captions and Chapters): the
    # video pauses and the Details screen opens over its picture, filled in
    # by the watch-next answer; B back to the paused video, A plays on.
    pad.press("START")
    time.sleep(2)
    for _ in range(4):
        pad.press("DOWN")
        time.sleep(0.5)
    pad.press("A")
    details = wait_for(lambda: program_said("[Player] Details of aaaaaaaaaaa over the paused picture"), 30)
    time.sleep(3)  # the watch-next answer's words on the panel
    filled = program_said("[Native] Details of aaaaaaaaaaa") and not program_said("[Native] No details for")
    shot("details")
    pad.press("B")
    back = wait_for(lambda: program_said("[Player] Back from the details to the paused video"), 30)
    time.sleep(1)
    shot("details-back")
    pad.press("A")
    playing = wait_for(lambda: near(screen.pixel(*red_at), red), 60)
    time.sleep(1)
    step("player-details", details and filled and back and playing,
         f"details: {details}, filled: {filled}, back: {back}, playing: {playing}, " +
         " | ".join((program_lines("[Native] ") + program_lines("[Player] "))[-4:]))

    # 5. Back to the grid (1.4.4), or to the grid with the sound on (1.4.3)
    # and X back to full screen.
    pad.press("B")
    time.sleep(4)
    shot("back1")
    # What the framebuffer's memory holds where the first card's thumbnail
    # is, beside what the panel shows (the host's dump).
    card_w = (screen_w - (84 if screen_w < 1025 else 140)) // 3
    left, top_y = (24 if screen_w < 1025 else 44), (86 if screen_h < 721 else 96)
    say(f"NOTE framebuffer memory at the first thumbnail: {screen.pixel(left + 6 + (card_w - 12) // 4, top_y + 6 + card_w * 9 // 16 // 3)}")
    if REVISION == "143":
        tone = record_tone(3, "/tmp/background.wav")
        time.sleep(2)
        shot("back2")
        check_tone("background_tone", tone, "/tmp/background.wav")
        pad.press("X")
        again = wait_for(lambda: near(screen.pixel(*red_at), red), 120)
        step("full-screen-again", again, "X did not bring the video back")
        time.sleep(1)
        shot("again")
        pad.press("MENU")  # the player's Exit: back to the grid
        time.sleep(4)
    else:
        thumb_at = (left + 6 + (card_w - 12) // 4, top_y + 6 + card_w * 9 // 16 // 3)
        listen_screen_off(pad, screen, red_at, thumb_at)

    # 5b. Play next (the card menu's sixth entry) on the fourth card, then A
    # on the third (a few seconds long): at its natural end Up next names
    # the fourth over the last frame, and the countdown's end plays it off
    # the queue. Menu goes back to the grid; then to the first card.
    pad.press("DOWN")
    time.sleep(1)
    pad.press("START")
    time.sleep(1)
    for _ in range(5):
        pad.press("DOWN")
    pad.press("A")
    queued = wait_for(lambda: program_said("[Main] Plays next: "), 30)
    time.sleep(1)
    pad.press("UP")
    time.sleep(1)
    for _ in range(2):
        pad.press("RIGHT")
        time.sleep(1)
    pad.press("A")
    up_next = wait_for(lambda: program_said("[Player] Up next: ") and
                       "(ddddddddddd)" in " ".join(program_lines("[Player] Up next: ")), 180)
    time.sleep(1.5)
    shot("up-next")
    from_queue = wait_for(lambda: any("(ddddddddddd)" in line
                                      for line in program_lines("[Player] Resolving YouTube stream for ")), 60)
    playing = from_queue and wait_for(lambda: near(screen.pixel(*red_at), red), 120)
    step("queue-next", queued and up_next and from_queue and playing and program_said("[Main] From the queue: "),
         f"queued: {queued}, up next: {up_next}, resolved: {from_queue}, playing: {playing}, "
         + " | ".join(program_lines("[Player] ")[-3:]))
    # 5c. The fourth card has a sponsor segment from 1 s to 30 s (the
    # check's segments service): the player jumps over it, as its log and
    # the pipeline started again at 30 s show, and the picture goes on.
    skipped = wait_for(lambda: program_said("[Player] Skipped sponsor: "), 60)
    jump = (program_lines("[Player] Skipped sponsor: ") or [""])[-1]
    restarted = wait_for(lambda: any(" -ss 30" in line for line in program_lines("[Player] Spawning pipeline: ")), 30)
    playing = restarted and wait_for(lambda: near(screen.pixel(*red_at), red), 60)
    shot("segment-skipped")
    step("segment-skip", skipped and jump.endswith("-> 30s") and playing,
         f"log: {jump or 'no skip'}, restarted at 30 s: {restarted}, playing: {playing}, "
         + " | ".join(program_lines("[Segments] ")[-2:]))
    time.sleep(1)
    pad.press("MENU")  # the player's Back (1.4.4) or Exit (1.4.3): the grid
    time.sleep(4)
    for _ in range(2):
        pad.press("LEFT")
        time.sleep(1)

    # 5c. The live stream on the fifth card.
    play_live(pad, screen, red_at, peak)

    # 6. Start on the first card, Download (the menu's fifth entry): the
    # queue fetches the pattern to the card and joins it. Then the service
    # stops, and A plays the downloaded file with no network to reach.
    pad.press("START")
    time.sleep(1)
    for _ in range(4):
        pad.press("DOWN")
    pad.press("A")
    queued = time.monotonic()
    done = wait_for(lambda: program_said("[Download] " + FIRST_ID + ": done"), 600, 0.5)
    if done:
        say(f"FIGURE download_ms {int((time.monotonic() - queued) * 1000)}")
    step("download", done, "the download did not finish: " + " | ".join(program_lines("[Download] ")[-3:]))
    probe_times()
    stopped = stop_service()
    step("service-stopped", stopped, "the fake service is still answering")
    pad.press("A")
    offline = wait_for(lambda: near(screen.pixel(*red_at), red), 120)
    step("offline-play", offline and program_said("[Player] Playing the downloaded file of"),
         "the downloaded file did not play")
    # The info display of the start goes after 3 s.
    wait_for(lambda: near(screen.pixel(*info_box_point(*screen.size())), (0, 0, 255)), 30)
    time.sleep(1)
    shot("offline")
    pad.press("MENU")  # the player's Back (1.4.4) or Exit (1.4.3): the grid
    time.sleep(4)

    # 6b. The phone remote plays what a paired phone sends.
    phone_remote(pad, screen, red_at)
    # 6c. The service's names answered with a certificate of an authority
    # the program does not trust (a hostile access point): the second card
    # is asked for, refused before anything is sent, and the grid says why.
    untrusted_certificate(pad)

    # 7. Menu on the grid: the program ends, with no media process left.
    say(f"FIGURE peak_rss_kb {peak[0]}")
    if peak[1]:
        say(f"NOTE peak memory: {peak[1]}")
    pad.press("MENU")
    try:
        status = program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        status = "still running"
    step("exit", status == 0, f"status {status}")
    time.sleep(1)
    left = media_processes()
    step("no-media-left", not left, " ".join(left))

    log.close()
    for line in open("/tmp/program.log", errors="replace"):
        say("LOG " + line.rstrip("\n"))
    say("RESULT " + ("ok" if not failures else "FAIL " + " ".join(failures)))


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # reported, so the host never waits for nothing
        say(f"STEP conductor FAIL {type(e).__name__}: {e}")
        say("RESULT FAIL conductor")
