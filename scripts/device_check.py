#!/usr/bin/env python3
"""The device check: both deliverables play a video on an emulated handheld.

For each architecture it boots Debian's own kernel under qemu-system (-M virt)
with a virtio-gpu display (the kernel's /dev/fb0), a uinput gamepad, the
snd-aloop sound card and a Debian root file system of the target
architecture holding ffmpeg, curl, aplay, killall, fbset and python3 (and
nothing of the handheld's firmware). Inside, the tests' HTTP server stands
in for the service's hosts over TLS, and tests/device/conductor.py plays the
scenario: the grid with thumbnails, A to play, pause, resume, seek, B, the
card menu's Download, the downloaded video played with the service stopped,
the phone remote (its page on the guest's network address, a paired phone's
link played), and Menu to exit. Screen dumps are taken by qemu whenever the conductor asks.

  device_check.py [--arch aarch64|armv7]... [--cache DIR]

Prepares the emulated handheld once per architecture in the cache (default
~/.cache/mirabel-device-check; everything from Debian's archive through the
configured package sources), reads the deliverables from dist/ (make dist),
writes screen dumps and logs to build/device/<arch>/, prints one line per
step and exits non-zero when any step failed."""
import argparse, base64, glob, hashlib, json, os, shutil, socket, subprocess, sys, time, zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(ROOT, "tests", "device")
# The kernel package brings kmod; busybox gives the first stage its shell.
PACKAGES = ["ffmpeg", "curl", "alsa-utils", "psmisc", "fbset", "python3", "busybox-static"]
ARCHES = {
    "aarch64": dict(deb="arm64", kernel="linux-image-arm64", qemu="qemu-system-aarch64",
                    machine=["-M", "virt", "-cpu", "cortex-a53"], size=(1280, 720), revision="144", brick=False),
    "armv7": dict(deb="armhf", kernel="linux-image-armmp", qemu="qemu-system-arm",
                  machine=["-M", "virt,highmem=off", "-cpu", "cortex-a15"], size=(1024, 768), revision="143",
                  brick=True),
}
# What the first stage needs to reach the root disk, in loading order (ext4
# asks for crc32c without depending on it).
DISK_MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4"]
HOST_TOOLS = {"mmdebstrap": "mmdebstrap", "qemu-system-aarch64": "qemu-system-arm", "qemu-system-arm": "qemu-system-arm",
              "mkfs.ext4": "e2fsprogs", "cpio": "cpio", "openssl": "openssl", "ffmpeg": "ffmpeg",
              "qemu-aarch64-static": "qemu-user-static"}
STEP_TIMEOUT = 20 * 60  # one architecture's whole run


CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
FONT_LINE = ("[Font] Using /mnt/SDCARD/Apps/mirabel/assets/regular.ttf (WenQuanYi Zen Hei, the first of the 3 faces "
             "of a collection), with the built-in font (Liberation Sans Bold) for the characters it lacks")


