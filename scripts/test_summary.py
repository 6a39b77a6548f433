#!/usr/bin/env python3
"""The closing lines of `make test`: each preset's count of passed, failed
and skipped tests (from the JUnit files ctest writes), each skipped test
with what was not run, and one last line over them all and the other checks.

usage: test_summary.py [--check NAME=pass|fail]... PRESET=JUNIT_FILE...

Exits non-zero when a test failed, a preset left no results, a check
failed, or (under CI=true) a test was skipped.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET


def results(path):
    """(passed, failed, skipped names with their reasons) of one JUnit file."""
    passed, failed, skipped = 0, 0, []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        status = case.get("status", "")
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            out = case.findtext("system-out") or ""
            reason = re.search(r"not run: ([^\n]*)", out)
            skipped.append((name, reason.group(1) if reason else "skipped"))
        elif case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed += 1
        else:
            passed += 1
    return passed, failed, skipped


def main(argv):
    checks, presets = [], []
    args = iter(argv)
    for a in args:
        if a == "--check":
            checks.append(next(args).split("=", 1))
        else:
            presets.append(a.split("=", 1))
    ok = True
    total = [0, 0, 0]
    print("=== summary")
    for name, path in presets:
        if not os.path.exists(path):
            print(f"{name}: no results ({path} missing)")
            total[1] += 1
            ok = False
            continue
        passed, failed, skipped = results(path)
        print(f"{name}: {passed} passed, {failed} failed, {len(skipped)} skipped")
        for test, reason in skipped:
            print(f"  not run: {test} ({reason})")
        total[0] += passed
        total[1] += failed
        total[2] += len(skipped)
        ok = ok and failed == 0
    for name, outcome in checks:
        total[0 if outcome == "pass" else 1] += 1
        ok = ok and outcome == "pass"
    if total[2] and os.environ.get("CI") == "true":
        print(f"{total[2]} tests were skipped under CI")
        ok = False
    print(f"tests: {total[0]} passed, {total[1]} failed, {total[2]} skipped")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
