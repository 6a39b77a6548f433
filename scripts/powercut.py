#!/usr/bin/env python3
"""The power-cut harness (make powercut): root, outside make test.

The card is an ext4 image, loop-mounted. The program runs on it (a PID
namespace of its own, the tests' HTTP server behind a curl stand-in) while
the image file is copied at chosen moments. A copy holds what had reached
the card at that moment: what the kernel still held in its page cache for
the mounted file system is not in it, as after a power cut. Each copy is
mounted and checked: nothing is marked done that is not whole, the program
starts on it (and ends on Menu), and the app folder holds a complete old or
new version; the record lists (favourites, history, subscriptions, searches)
keep every entry, good or damaged, through their rewrites at start and the
saves of a favourite.

What it cannot show: FAT32's own behaviour (the card's file system on the
handheld). ext4 orders its metadata with a journal; FAT32 has none, so a
rename or a folder update cut half way can leave a FAT32 card in a state no
ext4 copy reaches (a lost cluster chain, a name pointing at nothing). Those
are the file system's to repair (fsck.vfat); this harness shows that the
program's own order of writes, syncs and renames leaves nothing false.

usage: powercut.py PROGRAM [--keep DIR]
"""
import json, os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
VERSION_LINE = "MIRABEL Native v"
ID = "pcvideo0001"
failures = []


def log(line):
    print(line, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def wait_for(predicate, timeout, every=0.05):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(every)
    return False


def make_media(d):
    """Some 20 MB of picture (two whole pieces and part of a third) and six
    seconds of sound, as the service sends them."""
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=s=480x270:r=25:d=6,noise=alls=100:allf=t+u",
         "-c:v", "mpeg4", "-q:v", "2", "-f", "mp4", os.path.join(d, "video.mp4")])
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac", "-f", "mp4",
         os.path.join(d, "audio.m4a")])


def service(d, rate):
    """The player answer and the media on a local server; a curl on PATH
    that sends the service's hosts there. Returns the server process."""
    video, audio = os.path.join(d, "video.mp4"), os.path.join(d, "audio.m4a")
    answer = {"playabilityStatus": {"status": "OK"}, "streamingData": {"adaptiveFormats": [
        {"itag": 134, "url": "https://media.test/video", "mimeType": "video/mp4",
         "contentLength": str(os.path.getsize(video))},
        {"itag": 140, "url": "https://media.test/audio", "mimeType": "audio/mp4",
         "contentLength": str(os.path.getsize(audio)), "audioTrack": {"audioIsDefault": True}}]}}
    routes = {"/youtubei/v1/player": {"body": json.dumps(answer)},
              "/video": {"file": video, "ranges": True, "rate": rate},
              "/audio": {"file": audio, "ranges": True},
              "*": {"status": 404, "body": ""}}
    server, base = start_server(d, routes)
    return server, stand_ins(d, "#!/bin/sh\nfor a; do shift; case \"$a\" in\n"
                             f"  https://www.youtube.com*) a=\"{base}${{a#https://www.youtube.com}}\";;\n"
                             f"  https://media.test*) a=\"{base}${{a#https://media.test}}\";;\n"
                             f"  https://*) a=\"{base}/none\";;\n"
                             "esac; set -- \"$@\" \"$a\"; done\nexec /usr/bin/curl \"$@\"\n")


def start_server(d, routes):
    """The tests' HTTP server on `routes`; the process and its base address."""
    json.dump(routes, open(os.path.join(d, "routes.json"), "w"))
    port_file = os.path.join(d, "port")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/support/http_server.py"), port_file,
                               os.path.join(d, "requests.log"), os.path.join(d, "routes.json")])
    if not wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 60):
        sys.exit("powercut: the test server did not start")
    return server, "http://127.0.0.1:" + open(port_file).read().strip()


def stand_ins(d, curl):
    """A folder for the front of PATH: `curl` as given, a killall that
    signals nothing."""
    bin_dir = os.path.join(d, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    for name, text in (("curl", curl), ("killall", "#!/bin/sh\nexit 0\n")):
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(bin_dir, name), 0o755)
    return bin_dir


def program_env(bin_dir):
    env = dict(os.environ)
    env.update({"TRIMUI_SIMULATOR": "1", "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
                "PATH": bin_dir + ":" + env.get("PATH", "")})
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_program(app, bin_dir, program, out):
    """The program in a PID namespace of its own, from `app`; Menu is typed
    by writing "m\\n" to its standard input."""
    return subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", program], cwd=app,
                            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, env=program_env(bin_dir))


def press_menu_and_wait(p):
    p.stdin.write(b"m\n")
    p.stdin.flush()
    p.wait(timeout=60)