def log(line):
    print(line, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def host_tools():
    missing = sorted({pkg for tool, pkg in HOST_TOOLS.items() if not shutil.which(tool)})
    if missing:
        run(["apt-get", "install", "-y", "-q"] + missing, stdout=subprocess.DEVNULL)
    # mmdebstrap runs the target's maintainer scripts through qemu-user.
    binfmt = "/proc/sys/fs/binfmt_misc"
    if not os.path.exists(os.path.join(binfmt, "register")):
        run(["mount", "-t", "binfmt_misc", "binfmt_misc", binfmt])
    for name in ("aarch64", "arm"):
        if not os.path.exists(os.path.join(binfmt, "qemu-" + name)):
            with open(os.path.join(binfmt, "register"), "w") as f:
                f.write(open(f"/usr/lib/binfmt.d/qemu-{name}.conf").read().strip())


def sources():
    """The configured sources of Debian's archive, as mmdebstrap takes them."""
    lines = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*")):
        if not os.path.isfile(path):
            continue
        text = open(path).read()
        if path.endswith(".sources"):
            for stanza in text.split("\n\n"):
                fields = dict(l.split(":", 1) for l in stanza.splitlines() if ":" in l and not l.startswith("#"))
                if fields.get("Types", "").strip() == "deb":
                    for suite in fields["Suites"].split():
                        lines.append(f"deb {fields['URIs'].strip()} {suite} {fields['Components'].strip()}")
        else:
            lines += [l for l in text.splitlines() if l.startswith("deb ")]
    # Debian's archive only: another vendor's repository has no root file
    # system to give.
    lines = [l for l in lines if "/debian" in l.split()[1]]
    return "\n".join(lines) or "deb http://deb.debian.org/debian bookworm main"


def stamp_of(*parts):
    return hashlib.sha256(json.dumps(parts).encode()).hexdigest()[:16]


def prepare(arch, cache):
    """The root disk and kernel of one architecture, made once, and the first
    stage that mounts it (made again when its modules or script change)."""
    a = ARCHES[arch]
    d = os.path.join(cache, a["deb"])
    stamp = stamp_of(PACKAGES, a["kernel"])
    if not (os.path.exists(os.path.join(d, "ready")) and open(os.path.join(d, "ready")).read() == stamp):
        make_root_disk(a, d, stamp)
    first_stage = stamp_of(DISK_MODULES, open(os.path.join(HERE, "initramfs_init.sh")).read())
    done = os.path.join(d, "initrd.ready")
    if not (os.path.exists(done) and open(done).read() == first_stage):
        kver = open(os.path.join(d, "kernel.version")).read()
        modules = os.path.join(d, "modules")
        shutil.rmtree(modules, ignore_errors=True)
        os.makedirs(modules)
        # The modules are read from the disk image itself (no mount needed).
        run(["debugfs", "-R", f"rdump /lib/modules/{kver} {modules}", os.path.join(d, "root.img")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        make_initramfs(os.path.join(modules, kver), kver, os.path.join(d, "initrd.gz"), os.path.join(d, "initramfs"),
                       os.path.join(d, "busybox"))
        shutil.rmtree(modules)
        open(done, "w").write(first_stage)
    return d


def make_root_disk(a, d, stamp):
    log(f"[{a['deb']}] preparing the emulated handheld (once; about ten minutes)")
    tar = os.path.join(d, "root.tar")
    # A preparation stopped after its root archive was made goes on from it.
    if os.path.isdir(d):
        for name in os.listdir(d):
            path = os.path.join(d, name)
            if name not in ("root.tar", "mmdebstrap.log"):
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    os.makedirs(d, exist_ok=True)
    if not os.path.exists(tar):
        partial = os.path.join(d, "partial.tar")  # mmdebstrap reads the format from the name
        run(["mmdebstrap", "--variant=apt", "--architectures=" + a["deb"],
             "--include=" + ",".join(PACKAGES + [a["kernel"]]), "--dpkgopt=path-exclude=/usr/share/doc/*",
             "--dpkgopt=path-exclude=/usr/share/man/*", "--dpkgopt=path-exclude=/usr/share/locale/*",
             # The first stage is made here; Debian's would take long under
             # qemu-user and is not used.
             "--dpkgopt=path-exclude=/etc/kernel/postinst.d/initramfs-tools", "bookworm",
             partial, "-"], input=sources().encode(), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(d, "mmdebstrap.log"), "w"))
        os.rename(partial, tar)
    root = os.path.join(d, "root")
    os.makedirs(root)
    run(["tar", "-C", root, "-xf", tar])
    kver = os.listdir(os.path.join(root, "lib/modules"))[0]
    open(os.path.join(d, "kernel.version"), "w").write(kver)
    shutil.copy(glob.glob(os.path.join(root, "boot/vmlinuz-*"))[0], os.path.join(d, "vmlinuz"))
    shutil.copy(os.path.join(root, "bin/busybox"), os.path.join(d, "busybox"))
    size_mb = int(subprocess.check_output(["du", "-sm", root]).split()[0]) * 13 // 10 + 256
    run(["mkfs.ext4", "-q", "-F", "-L", "root", "-d", root, os.path.join(d, "root.img"), f"{size_mb}M"],
        stdout=subprocess.DEVNULL)
    shutil.rmtree(root)
    os.remove(tar)
    open(os.path.join(d, "ready"), "w").write(stamp)


def make_initramfs(mods, kver, out, work, busybox):
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("bin", "proc", "sys", "dev"):
        os.makedirs(os.path.join(work, sub))
    shutil.copy(busybox, os.path.join(work, "bin/busybox"))
    os.chmod(os.path.join(work, "bin/busybox"), 0o755)
    deps = {}
    for line in open(os.path.join(mods, "modules.dep")):
        path, _, rest = line.partition(":")
        deps[os.path.basename(path).split(".ko")[0].replace("-", "_")] = [path] + rest.split()
    wanted = set()
    for m in DISK_MODULES:
        wanted.update(deps.get(m, []))
    target = os.path.join(work, "lib/modules", kver)
    for path in wanted:
        os.makedirs(os.path.dirname(os.path.join(target, path)), exist_ok=True)
        shutil.copy(os.path.join(mods, path), os.path.join(target, path))
    with open(os.path.join(target, "modules.dep"), "w") as f:
        for line in open(os.path.join(mods, "modules.dep")):
            if line.split(":")[0] in wanted:
                f.write(line)
    open(os.path.join(work, "modules.list"), "w").write(" ".join(m for m in DISK_MODULES if m in deps))
    shutil.copy(os.path.join(HERE, "initramfs_init.sh"), os.path.join(work, "init"))
    os.chmod(os.path.join(work, "init"), 0o755)
    run(f"cd '{work}' && find . | cpio -o -H newc 2>/dev/null | gzip -1 > '{out}'", shell=True)
    shutil.rmtree(work)


# Long enough for the whole scenario (the 1.4.3 run comes back from
# background audio about a minute in, much later under emulation).
PATTERN_SECONDS = 180
# The third card's video: it ends while the check watches (Up next).
SHORT_SECONDS = 4
# The live stream's segments, let out again and again for as long as the
# check runs.
LIVE_SECONDS = 60


def shared_files(cache):
    """The service's certificate and the generated media, made once."""
    d = os.path.join(cache, "service")
    stamp = f"pattern {PATTERN_SECONDS} s, short {SHORT_SECONDS} s, live {LIVE_SECONDS} s, segments host"
    if os.path.exists(os.path.join(d, "ready")) and open(os.path.join(d, "ready")).read() == stamp:
        return d
    os.makedirs(d, exist_ok=True)
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "3650", "-subj", "/CN=www.youtube.com", "-addext",
         "subjectAltName=DNS:www.youtube.com,DNS:i.ytimg.com,DNS:media.test,DNS:sponsor.ajay.app", "-keyout", os.path.join(d, "key.pem"),
         "-out", os.path.join(d, "cert.pem")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The test pattern: red, green, blue and white quadrants, a black square
    # moving along the middle (every frame differs), and a 440 Hz tone.
    n = PATTERN_SECONDS
    pattern = (f"color=red:s=160x90:r=25:d={n}[r];color=lime:s=160x90:r=25:d={n}[g];"
               f"color=blue:s=160x90:r=25:d={n}[b];color=white:s=160x90:r=25:d={n}[w];"
               "[r][g]hstack[top];[b][w]hstack[bottom];[top][bottom]vstack[bg];"
               f"color=black:s=24x24:r=25:d={n}[box];[bg][box]overlay=x='mod(t*80,296)':y=78[v];"
               f"sine=f=440:d={n}:sample_rate=48000[a]")
    run(["ffmpeg", "-loglevel", "error", "-y", "-filter_complex", pattern, "-map", "[v]", "-map", "[a]", "-c:v",
         "libx264", "-profile:v", "baseline", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
         "96k", "-movflags", "+faststart", os.path.join(d, "pattern.mp4")])
    # The same pattern, a few seconds long: a video that ends soon.
    run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(d, "pattern.mp4"), "-t", str(SHORT_SECONDS), "-c",
         "copy", "-movflags", "+faststart", os.path.join(d, "short.mp4")])
    run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=magenta:s=320x180:d=1", "-frames:v", "1",
         os.path.join(d, "thumb.jpg")])
    # The same pattern as a live stream's HLS: a master playlist, the
    # picture's and the sound's media playlists, segments of 2 s.
    live = os.path.join(d, "live")
    shutil.rmtree(live, ignore_errors=True)
    os.makedirs(live)
    run(["ffmpeg", "-loglevel", "error", "-y", "-filter_complex", pattern.replace(f"d={n}", f"d={LIVE_SECONDS}"),
         "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-profile:v", "baseline", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "96k", "-f", "hls",
         "-hls_time", "2", "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8", "-var_stream_map",
         "v:0,agroup:aud a:0,agroup:aud", "-hls_segment_filename", os.path.join(live, "s_%v_%d.ts"),
         os.path.join(live, "p_%v.m3u8")])
    open(os.path.join(d, "ready"), "w").write(stamp)
    return d


