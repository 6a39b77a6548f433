#!/usr/bin/env python3
"""make demo: the native program against a local stand-in for the service,
so that playback can be tried in the simulator without the real one.

The stand-in is the device check's: a search answer of a few cards whose
first plays a three-minute test pattern (chapters on its position bar, an
English caption track), whose third is a four-second clip, whose second the
service refuses and whose fifth is a live stream; thumbnails for every card.
The media are made once, in the device check's cache. The tests' HTTP
server answers for the service's host names over TLS on 127.0.0.1:443, in a
mount namespace of its own whose /etc/hosts names them; the program runs in
build/demo/run, in a PID namespace of its own, with a recording killall
first on PATH (nothing on the machine is signalled). With a display it
shows its window; headless it reads the keys typed in the terminal.

  demo.py [--cache DIR] [-- PROGRAM ARGUMENTS]

Needs root (the namespaces and port 443)."""
import argparse, os, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import device_check  # noqa: E402  (the check's media and answers)

ROOT = device_check.ROOT
HOSTS = "127.0.0.1 localhost www.youtube.com i.ytimg.com media.test\n::1 localhost\n"
# Runs inside the namespaces: the hosts file over /etc/hosts, the service,
# then the program; the service ends with the program.
INNER = r"""
set -u
mount --bind "$DEMO/hosts" /etc/hosts
cd "$DEMO/service"
python3 "$SOURCE/tests/support/http_server.py" port requests.log routes.json \
  --listen 127.0.0.1:443 --tls cert.pem key.pem &
server=$!
n=0
until [ -s port ] || [ $n -ge 200 ]; do sleep 0.05; n=$((n+1)); done
if [ ! -s port ]; then echo "demo: the local service did not start" >&2; exit 1; fi
cd "$DEMO/run"
PATH="$DEMO/bin:$PATH" CURL_CA_BUNDLE="$DEMO/service/cert.pem" MIRABEL_SERVICE_HOSTS=media.test "$SOURCE/build/native/mirabel" "$@"
status=$?
kill $server 2>/dev/null
exit $status
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", default=os.environ.get("DEVICE_CHECK_CACHE",
                                                          os.path.expanduser("~/.cache/mirabel-device-check")))
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("demo: needs root (a mount and a PID namespace of its own, and port 443)")
    for tool in ("openssl", "ffmpeg", "unshare"):
        if not shutil.which(tool):
            sys.exit(f"demo: {tool} is missing (scripts/setup.sh installs it)")
    print("demo: making the test media (once; kept in " + options.cache + ")", flush=True)
    os.makedirs(options.cache, exist_ok=True)
    service = device_check.shared_files(options.cache)
    demo = os.path.join(ROOT, "build", "demo")
    shutil.rmtree(os.path.join(demo, "service"), ignore_errors=True)
    for sub in ("service", "run", "bin"):
        os.makedirs(os.path.join(demo, sub), exist_ok=True)
    device_check.fill_service(service, os.path.join(demo, "service"))
    open(os.path.join(demo, "hosts"), "w").write(HOSTS)
    killall = os.path.join(demo, "bin", "killall")
    open(killall, "w").write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/killall.log"\nexit 0\n')
    os.chmod(killall, 0o755)
    print("demo: the first card plays the test pattern, the third a short clip, the fifth a live stream; "
          "the second is refused as the service refuses a removed video", flush=True)
    env = dict(os.environ, DEMO=demo, SOURCE=ROOT)
    command = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--mount-proc",
               "sh", "-c", INNER, "sh"] + options.args
    return subprocess.call(command, env=env)


if __name__ == "__main__":
    sys.exit(main())