def new_card(work, size_mb):
    image = os.path.join(work, "card.img")
    run(["truncate", "-s", f"{size_mb}M", image])
    run(["mkfs.ext4", "-q", "-F", image])
    mnt = os.path.join(work, "card")
    os.makedirs(mnt, exist_ok=True)
    run(["mount", "-o", "loop", image, mnt])
    return image, mnt


def copy_image(image, dest):
    """The card as a power cut now would leave it: the image file as the
    loop device has written it, without a sync."""
    run(["cp", "--sparse=always", image, dest])


def probe_seconds(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                        "default=noprint_wrappers=1:nokey=1", path], capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None


def step(name, ok, why=""):
    log(f"[powercut] {name}: " + ("ok" if ok else "FAILED " + why))
    if not ok:
        failures.append(name)


def held(app):
    """What a copy holds, in a line: the queue's states, the downloads'
    files with their sizes, the version slots and the complete versions."""
    parts = []
    try:
        entries = json.load(open(os.path.join(app, "downloads.json")))
        parts.append("queue " + ",".join(f"{e.get('id')}={e.get('state')}" for e in entries))
    except (OSError, ValueError) as e:
        parts.append(f"no readable queue ({type(e).__name__})")
    folder = os.path.join(app, "downloads")
    if os.path.isdir(folder):
        parts.append("files " + ",".join(f"{n}:{os.path.getsize(os.path.join(folder, n))}"
                                          for n in sorted(os.listdir(folder))))
    for slot in ("current.a", "current.b"):
        path = os.path.join(app, slot)
        if os.path.exists(path):
            parts.append(f"{slot} {open(path, errors='replace').read().strip()!r}")
    versions = os.path.join(app, "versions")
    if os.path.isdir(versions):
        parts.append("versions " + ",".join(
            n + ("(complete)" if os.path.exists(os.path.join(versions, n, ".complete")) else "(partial)")
            for n in sorted(os.listdir(versions))))
    return "; ".join(parts)