def sign_card_update(app, work):
    """Signs the card's update.zip with a key pair made for this check only:
    update.zip.sig beside it, the public half as the owner's keys/check.pub."""
    key = os.path.join(work, "check-key.pem")
    run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], stdout=subprocess.DEVNULL)
    public = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                            capture_output=True).stdout[-32:]
    os.makedirs(os.path.join(app, "keys"), exist_ok=True)
    open(os.path.join(app, "keys", "check.pub"), "w").write(public.hex() + "\n")
    signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in",
                                os.path.join(app, "update.zip")], check=True, capture_output=True).stdout
    open(os.path.join(app, "update.zip.sig"), "w").write(base64.b64encode(signature).decode() + "\n")
    os.unlink(key)


def live_service(s):
    """The fifth card's answer (live.json in the service folder `s`) and the
    routes of its stream: the master playlist as made; the media playlists
    slide on (a segment every 2 s, the newest 30 s listed) and come round
    again with the segments' numbers going on."""
    live = {"playabilityStatus": {"status": "OK"}, "videoDetails": {"videoId": "eeeeeeeeeee", "isLive": True},
            "streamingData": {"hlsManifestUrl": "https://media.test/live/master.m3u8"}}
    json.dump(live, open(os.path.join(s, "live.json"), "w"))
    segments = len(glob.glob(os.path.join(s, "live", "s_0_*.ts")))
    sliding = lambda name: {"hls_live": {"playlist": "live/" + name, "initial": 15, "window": 15, "loop": True}}
    return {"/live/master.m3u8": {"file": "live/master.m3u8", "content_type": "application/vnd.apple.mpegurl"},
            "/live/p_0.m3u8": sliding("p_0.m3u8"), "/live/p_1.m3u8": sliding("p_1.m3u8"),
            "/live/": {"dir": "live", "loop_count": segments}}


def details_answer():
    """The pattern's watch-next answer, for its Details: title, views, date,
    channel and the description (the service's chapters: none, so the
    description's stay)."""
    run_text = lambda text: {"runs": [{"text": text}]}
    details = {"currentVideoEndpoint": {"watchEndpoint": {"videoId": "aaaaaaaaaaa"}},
               "contents": {"twoColumnWatchNextResults": {"results": {"results": {"contents": [
                   {"videoPrimaryInfoRenderer": {
                       "title": run_text("The device check's pattern, in full"),
                       "viewCount": {"videoViewCountRenderer": {"viewCount": {"simpleText": "1,234 views"}}},
                       "dateText": {"simpleText": "Jan 3, 2027"}}},
                   {"videoSecondaryInfoRenderer": {
                       "owner": {"videoOwnerRenderer": {"title": run_text("Mirabel Check"), "navigationEndpoint": {
                           "browseEndpoint": {"browseId": "UCmirabelcheck0000000000"}}}},
                       "attributedDescription": {"content": "0:00 Opening\n1:00 The middle\n2:00 Closing\n\n"
                                                            "MIRABEL DETAILS OVER THE PAUSED PICTURE"}}}]}}}}}
    return details


# The fourth card's sponsor segment: from 1 s to 30 s of the pattern. The
# segments' service is asked by the first four hex digits of the id's
# SHA-256; its answer lists the prefix's videos.
SEGMENT_VIDEO, SEGMENT_START, SEGMENT_END = "ddddddddddd", 1.0, 30.0


def segments_service(s):
    prefix = hashlib.sha256(SEGMENT_VIDEO.encode()).hexdigest()[:4]
    answer = [{"videoID": "dddddddddd0", "segments": [{"category": "sponsor", "segment": [5, 50]}]},
              {"videoID": SEGMENT_VIDEO, "hash": prefix, "segments": [
                  {"category": "sponsor", "actionType": "skip", "segment": [SEGMENT_START, SEGMENT_END],
                   "UUID": "check", "videoDuration": PATTERN_SECONDS}]}]
    json.dump(answer, open(os.path.join(s, "segments.json"), "w"))
    return {"/api/skipSegments/" + prefix: {"file": "segments.json", "content_type": "application/json"}}


