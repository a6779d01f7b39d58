#!/usr/bin/env python3
"""Runs the end-to-end cases (tests/e2e/cases, on the harness of
tests/e2e/harness.py): all of them, or the classes and cases named
("Policies", "Policies.test_allowed_modes_grey_the_rest_and_refuse_them").

    python3 tests/e2e/run_e2e.py --exe-dir build/windows --helpers-dir build/windows/tests

A failed case leaves its screenshot and logs in the folder the suite prints.
"""
import argparse
import importlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Suite, log  # noqa: E402
import cases  # noqa: E402


def case_classes():
    """Every case class, by its name."""
    found = {}
    for module in cases.MODULES:
        loaded = importlib.import_module("cases." + module)
        for name, value in vars(loaded).items():
            if isinstance(value, type) and issubclass(value, harness.KiwoCase) and value is not harness.KiwoCase \
                    and value.__module__ == loaded.__name__:
                found[name] = value
    return found


def load_cases(names):
    """The cases named ("Class" or "Class.case"), or all, in the order of
    their classes' names."""
    classes = case_classes()
    loader = unittest.defaultTestLoader
    if not names:
        return [test for name in sorted(classes) for test in loader.loadTestsFromTestCase(classes[name])]
    flat = []
    for name in names:
        cls, _, case = name.partition(".")
        if cls not in classes:
            raise SystemExit("no case class %s" % cls)
        flat += [classes[cls](case)] if case else list(loader.loadTestsFromTestCase(classes[cls]))
    return flat


TIMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "case-times.json")


def case_name(test):
    return ".".join(test.id().split(".")[-2:])