def check_copy(name, copy, work, program, bin_dir, expect_version=None, check_app=None):
    """Mounts a copy and checks it: no download marked done that is not
    whole, the program starts on it and ends on Menu, then again nothing
    marked done that is not whole; for an install, a complete version."""
    mnt = os.path.join(work, "check")
    os.makedirs(mnt, exist_ok=True)
    run(["mount", "-o", "loop", copy, mnt])
    try:
        app = os.path.join(mnt, "app")

        def done_but_not_whole():
            try:
                entries = json.load(open(os.path.join(app, "downloads.json")))
            except (OSError, ValueError):
                return []  # no readable queue: nothing claims to be done
            bad = []
            for e in entries if isinstance(entries, list) else []:
                if isinstance(e, dict) and e.get("state") == "done":
                    seconds = probe_seconds(os.path.join(app, "downloads", str(e.get("id")) + ".mkv"))
                    if seconds is None or abs(seconds - 6) > 2:
                        bad.append(str(e.get("id")))
            return bad

        log(f"[powercut] {name}: holds " + held(app))
        if check_app:
            check_app(f"{name} (as copied)", app)
        bad = done_but_not_whole()
        step(f"{name}: nothing done that is not whole (as copied)", not bad, " ".join(bad))
        if expect_version is not None:
            out = subprocess.run(["sh", os.path.join(app, "launch.sh"), "--version"], cwd=app,
                                 capture_output=True, text=True, env=program_env(bin_dir))
            step(f"{name}: a complete version starts", VERSION_LINE in out.stdout, out.stdout[-200:])
        with open(os.path.join(work, name.replace(" ", "_") + ".log"), "w") as out:
            p = start_program(app, bin_dir, program, out)
            started = wait_for(lambda: "[Native]" in open(out.name, errors="replace").read(), 60, 0.2)
            time.sleep(2)
            try:
                p.stdin.write(b"m\n")
                p.stdin.flush()
            except OSError:
                pass
            try:
                status = p.wait(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
                status = "still running"
        step(f"{name}: the program starts and ends on Menu", started and status == 0, f"status {status}")
        bad = done_but_not_whole()
        step(f"{name}: nothing done that is not whole (after a start)", not bad, " ".join(bad))
        if check_app:
            check_app(f"{name} (after a start)", app)
    finally:
        subprocess.run(["umount", mnt])


def download_moments(work, program):
    """One video queued on a fresh card; copies mid-piece, in the second
    piece (the first one synced), right after the join (the file has its
    name), right after done, and a second later."""
    media = os.path.join(work, "media")
    os.makedirs(media, exist_ok=True)
    make_media(media)
    server, bin_dir = service(media, 4 * 1024 * 1024)
    image, mnt = new_card(work, 420)  # the program keeps 300 MB free
    copies = []
    try:
        app = os.path.join(mnt, "app")
        os.makedirs(app)
        queue = [{"id": ID, "title": "Power cut", "author": "A", "views": "", "duration": "0:06",
                  "thumbnail_url": "", "state": "queued", "reason": "", "seconds": 6, "video_done": 0,
                  "video_length": 0, "audio_done": 0, "audio_length": 0}]
        json.dump(queue, open(os.path.join(app, "downloads.json"), "w"))
        run(["sync", "-f", app])
        part = os.path.join(app, "downloads", ID + ".video.part")
        joined = os.path.join(app, "downloads", ID + ".mkv")
        moments = [
            ("mid-piece", lambda: os.path.exists(part) and 1 << 20 < os.path.getsize(part) < 10 << 20),
            ("in the second piece", lambda: os.path.exists(part) and os.path.getsize(part) > 11 << 20),
            ("after the join", lambda: os.path.exists(joined)),
            ("after done", lambda: '"done"' in open(os.path.join(app, "downloads.json")).read()),
        ]
        with open(os.path.join(work, "download-run.log"), "w") as out:
            p = start_program(app, bin_dir, program, out)
            for name, moment in moments:
                if not wait_for(moment, 120, 0.005):
                    step(f"download: {name} reached", False, "never")
                    continue
                dest = os.path.join(work, name.replace(" ", "-") + ".img")
                copy_image(image, dest)
                copies.append((f"download {name}", dest))
            time.sleep(1)
            dest = os.path.join(work, "a-second-after-done.img")
            copy_image(image, dest)
            copies.append(("download a second after done", dest))
            press_menu_and_wait(p)
    finally:
        subprocess.run(["umount", mnt])
        server.kill()
    for name, dest in copies:
        check_copy(name, dest, work, program, bin_dir)


def install_moments(work, program):
    """update.zip (this program) on a card that holds the same program:
    the image is copied again and again while the start installs it."""
    media = os.path.join(work, "install-service")
    os.makedirs(media, exist_ok=True)
    server, bin_dir = service_stub(media)
    image, mnt = new_card(work, max(96, 3 * os.path.getsize(program) // (1 << 20) + 40))
    copies = []
    try:
        app = os.path.join(mnt, "app")
        os.makedirs(os.path.join(app, "bin"))
        shutil.copy(program, os.path.join(app, "bin", "mirabel"))
        shutil.copy(os.path.join(ROOT, "package", "launch.sh"), app)
        pkg = os.path.join(work, "pkg")
        os.makedirs(os.path.join(pkg, "mirabel", "bin"))
        shutil.copy(program, os.path.join(pkg, "mirabel", "bin", "mirabel"))
        shutil.copy(os.path.join(ROOT, "package", "launch.sh"), os.path.join(pkg, "mirabel"))
        run(["sh", "-c", "cd \"$1\" && zip -q -r \"$2\" mirabel", "sh", pkg, os.path.join(app, "update.zip")])
        run(["sync", "-f", app])
        with open(os.path.join(work, "install-run.log"), "w") as out:
            p = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", "sh", "launch.sh"], cwd=app,
                                 stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                 env=program_env(bin_dir))
            n = 0
            end = time.time() + 60
            while time.time() < end and n < 12:
                text = open(out.name, errors="replace").read()
                dest = os.path.join(work, f"install-{n:02d}.img")
                copy_image(image, dest)
                copies.append((f"install copy {n}", dest))
                n += 1
                if "[Native]" in text:
                    break
            press_menu_and_wait(p)
    finally:
        subprocess.run(["umount", mnt])
        server.kill()
    for name, dest in copies:
        check_copy(name, dest, work, program, bin_dir, expect_version=True)


# The record lists the start reads entry by entry: each holds good entries
# and one damaged entry, which the start keeps aside in NAME.damaged before
# it saves the file without it.
RECORDS = {
    "favorites.json": ("id", [{"id": "fav1", "title": "T", "author": "A", "views": "v", "duration": "1:00",
                               "thumbnail_url": ""}], {"id": "favbad", "title": 5}),
    "history.json": ("id", [{"id": "hist1", "title": "T", "author": "A", "position": 60, "total": 240}],
                     {"id": "histbad", "position": "60"}),
    "subscriptions.json": ("id", [{"id": "UCaaaaaaaaaaaaaaaaaaaaaa", "name": "C"}], {"id": "subbad", "name": 7}),
    "search_history.json": ("query", [{"query": "cats"}], {"query": ["searchbad"]}),
}
FEED = [{"id": "card00000001", "title": "First", "author": "A", "views": "1 view", "duration": "1:00",
         "thumbnail_url": ""}]


def entries_of(path):
    """The entries of a list file, or None when it is missing or no list."""
    try:
        value = json.load(open(path))
    except (OSError, ValueError):
        return None
    return value if isinstance(value, list) else None


def records_intact(name, app):
    """Every good entry is in its file, the damaged one in the file or in
    a NAME.damaged beside it; no file is unreadable."""
    log(f"[powercut] {name}: holds " + "; ".join(
        f"{file} {len(entries_of(os.path.join(app, file)) or [])} entries"
        + "".join(f", {n[len(file):]}" for n in sorted(os.listdir(app)) if n.startswith(file + "."))
        for file in RECORDS))
    for file, (key, good, bad) in RECORDS.items():
        entries = entries_of(os.path.join(app, file))
        if entries is None:
            step(f"{name}: {file} readable", False, "not a list")
            continue
        kept = [e for n in os.listdir(app) if n.startswith(file + ".damaged")
                for e in (entries_of(os.path.join(app, n)) or [])]
        ids = [e.get(key) for e in entries if isinstance(e, dict)]
        missing = [g[key] for g in good if g[key] not in ids]
        bad_kept = bad in entries or bad in kept
        step(f"{name}: {file} keeps every entry", not missing and bad_kept,
             f"missing {missing}, damaged entry kept: {bad_kept}")


def record_moments(work, program):
    """The start reads every record list with a damaged entry in each and
    saves them without it, an export of subscriptions is merged, and Y
    makes the first card a favourite and then not: the image is copied
    again and again through the start and right after each save."""
    stub = os.path.join(work, "records-service")
    os.makedirs(stub, exist_ok=True)
    server, bin_dir = service_stub(stub)
    image, mnt = new_card(work, 64)
    copies = []
    try:
        app = os.path.join(mnt, "app")
        os.makedirs(os.path.join(app, "cache"))
        for file, (_, good, bad) in RECORDS.items():
            json.dump(good + [bad], open(os.path.join(app, file), "w"), indent=2)
        json.dump(FEED, open(os.path.join(app, "cache", "home_feed.json"), "w"))
        with open(os.path.join(app, "subscriptions.csv"), "w") as f:
            f.write("Channel Id,Channel Url,Channel Title\nUCbbbbbbbbbbbbbbbbbbbbbb,"
                    "http://www.youtube.com/channel/UCbbbbbbbbbbbbbbbbbbbbbb,B\n")
        run(["sync", "-f", app])

        def copy(label):
            dest = os.path.join(work, label.replace(" ", "-") + ".img")
            copy_image(image, dest)
            copies.append((f"records {label}", dest))

        def favourites():
            return [e.get("id") for e in entries_of(os.path.join(app, "favorites.json")) or []]

        with open(os.path.join(work, "records-run.log"), "w") as out:
            p = start_program(app, bin_dir, program, out)
            for n in range(40):
                copy(f"at start {n}")
                if os.path.exists(os.path.join(app, "subscriptions.csv.imported")):
                    break
            time.sleep(2)
            for press, want in (("added", True), ("removed", False)):
                p.stdin.write(b"y")
                p.stdin.flush()
                if not wait_for(lambda: ("card00000001" in favourites()) == want, 30, 0.002):
                    step(f"records: the favourite {press}", False, "never saved")
                    continue
                copy(f"after the favourite {press}")
            press_menu_and_wait(p)
    finally:
        subprocess.run(["umount", mnt])
        server.kill()
    for name, dest in copies:
        check_copy(name, dest, work, program, bin_dir, check_app=records_intact)


def service_stub(d):
    """A service that answers nothing (the install needs no network)."""
    server, _ = start_server(d, {"*": {"status": 404, "body": ""}})
    return server, stand_ins(d, "#!/bin/sh\nexit 7\n")


def main():
    if os.geteuid() != 0:
        sys.exit("powercut: needs root (loop mounts)")
    if "--inside" not in sys.argv:
        # Mounts of its own, gone with it.
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), *sys.argv[1:], "--inside"])
    args = [a for a in sys.argv[1:] if a != "--inside"]
    program = os.path.abspath(args[0])
    keep = args[args.index("--keep") + 1] if "--keep" in args else None
    work = keep or tempfile.mkdtemp(prefix="mirabel-powercut-")
    os.makedirs(work, exist_ok=True)
    try:
        os.makedirs(os.path.join(work, "download"), exist_ok=True)
        download_moments(os.path.join(work, "download"), program)
        os.makedirs(os.path.join(work, "install"), exist_ok=True)
        install_moments(os.path.join(work, "install"), program)
        os.makedirs(os.path.join(work, "records"), exist_ok=True)
        record_moments(os.path.join(work, "records"), program)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    log("[powercut] " + ("PASSED" if not failures else "FAILED: " + "; ".join(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