def fill_service(service, s):
    """The service's folder `s` (the tests' HTTP server's files and
    routes.json): the shared media and certificate from `service`, the
    search answer's cards and each card's player answer."""
    for name in ("cert.pem", "key.pem", "pattern.mp4", "short.mp4", "thumb.jpg"):
        shutil.copy(os.path.join(service, name), s)
    # A certificate for the service's names from an authority the program
    # does not trust (its own, made afresh each run): the untrusted step.
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "30", "-subj", "/CN=www.youtube.com", "-addext",
         "subjectAltName=DNS:www.youtube.com,DNS:i.ytimg.com,DNS:media.test", "-keyout",
         os.path.join(s, "untrusted.key"), "-out", os.path.join(s, "untrusted.pem")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copytree(os.path.join(service, "live"), os.path.join(s, "live"))
    # The first card is the pattern: its length on the card is the pattern's
    # (the download checks the joined file against it).
    search = open(os.path.join(ROOT, "tests/youtube/fixtures/mweb_search.json")).read()
    first_length = '"lengthText": {"runs": [{"text": "10:05"}]}'
    assert first_length in search, "the search fixture's first card changed"
    minutes, seconds = divmod(PATTERN_SECONDS, 60)
    search = search.replace(first_length, first_length.replace("10:05", f"{minutes}:{seconds:02d}"), 1)
    # The third card is the short clip: its length ends it naturally.
    third_length = '"lengthText": {"simpleText": "1:02:03"}'
    assert third_length in search, "the search fixture's third card changed"
    search = search.replace(third_length, f'"lengthText": {{"simpleText": "0:{SHORT_SECONDS:02d}"}}', 1)
    # The fifth card is on air now, as the service marks it.
    fifth_views, fifth_length = '"viewCountText": {"simpleText": "5 views"}', '"lengthText": {"simpleText": "0:42"}'
    assert fifth_views in search and fifth_length in search, "the search fixture's fifth card changed"
    search = search.replace(fifth_views, '"viewCountText": {"runs": [{"text": "12"}, {"text": " watching"}]}', 1)
    search = search.replace(fifth_length, '"badges": [{"metadataBadgeRenderer": {"style": '
                            '"BADGE_STYLE_TYPE_LIVE_NOW", "label": "LIVE"}}]', 1)
    open(os.path.join(s, "search.json"), "w").write(search)
    size = os.path.getsize(os.path.join(s, "pattern.mp4"))
    # Its answer has chapters (the position bar names them) and an English
    # track, whose one caption lasts the whole pattern.
    player = {"playabilityStatus": {"status": "OK"},
              "videoDetails": {"shortDescription": "0:00 Opening\n1:00 The middle\n2:00 Closing"},
              "streamingData": {"formats": [{"itag": 18, "url": "https://media.test/media/pattern.mp4",
                                             "mimeType": "video/mp4", "audioChannels": 2,
                                             "contentLength": str(size)}]},
              "captions": {"playerCaptionsTracklistRenderer": {"captionTracks": [
                  {"baseUrl": "https://www.youtube.com/api/timedtext?v=aaaaaaaaaaa&lang=en", "languageCode": "en",
                   "name": {"simpleText": "English"}}]}}}
    json.dump(player, open(os.path.join(s, "player.json"), "w"))
    json.dump(details_answer(), open(os.path.join(s, "next.json"), "w"))
    captions = {"events": [{"tStartMs": 0, "dDurationMs": PATTERN_SECONDS * 1000,
                            "segs": [{"utf8": "MIRABEL CAPTIONS OVER THE PATTERN"}]}]}
    json.dump(captions, open(os.path.join(s, "captions.json"), "w"))
    # The third card is the short pattern, with neither chapters nor captions.
    short = {"playabilityStatus": {"status": "OK"},
             "streamingData": {"formats": [{"itag": 18, "url": "https://media.test/media/short.mp4",
                                            "mimeType": "video/mp4", "audioChannels": 2,
                                            "contentLength": str(os.path.getsize(os.path.join(s, "short.mp4")))}]}}
    json.dump(short, open(os.path.join(s, "short.json"), "w"))
    # The second card is refused, as the service says it of a removed video.
    refused = {"playabilityStatus": {"status": "UNPLAYABLE", "reason": "This video is not available"}}
    # The first card's request as VISIONOS (the only client whose body ends
    # with its playbackContext) is asked to sign in, as a bot check: the
    # next client of the order plays it.
    bot_check = {"playabilityStatus": {"status": "LOGIN_REQUIRED", "reason": "Sign in to confirm you're not a bot"}}
    routes = {"/youtubei/v1/search": {"file": "search.json", "content_type": "application/json"},
              "/youtubei/v1/next": {"file": "next.json", "content_type": "application/json"},
              "/youtubei/v1/player": {"by_body": {
                  '"signatureTimestamp":20717}},"racyCheckOk":true,"videoId":"aaaaaaaaaaa"':
                      {"body": json.dumps(bot_check), "content_type": "application/json"},
                  "bbbbbbbbbbb": {"body": json.dumps(refused), "content_type": "application/json"},
                  "ccccccccccc": {"file": "short.json", "content_type": "application/json"},
                  "eeeeeeeeeee": {"file": "live.json", "content_type": "application/json"},
                  "videoId": {"file": "player.json", "content_type": "application/json"}}},
              "/media/pattern.mp4": {"file": "pattern.mp4", "ranges": True, "content_type": "video/mp4"},
              "/media/short.mp4": {"file": "short.mp4", "ranges": True, "content_type": "video/mp4"},
              "/api/timedtext": {"file": "captions.json", "content_type": "application/json"},
              **segments_service(s),
              **live_service(s),
              "*": {"file": "thumb.jpg", "content_type": "image/jpeg"}}
    json.dump(routes, open(os.path.join(s, "routes.json"), "w"))