def longest_first(flat):
    """The cases in the order a queue shared by the shards should hand them
    out: the longest of the last run first, so that no shard is left with a
    long case at the end while the others idle. A case not timed yet counts
    as an average one."""
    try:
        with open(TIMES) as f:
            times = json.load(f)
    except (OSError, ValueError):
        times = {}
    usual = sorted(times.values())[len(times) // 2] if times else 10.0
    return sorted(flat, key=lambda test: -times.get(case_name(test), usual))


def shards_for_cores():
    """Two shards on two cores (the cases mostly wait on windows and
    traces), one more per four cores beyond, at most four: each shard is a
    wineserver, an Xvfb and a Kiwo of its own, and more of them on a loaded
    machine make the cases' waits the thing that is measured."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    return max(2, min(4, cores // 4))


def run_shards(args, work):
    """Runs the cases in args.shards processes at once, each with a prefix
    and a display of its own, each taking the next case from one queue (a
    counter in a file) as it finishes the last, so that no shard idles while
    another still has a long list; their closing lines are summed."""
    me = os.path.abspath(__file__)
    queue = os.path.join(work, "queue")
    with open(queue, "w") as f:
        f.write("0")
    shards = shards_for_cores() if args.shards == "auto" else int(args.shards)
    children = []
    for k in range(shards):
        out = open(os.path.join(work, "shard-%d.log" % k), "w")
        cmd = [sys.executable, me, "--exe-dir", args.exe_dir, "--helpers-dir", args.helpers_dir,
               "--work", os.path.join(work, "shard-%d" % k), "--shard", "%d/%d" % (k, shards),
               "--queue", queue, *args.cases]
        children.append((subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=subprocess.STDOUT), out, k))
    passed = failed = 0
    ok = True
    times = {}
    summary = []
    for proc, out, k in children:
        ok = proc.wait() == 0 and ok
        out.close()
        with open(os.path.join(work, "shard-%d.log" % k)) as f:
            text = f.read()
        sys.stdout.write("---- shard %d/%d ----\n%s" % (k, shards, text))
        found = re.findall(r"^(\d+) passed, (\d+) failed$", text, re.M)
        if found:
            passed += int(found[-1][0])
            failed += int(found[-1][1])
        else:
            ok = False
        summary += re.findall(r"^\[e2e\] (?:FLAKY|FAILED) .*$", text, re.M)
        try:
            with open(os.path.join(work, "shard-%d" % k, "case-times.json")) as f:
                times.update(json.load(f))
        except (OSError, ValueError):
            pass
    with open(os.path.join(work, "case-times.json"), "w") as f:
        json.dump(dict(sorted(times.items())), f, indent=0)
    if args.save_times:
        with open(TIMES, "w") as f:
            json.dump({name: round(t, 1) for name, t in sorted(times.items())}, f, indent=0)
            f.write("\n")
    # The cases that failed, at the end where a truncated log still shows them.
    for line in summary:
        print(line)
    print("%d passed, %d failed (%d shards)" % (passed, failed, shards))
    return 0 if ok and failed == 0 else 1


class QueueResult:
    """The sums of the cases a shard ran, in the shape main reads."""

    def __init__(self):
        self.testsRun = 0
        self.failures = []
        self.errors = []
        self.skipped = []

    def add(self, result):
        self.testsRun += result.testsRun
        self.failures += result.failures
        self.errors += result.errors
        self.skipped += result.skipped

    def wasSuccessful(self):
        return not self.failures and not self.errors


def first_line_of_failure(result):
    for _, trace in result.failures + result.errors:
        lines = [line for line in trace.strip().splitlines() if line.strip()]
        return lines[-1] if lines else "?"
    return "?"


def run_from_queue(flat, queue, times):
    """Runs the next case the shared counter names until none is left. A
    case that fails runs once more, at the end, on its own: a case that then
    passes is named FLAKY with what failed the first time, at the end of the
    log, so that a case which depends on the machine's load is seen and
    mended rather than hidden; one that fails twice fails the run."""
    import fcntl
    total = QueueResult()
    runner = unittest.TextTestRunner(verbosity=2)
    again = []
    while True:
        with open(queue, "r+") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            index = int(f.read() or "0")
            f.seek(0)
            f.write(str(index + 1))
            f.truncate()
        if index >= len(flat):
            break
        started = time.monotonic()
        result = runner.run(flat[index])
        times[case_name(flat[index])] = time.monotonic() - started
        if result.wasSuccessful():
            total.add(result)
        else:
            again.append((flat[index], first_line_of_failure(result)))
    for test, why in again:
        log("running %s again after: %s" % (case_name(test), why))
        result = runner.run(test)
        total.add(result)
        if result.wasSuccessful():
            log("FLAKY %s: failed once (%s), passed when run again" % (case_name(test), why))
        else:
            log("FAILED %s: %s; again: %s" % (case_name(test), why, first_line_of_failure(result)))
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe-dir")
    parser.add_argument("--helpers-dir")
    parser.add_argument("--work", default=os.environ.get("KIWO_E2E_WORK"))
    parser.add_argument("--list", action="store_true", help="print the cases and end")
    parser.add_argument("--shards", default="1",
                        help="run the cases in N processes at once, each with its own prefix and display "
                             "(auto: as many as the machine's cores bear)")
    parser.add_argument("--save-times", action="store_true",
                        help="with --shards: keep this run's times of the cases beside the suite, "
                             "where the next runs take the longest first")
    parser.add_argument("--shard", help="K/N: run only every N-th case from the K-th (0-based)")
    parser.add_argument("--queue", help="with --shard: take the cases one by one from this shared counter")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        for test in load_cases([]):
            print(case_name(test))
        return 0
    if not args.exe_dir or not args.helpers_dir:
        parser.error("--exe-dir and --helpers-dir are needed to run cases")
    work = args.work or tempfile.mkdtemp(prefix="kiwo-e2e-")
    os.makedirs(work, exist_ok=True)
    if args.shards != "1" and not args.shard:
        return run_shards(args, work)
    shard, shards = (int(n) for n in args.shard.split("/")) if args.shard else (0, 1)
    harness.SUITE = suite = Suite(args.exe_dir, args.helpers_dir, work, first_display=141 + 10 * shard)
    started = time.monotonic()
    try:
        suite.prepare()
        flat = load_cases(args.cases)
        if args.queue:
            times = {}
            result = run_from_queue(longest_first(flat), args.queue, times)
            with open(os.path.join(work, "case-times.json"), "w") as f:
                json.dump(times, f)
        else:
            result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(flat[shard::shards]))
    finally:
        suite.close()
    log("screenshots in %s, failed cases (if any) in %s; %.0f s" %
        (suite.shots, suite.failures, time.monotonic() - started))
    passed = result.testsRun - len(result.failures) - len(result.errors) - len(result.skipped)
    print("%d passed, %d failed" % (passed, len(result.failures) + len(result.errors)))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