def check_disk(arch, service, work):
    """The check's own disk: the scripts, the app folder and the service."""
    a = ARCHES[arch]
    d = os.path.join(work, "check")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "service"))
    for name in ("init.sh", "conductor.py"):
        shutil.copy(os.path.join(HERE, name), d)
    shutil.copy(os.path.join(ROOT, "tests/support/http_server.py"), d)
    open(os.path.join(d, "revision"), "w").write(a["revision"])
    open(os.path.join(d, "hosts"), "w").write(
        "127.0.0.1 localhost www.youtube.com i.ytimg.com media.test sponsor.ajay.app\n")
    if a["brick"]:
        open(os.path.join(d, "trimui_device.txt"), "w").write("TrimUI Brick\n")
    # The package as a user unpacks it, with this architecture's program.
    with zipfile.ZipFile(os.path.join(ROOT, "dist/mirabel.zip")) as z:
        z.extractall(d)
    os.rename(os.path.join(d, "mirabel"), os.path.join(d, "app"))
    shutil.copy(os.path.join(ROOT, "dist", "mirabel-" + arch), os.path.join(d, "app/bin/mirabel"))
    # A CJK collection as the owner's font (Debian's fonts-wqy-zenhei): the
    # program reads its first face and draws what it lacks from its own.
    if os.path.exists(CJK_FONT):
        shutil.copy(CJK_FONT, os.path.join(d, "app/assets/regular.ttf"))
    for path in glob.glob(os.path.join(d, "app/**"), recursive=True):
        if path.endswith((".sh", "/bin/mirabel")):
            os.chmod(path, 0o755)
    # The same package dropped onto the card as update.zip: the first start
    # installs it (its progress on the splash) and runs it as version 1.
    app = os.path.join(d, "app")
    with zipfile.ZipFile(os.path.join(work, "update.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(glob.glob(os.path.join(app, "**"), recursive=True)):
            if os.path.isfile(path):
                z.write(path, "mirabel/" + os.path.relpath(path, app))
    shutil.move(os.path.join(work, "update.zip"), os.path.join(app, "update.zip"))
    sign_card_update(app, work)
    # Two subscribed channels for Manage subscriptions (their feeds are not
    # served: the tab stays empty and says so).
    json.dump([{"id": "UCsXVk37bltHxD1rDPwtNM8Q", "name": "Kurzgesagt – In a Nutshell"},
               {"id": "UCPiWIjwDZQo3UobMqvi4ggg", "name": "Cirque du Soleil"}],
              open(os.path.join(d, "app/subscriptions.json"), "w", encoding="utf-8"), ensure_ascii=False)
    fill_service(service, os.path.join(d, "service"))
    image = os.path.join(work, "check.img")
    size_mb = int(subprocess.check_output(["du", "-sm", d]).split()[0]) * 2 + 64
    run(["mkfs.ext4", "-q", "-F", "-L", "check", "-d", d, image, f"{size_mb}M"], stdout=subprocess.DEVNULL)
    return image


class QMP:
    def __init__(self, path):
        for _ in range(200):
            try:
                self.s = socket.socket(socket.AF_UNIX)
                self.s.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.f = self.s.makefile("rw")
        self.f.readline()
        self.cmd("qmp_capabilities")

    def cmd(self, name, **kw):
        self.f.write(json.dumps({"execute": name, "arguments": kw}) + "\n")
        self.f.flush()
        while True:
            r = json.loads(self.f.readline())
            if "return" in r or "error" in r:
                return r


class Picture:
    """A qemu screen dump (PPM)."""

    def __init__(self, path):
        data = open(path, "rb").read()
        parts = data.split(b"\n", 3)
        self.w, self.h = map(int, parts[1].split())
        self.px = parts[3]

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.px[i:i + 3])

    def region_differs(self, other, box):
        x0, y0, x1, y1 = box
        return any(self.at(x, y) != other.at(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2))

    def save_png(self, path):
        import struct, zlib
        raw = b"".join(b"\0" + self.px[y * self.w * 3:(y + 1) * self.w * 3] for y in range(self.h))

        def chunk(t, b):
            return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)

        open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def near(rgb, want, tolerance=60):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class Grid:
    """The grid's layout on a w x h screen: card k's top left corner is
    card(k); its thumbnail starts 6 pixels in."""

    def __init__(self, w, h):
        narrow, short = w < 1025, h < 721
        self.card_w = (w - (84 if narrow else 140)) // 3
        self.thumb_w, self.thumb_h = self.card_w - 12, self.card_w * 9 // 16
        self.card_h = self.thumb_h + 75
        self.left, self.column_step = (24 if narrow else 44), self.card_w + (18 if narrow else 26)
        self.top, self.row_step = (78 if short else 96), self.card_h + (12 if short else 22)

    def card(self, k):
        return self.left + (k % 3) * self.column_step, self.top + (k // 3) * self.row_step


def thumbnail_points(w, h):
    """A point inside each thumbnail of a page's cards (the grid's layout),
    left of the centre, where the selected card shows its play mark."""
    g = Grid(w, h)
    return [(x + 6 + g.thumb_w // 4, y + 6 + g.thumb_h // 3) for x, y in map(g.card, range(6))]


def position_bar(w, h):
    """The player's position bar over the picture: its first and last
    pixel's x, and its y (the display is the band at the screen's bottom
    seventh)."""
    band_h = h // 7 // 2 * 2
    margin, pad, box_h = w // 16, band_h // 6, band_h - 8
    y = h - band_h + 4 + box_h * 6 // 10 + max(4, box_h // 12) // 2
    return margin + pad + 1, w - margin - pad - 2, y


def quadrants_red(w, h):
    """A point of the pattern's red quadrant on a w x h screen."""
    video_h = min(h, w * 9 // 16)
    return w // 4, (h - video_h) // 2 + video_h // 4


def picture_checks(arch, shots, results):
    """The screen dumps against what the panel should show."""
    a = ARCHES[arch]
    w, h = a["size"]
    video_h = min(h, w * 9 // 16)
    top = (h - video_h) // 2
    # The lower quadrants are looked at just below the middle: the layer's
    # info display, there for the start's 3 s, covers their lower half.
    quadrants = {(w // 4, top + video_h // 4): (255, 0, 0), (3 * w // 4, top + video_h // 4): (0, 255, 0),
                 (w // 4, top + 5 * video_h // 8): (0, 0, 255), (3 * w // 4, top + 5 * video_h // 8): (255, 255, 255)}
    band = (0, top + video_h * 78 // 180, w, top + video_h * 102 // 180)
    magenta = (255, 0, 255)

    def check(name, ok, why):
        results.append((name, ok, why))

    def pattern_in(p):
        return all(near(p.at(x, y), c) for (x, y), c in quadrants.items())

    if "grid" in shots:
        g = shots["grid"]
        centres = thumbnail_points(w, h)
        check("grid-picture", (g.w, g.h) == (w, h) and all(near(g.at(x, y), magenta) for x, y in centres[:5]),
              f"no thumbnail colour at the cards of a {w}x{h} screen")
        # The fifth card (second row, second column) is on air: its LIVE mark
        # in the accent colour where the length goes, at its thumbnail's
        # bottom right; the fourth card's length mark is not.
        grid = Grid(w, h)

        def accent(k):
            cx, cy = grid.card(k)
            return sum(1 for x in range(cx + grid.thumb_w - 60, cx + grid.thumb_w)
                       for y in range(cy + grid.thumb_h - 16, cy + grid.thumb_h) if near(g.at(x, y), (255, 0, 51), 40))

        fifth, fourth = accent(4), accent(3)
        check("live-card-mark", fifth > 40 and fourth == 0,
              f"no LIVE mark on the fifth card ({fifth} accent pixels; the fourth card's length mark: {fourth})")
    if "empty-downloads" in shots:
        # No card, and the tab's sentence across the middle of the screen.
        e = shots["empty-downloads"]
        words = any(near(e.at(x, y), (0xAA, 0xAA, 0xAA), 40) for x in range(w // 4, 3 * w // 4)
                    for y in range(h // 2 - 14, h // 2 + 2))
        check("empty-downloads-tab", words and not any(near(e.at(x, y), magenta) for x, y in thumbnail_points(w, h)),
              "no sentence, or cards, on the empty Downloads tab")
    if "playlists-tab" in shots:
        # Two cards (the Queue row and Watch later, neither with a picture
        # yet) and no third: the second card's body right of its short title,
        # the page's background where a third would be.
        t = shots["playlists-tab"]
        grid = Grid(w, h)
        y = grid.top + grid.thumb_h + 40
        body = lambda k: t.at(grid.card(k)[0] + grid.card_w - 10, y)
        check("playlists-tab", near(body(1), (0x21, 0x21, 0x21), 8) and near(body(2), (0x0F, 0x0F, 0x0F), 8)
              and not any(near(t.at(x, y), magenta) for x, y in thumbnail_points(w, h)[:2]),
              "no Queue row and Watch later card on the Playlists tab")
    if "manage" in shots:
        # The list's box: its accent border where the box is centred.
        m = shots["manage"]
        bw, bh = min(w - 60, 760), min(h - 70, 560)
        bx, by = (w - bw) // 2, (h - bh) // 2
        check("manage-list", near(m.at(w // 2, by), (255, 0, 51)) and near(m.at(bx, h // 2), (255, 0, 51)),
              "no Manage subscriptions box on the screen")
    if "up-next" in shots:
        # Up next's panel over the dimmed last frame: the fourth card's
        # (magenta) thumbnail at its left, the dark box to its right.
        u = shots["up-next"]
        pw = min(w - 80, 720)
        px, py = (w - pw) // 2, (h - 220) // 2
        # Around it the clip's last frame, dimmed: its red quarter at the
        # top left.
        check("up-next-picture", near(u.at(px + 24 + 112, py + 50 + 63), magenta)
              and near(u.at(px + pw - 30, py + 110), (0x14, 0x14, 0x14), 30)
              and near(u.at(w // 8, h // 8), (101, 0, 0), 40),
              "no Up next panel with the next video's thumbnail over the dimmed last frame")
    if "reason" in shots:
        # The reason's box, dark, where the grid's second card was.
        r = shots["reason"]
        x, y = thumbnail_points(w, h)[1]
        check("reason-screen", near(r.at(w // 2 - 100, h // 2 + 2), (20, 20, 20), 40) and not near(r.at(x, y), magenta),
              f"no reason box on the player's screen (pixel {r.at(w // 2 - 100, h // 2 + 2)})")
    if "reason-back" in shots:
        x, y = thumbnail_points(w, h)[1]
        check("reason-back-to-grid", near(shots["reason-back"].at(x, y), magenta), "the grid is not back")
    if "video1" in shots and "video2" in shots:
        v1, v2 = shots["video1"], shots["video2"]
        check("video-picture", pattern_in(v1) and pattern_in(v2), "the pattern's colours are not where the filter puts them")
        check("video-moves", v1.region_differs(v2, band), "two dumps a second apart show the same frame")
    if "paused1" in shots and "paused2" in shots:
        p1, p2 = shots["paused1"], shots["paused2"]
        check("pause-freezes", not p1.region_differs(p2, band), "the picture moved while paused")
        if a["revision"] == "144":
            # The paused display: the dark control bar (over the pattern's
            # blue quadrant) drawn over the captured frame (its red quadrant).
            bar = p1.at(w // 4, h - 20)
            check("pause-display", near(p1.at(w // 4, top + video_h // 4), (255, 0, 0)) and max(bar) < 120,
                  f"no paused display over the captured frame (bar pixel {bar})")
        else:
            check("pause-frame-kept", pattern_in(p1), "the frozen frame is not on screen")
    if "resumed1" in shots and "resumed2" in shots:
        check("resume-moves", shots["resumed1"].region_differs(shots["resumed2"], band), "still frozen after resuming")
    # The layer over the playing picture: the band is the bottom seventh of
    # the screen; with the menu, the bottom half.
    band_h = h // 7 // 2 * 2
    band_top = h - band_h
    if "seek-bar" in shots:
        # The position bar's start, in the accent colour (the video is past
        # its start), on the display's box.
        x, _, bar_y = position_bar(w, h)
        check("position-bar-picture", near(shots["seek-bar"].at(x, bar_y), (255, 0, 51)),
              f"no position bar after the seek (pixel {shots['seek-bar'].at(x, bar_y)} at {x},{bar_y})")
    if "info-display" in shots:
        # The info display over the moving pattern: its box dark over the
        # blue quadrant, the red quadrant above it.
        i = shots["info-display"]
        box = i.at(w // 4, h - 2 * band_h + 12)
        check("info-display-picture", max(box) < 90 and near(i.at(*quadrants_red(w, h)), (255, 0, 0)),
              f"no info display over the playing picture (box {box})")
    if "volume-line" in shots:
        v = shots["volume-line"]
        check("volume-line-picture", max(v.at(w // 4, band_top + 6)) < 90,
              f"no volume line over the picture (pixel {v.at(w // 4, band_top + 6)})")
    if "menu" in shots:
        # The box's first row outlined in the accent colour, the box dark
        # over the pattern's white quadrant, the picture beside it.
        m = shots["menu"]
        layer_top = h - h // 2 // 2 * 2
        box_x = (w - min(520, w * 45 // 100) // 2 * 2) // 4 * 2
        box = m.at(w // 2 + 40, layer_top + 100)
        outline = m.at(box_x + 20, layer_top + 44 + 17)
        check("player-menu-picture", max(box) < 70 and near(outline, (255, 0, 51)) and
              near(m.at(*quadrants_red(w, h)), (255, 0, 0)),
              f"no menu box over the playing picture (pixels {box}, {outline})")
    if "details" in shots:
        # The Details box over the paused pattern, dimmed: its red quadrant
        # left of the box (the pattern's corner holds a black mark), no grid.
        corner = shots["details"].at(w // 64, top + video_h // 4)
        check("details-over-picture", corner[0] > max(corner[1], corner[2]) + 30 and
              not near(shots["details"].at(*thumbnail_points(w, h)[0]), magenta),
              f"no Details screen over the paused picture (pixel {corner} left of the box)")
    if "details-back" in shots:
        check("details-back-paused", near(shots["details-back"].at(w // 4, top + video_h // 4), (255, 0, 0)),
              "the paused picture is not back after the Details")
    if "captions1" in shots and "captions2" in shots:
        c1, c2 = shots["captions1"], shots["captions2"]
        white = sum(1 for x in range(w // 2 - 200, w // 2) for y in range(band_top + band_h // 2, h)
                    if min(c1.at(x, y)) > 0xD0)
        check("caption-over-video", white > 30 and c1.region_differs(c2, band),
              f"no caption line ({white} white pixels) over the moving pattern")
    if "back1" in shots:
        b = shots["back1"]
        x, y = thumbnail_points(w, h)[0]
        check("back-to-grid", near(b.at(x, y), magenta), "the grid is not back")
        if "back2" in shots:
            check("banner-counts", b.region_differs(shots["back2"], (0, h - 140, w, h)),
                  "the background-audio banner did not change")
    if "screen-dark" in shots and "screen-woken" in shots:
        # The panel as qemu shows it: black while the screen is off (this
        # machine has no backlight: blanked), the grid again once woken.
        x, y = thumbnail_points(w, h)[0]
        dark = shots["screen-dark"]
        check("screen-off-picture", max(dark.at(x, y)) < 8 and max(dark.at(w // 2, h - 60)) < 8,
              f"the panel is not dark (pixels {dark.at(x, y)}, {dark.at(w // 2, h - 60)})")
        check("screen-woken-picture", near(shots["screen-woken"].at(x, y), magenta), "the grid is not back")
    if "again" in shots:
        check("again-picture", pattern_in(shots["again"]), "the video is not back full screen")
    if "live1" in shots and "live2" in shots:
        l1, l2 = shots["live1"], shots["live2"]
        check("live-picture", pattern_in(l1) and pattern_in(l2) and l1.region_differs(l2, band),
              "the live stream's pattern is not on screen, or does not move")
    if "live-edge" in shots:
        # At the edge the bar is full: its end, in the accent colour.
        _, x, bar_y = position_bar(w, h)
        check("live-edge-display", near(shots["live-edge"].at(x, bar_y), (255, 0, 51)),
              f"no full position bar at the live edge (pixel {shots['live-edge'].at(x, bar_y)} at {x},{bar_y})")
    if "offline" in shots:
        check("offline-picture", pattern_in(shots["offline"]), "the downloaded video is not on screen")


def run_arch(arch, cache):
    a = ARCHES[arch]
    out = os.path.join(ROOT, "build/device", arch)
    shutil.rmtree(out, ignore_errors=True)
    work = os.path.join(out, "work")
    os.makedirs(work)
    d = prepare(arch, cache)
    image = check_disk(arch, shared_files(cache), work)
    w, h = a["size"]
    console = os.path.join(out, "console.log")
    qsock = os.path.join(work, "qmp.sock")
    cmd = [a["qemu"], *a["machine"], "-m", "1024", "-smp", "2", "-kernel", os.path.join(d, "vmlinuz"),
           "-initrd", os.path.join(d, "initrd.gz"), "-append", "console=ttyAMA0 quiet panic=-1",
           "-drive", f"file={os.path.join(d, 'root.img')},if=none,id=root,format=raw,snapshot=on",
           "-device", "virtio-blk-pci,drive=root", "-drive", f"file={image},if=none,id=check,format=raw",
           "-device", "virtio-blk-pci,drive=check", "-device", f"virtio-gpu-pci,xres={w},yres={h}",
           "-display", "none", "-nic", "none", "-serial", f"file:{console}",
           "-qmp", f"unix:{qsock},server=on,wait=off", "-no-reboot"]
    log(f"[{arch}] booting Debian's kernel ({w}x{h}, release {a['revision'][0]}.{a['revision'][1]}.{a['revision'][2]})")
    q = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    qmp = QMP(qsock)
    results, figures, shots, seen, start = [], {}, {}, 0, time.time()
    finished = False
    while True:
        # Once qemu has ended, the console is read one last time.
        ended = q.poll() is not None or time.time() - start > STEP_TIMEOUT
        text = open(console, errors="replace").read() if os.path.exists(console) else ""
        # A line qemu is still writing is read once it is whole.
        lines = (text if ended else text[:text.rfind("\n") + 1]).splitlines()
        for line in lines[seen:]:
            if line.startswith("SHOT ") and not ended:
                name = line.split()[1]
                ppm = os.path.join(work, name + ".ppm")
                qmp.cmd("screendump", filename=ppm)
                time.sleep(0.2)
                if os.path.exists(ppm):
                    shots[name] = Picture(ppm)
                    shots[name].save_png(os.path.join(out, name + ".png"))
            elif line.startswith("STEP "):
                parts = line.split(" ", 3)
                results.append((parts[1], parts[2] == "ok", parts[3] if len(parts) > 3 else ""))
                log(f"[{arch}] {parts[1]}: {'ok' if parts[2] == 'ok' else 'FAILED ' + (parts[3] if len(parts) > 3 else '')}")
            elif line.startswith("FIGURE "):
                _, name, value = line.split()
                figures[name] = value
            elif line.startswith("=== END"):
                finished = True
        seen = len(lines)
        if ended:
            break
        time.sleep(0.1)
    if q.poll() is None:
        q.kill()
    with open(os.path.join(out, "program.log"), "w") as f:
        for line in open(console, errors="replace"):
            if line.startswith("LOG "):
                f.write(line[4:])
    if not finished:
        results.append(("boot", False, "the scenario did not finish in time (see console.log)"))
    checks = []
    expected = ["grid", "empty-downloads", "manage", "reason", "reason-back", "video1", "video2", "paused1", "paused2", "resumed1", "resumed2", "back1"]
    expected += ["back2", "again"] if a["revision"] == "143" else ["screen-dark", "screen-woken"]
    expected += ["seek-bar", "info-display", "volume-line", "menu", "menu-move", "captions1", "captions2", "details",
                 "details-back", "live1", "live2", "live-edge", "offline", "phone-remote", "untrusted-certificate"]
    missing = [name for name in expected if name not in shots]
    if missing:
        checks.append(("screen-dumps", False, "missing: " + " ".join(missing)))
    picture_checks(arch, shots, checks)
    if os.path.exists(CJK_FONT):
        said = [line.strip() for line in open(os.path.join(out, "program.log")) if line.startswith("[Font] ")]
        # Said by the start that installs update.zip and by the version it starts.
        checks.append(("font", bool(said) and all(line == FONT_LINE for line in said),
                       f"the font's log lines are {said!r}"))
    for name, ok, why in checks:
        log(f"[{arch}] {name}: {'ok' if ok else 'FAILED ' + why}")
    results += checks
    for name, value in figures.items():
        log(f"[{arch}] figure {name}: {value}")
    json.dump({"steps": [{"name": n, "ok": ok, "why": why} for n, ok, why in results], "figures": figures},
              open(os.path.join(out, "report.json"), "w"), indent=2)
    return all(ok for _, ok, _ in results) and bool(results)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", action="append", choices=ARCHES)
    ap.add_argument("--cache", default=os.environ.get("DEVICE_CHECK_CACHE",
                                                      os.path.expanduser("~/.cache/mirabel-device-check")))
    args = ap.parse_args()
    for name in ("dist/mirabel.zip", "dist/mirabel-aarch64", "dist/mirabel-armv7"):
        if not os.path.exists(os.path.join(ROOT, name)):
            sys.exit(f"device check: {name} is missing (make dist)")
    host_tools()
    ok = True
    for arch in args.arch or list(ARCHES):
        passed = run_arch(arch, args.cache)
        log(f"[{arch}] {'PASSED' if passed else 'FAILED'} (build/device/{arch}/)")
        ok = ok and passed
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
