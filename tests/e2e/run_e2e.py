#!/usr/bin/env python3
"""End-to-end tests: the real kiwo.exe under Wine and Xvfb, driven as a user
drives it.

Every case starts from a known state in the suite's own Wine prefix: no Wine
process running, no settings file, the power-plan double holding the user's
plan. Kiwo runs in Wine's virtual desktop (800x600, taskbar along the bottom,
Kiwo's icon centred at 790,590). Hotkeys are pressed and the menu is walked
with xdotool; the tip and balloon texts come from Wine's tooltip trace
(WINEDEBUG=+tooltips), the mode from the tray icon's pixels, the power plan
from the powrprof.dll double, and the settings from the ini file itself.

    python3 tests/e2e/run_e2e.py --exe-dir build/windows --helpers-dir build/windows/tests

A failed case leaves its screenshot and logs in the folder the suite prints.
"""
import argparse
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import xvfb  # noqa: E402  (the project's one Xvfb starter)

USER_PLAN = "{381B4222-F694-41F0-9685-FF5BB260DF2E}"
SAVER = "{A1841308-3541-4FAB-BC81-F71556F20B4A}"
PERF = "{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}"
DASH = "\u2014"
BALANCED_MODE = "{00000000-0000-0000-0000-000000000000}"
BEST_EFFICIENCY = "{961CC777-2547-4F9D-8174-7D86181B8A7A}"
BEST_PERFORMANCE = "{DED574B5-45A0-4F42-8737-46345C09C238}"
BETTER_PERFORMANCE = "{3AF9B8D9-7C97-431D-AD78-34A8BFEA439F}"
USERS_OWN_PLAN = "{12345678-1234-4321-0102-030405060708}"
PLAN_UNAVAILABLE = ("Windows could not activate this mode %s the power plan may not exist "
                    "on this PC." % "\u2014")

ICON_AT = (790, 590)
def icon_masks():
    """Each mode's glyph at 16 pixels as scripts/make-icons.py draws it: the
    pixels it covers (at least half)."""
    import importlib.util
    script = importlib.util.spec_from_file_location(
        "make_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "make-icons.py"))
    module = importlib.util.module_from_spec(script)
    script.loader.exec_module(module)
    names = {"off": "kiwo-off", "display": "kiwo-display", "system": "kiwo-system", "saver": "kiwo-saver",
             "perf": "kiwo-perf"}
    masks = {}
    for mode, name in names.items():
        shape = module.SHAPES[name][1]
        pixels = module.render(shape, (255, 255, 255), 16, rim_colour=None)
        masks[mode] = [[px[3] >= 128 for px in row] for row in pixels]
    return masks


# The glyphs are one colour, each mode a shape of its own: the tray slot is
# told by its shape.
ICON_MASKS = icon_masks()
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"



def log(msg):
    print("[e2e] " + msg, file=sys.stderr, flush=True)


def wait_for(what, condition, timeout=15.0, interval=0.1):
    """Polls until condition() is truthy; fails the case with `what` otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class Suite:
    """The suite's display, Wine prefix and installed files."""

    def __init__(self, exe_dir, helpers_dir, work, first_display=141):
        self.first_display = first_display
        self.exe_dir = os.path.abspath(exe_dir)
        self.helpers_dir = os.path.abspath(helpers_dir)
        self.work = work
        self.prefix = os.path.join(work, "prefix")
        self.failures = os.path.join(work, "failed-cases")
        self.shots = os.path.join(work, "screenshots")
        self.xvfb = None
        os.makedirs(self.failures, exist_ok=True)
        os.makedirs(self.shots, exist_ok=True)

    # -- environment ---------------------------------------------------
    def env(self, **extra):
        env = dict(os.environ)
        env.update(
            WINEPREFIX=self.prefix,
            WINEARCH="win64",
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;powrprof=n",
            LANG="en_US.UTF-8",
            LC_ALL="",
        )
        env.update(extra)
        return env

    def start_display(self):
        # A display of the suite's own: nothing else's windows can cover Kiwo's.
        self.xvfb, display = xvfb.start(first=self.first_display)
        os.environ["DISPLAY"] = display

    def wine(self, *args, timeout=60, env=None, check=False):
        return subprocess.run(["wine", *args], env=env or self.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                              check=check)

    def reg(self, key, name, value):
        # Right after wineboot, on a loaded machine, the first `reg add` of a
        # fresh prefix now and then fails while the prefix settles: asked
        # again, it goes through. A third failure is a real one.
        for attempt in range(3):
            result = self.wine("reg", "add", key, "/v", name, "/d", value, "/f")
            if result.returncode == 0:
                return
            time.sleep(2)
        raise AssertionError("wine reg add %s /v %s failed: %s" % (key, name, result.stdout.decode("utf-8", "replace")))

    def prepare(self):
        self.start_display()
        log("Wine prefix " + self.prefix)
        subprocess.run(["wineboot", "-i"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        # One virtual desktop with a taskbar for every program of the prefix,
        # so the helper and Kiwo share it, and `wine kiwo.exe` still returns
        # Kiwo's own exit status.
        self.reg(r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
        self.reg(r"HKCU\Software\Wine\Explorer\Desktops", "Default", "800x600")
        # Wine's taskbar is light, as Windows' is with this setting: Kiwo's
        # tray glyphs are then dark.
        self.wine("reg", "add", PERSONALIZE, "/v", "SystemUsesLightTheme", "/t", "REG_DWORD", "/d", "1", "/f",
                  check=True)
        # The shell's handlers for the addresses Kiwo opens record them instead.
        record = r'"C:\kiwo\kiwoctl.exe" record-url "%1"'
        for scheme in ("https", "http", "ms-settings"):
            self.wine("reg", "add", "HKCR\\" + scheme, "/v", "URL Protocol", "/d", "", "/f",
                      check=True)
            self.wine("reg", "add", "HKCR\\%s\\shell\\open\\command" % scheme, "/ve", "/d",
                      record, "/f", check=True)
        self.install()
        self.kill_wine()

    def install(self):
        target = self.c("kiwo")
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.makedirs(target)
        shutil.copy2(os.path.join(self.exe_dir, "kiwo.exe"), target)
        shutil.copy2(os.path.join(self.exe_dir, "kiwo.com"), target)
        shutil.copytree(os.path.join(self.exe_dir, "assets"), os.path.join(target, "assets"))
        shutil.copy2(os.path.join(self.helpers_dir, "kiwoctl.exe"), target)
        shutil.copy2(os.path.join(self.helpers_dir, "powrprof.dll"),
                     self.c("windows", "system32", "powrprof.dll"))

    def c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def kill_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def close(self):
        self.kill_wine()
        if self.xvfb is not None:
            # Ended politely, so that it removes its lock file.
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()


SUITE = None


class KiwoCase(unittest.TestCase):
    """One case: a known state, Kiwo started on demand, evidence kept on failure."""

    def setUp(self):
        self.suite = SUITE
        self.suite.kill_wine()
        self.procs = []
        self.log_path = os.path.join(self.suite.work, "logs", self.id().split(".")[-1] + ".log")
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        power = self.suite.c("kiwo-power")
        shutil.rmtree(power, ignore_errors=True)
        os.makedirs(power)
        self.write(os.path.join(power, "active.txt"), USER_PLAN)
        for settings in glob.glob(self.suite.c("users", "*", "AppData", "Local", "Kiwo")):
            shutil.rmtree(settings)
        for stale in (self.suite.c("kiwo", "kiwo.ini"), self.suite.c("kiwo-urls.txt"),
                      self.suite.c("kiwo", "kiwo-strings-dump.txt")):
            if os.path.exists(stale):
                os.remove(stale)

    def tearDown(self):
        if self._failed():
            folder = os.path.join(self.suite.failures, self.id().split(".")[-1])
            os.makedirs(folder, exist_ok=True)
            self.screenshot(os.path.join(folder, "screen.png"))
            for path in (self.log_path, self.settings_path(), self.power_file("log.txt")):
                if path and os.path.exists(path):
                    shutil.copy2(path, folder)
            log("evidence of the failed case in " + folder)
        self.suite.kill_wine()
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and hasattr(outcome, "success") and not outcome.success:
            return True
        result = getattr(outcome, "result", None)
        return result is not None and any(
            test is self for test, _ in result.failures + result.errors)

    # -- files -----------------------------------------------------------
    @staticmethod
    def write(path, text):
        with open(path, "w", newline="") as f:
            f.write(text)

    @staticmethod
    def read(path):
        try:
            with open(path, encoding="utf-8", newline="") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def settings_path(self):
        portable = self.suite.c("kiwo", "kiwo.ini")
        if os.path.exists(portable):
            return portable
        found = glob.glob(self.suite.c("users", "*", "AppData", "Local", "Kiwo", "kiwo.ini"))
        return found[0] if found else None

    def settings_folder(self):
        users = glob.glob(self.suite.c("users", "*", "AppData", "Local"))
        return os.path.join(users[0], "Kiwo")

    @staticmethod
    def read_bytes(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    @staticmethod
    def write_bytes(path, data):
        with open(path, "wb") as f:
            f.write(data)

    @staticmethod
    def decode_ini(data):
        """The settings text, whatever form an editor saved it in."""
        for mark, codec in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"),
                            (b"\xfe\xff", "utf-16-be")):
            if data.startswith(mark):
                return data[len(mark):].decode(codec)
        return data.decode("utf-8", "replace")

    def ini(self):
        """The settings file's keys: what follows the commented template a
        file Kiwo makes begins with (its own case checks the template)."""
        path = self.settings_path()
        data = self.read_bytes(path) if path else None
        if data is None:
            return None
        text = self.decode_ini(data)
        # The template ends under the [kiwo] header with its commented keys,
        # among which a key Kiwo writes takes its commented line's place.
        if text.startswith("; Kiwo's settings") and "\r\n[kiwo]\r\n" in text:
            lines = text[text.index("\r\n[kiwo]\r\n") + 10:].split("\r\n")
            text = "[kiwo]\r\n" + "\r\n".join(line for line in lines if not line.startswith(";"))
        return text

    def ini_value(self, key):
        text = self.ini() or ""
        match = re.search(r"^%s=(.*)\r$" % re.escape(key), text, re.M)
        return match.group(1) if match else None

    def power_file(self, name):
        return self.suite.c("kiwo-power", name)

    def active_plan(self):
        return self.read(self.power_file("active.txt"))

    def power_log(self):
        return (self.read(self.power_file("log.txt")) or "").splitlines()

    def urls(self):
        return (self.read(self.suite.c("kiwo-urls.txt")) or "").splitlines()

    # -- processes -------------------------------------------------------
    def battery(self, on_mains):
        """A laptop's battery and charger, as /sys/class/power_supply tells
        Wine; read live, so a change is a plug or an unplug."""
        root = os.path.join(self.suite.work, "power_supply")
        files = {"BAT0/type": "Battery", "BAT0/present": "1", "BAT0/capacity": "80",
                 "BAT0/charge_now": "4000000", "BAT0/charge_full": "5000000",
                 "BAT0/charge_full_design": "5000000", "BAT0/voltage_now": "12000000",
                 "BAT0/current_now": "1000000", "AC/type": "Mains",
                 "BAT0/status": "Charging" if on_mains else "Discharging",
                 "AC/online": "1" if on_mains else "0"}
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            self.write(os.path.join(root, name), text + "\n")
        return root

    def plug(self, on_mains):
        self.battery(on_mains)
        result = self.kiwoctl("power-status")
        self.assertEqual(result.returncode, 0, result.stdout)

    def start_kiwo(self, *args, lang="en_US.UTF-8", overrides="powrprof=n", as_user=False,
                   wait=True, debug="+tooltips", battery=None):
        """Starts kiwo.exe; as_user drops root's right to ignore file
        permissions, so that read-only folders act as they do on Windows (the
        wineserver, started by this first Wine process, drops it too)."""
        log_file = open(self.log_path, "ab")
        env = self.suite.env(WINEDEBUG=debug, LANG=lang,
                             WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;" + overrides)
        command = ["wine", r"C:\kiwo\kiwo.exe", *args]
        if as_user:
            command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] + command
        if battery is not None:
            # A mount namespace of Kiwo's own, where the battery files of
            # the case stand over the machine's power supplies.
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount --bind "$0" /sys/class/power_supply && exec "$@"',
                       self.battery(battery)] + command
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log_file,
                                stderr=log_file)
        self.procs.append(proc)
        if wait:
            self.wait_until_running()
        return proc

    def wait_until_running(self):
        wait_for("CleanExit=0 in the settings", lambda: self.ini_value("CleanExit") == "0")
        wait_for("the tray icon", lambda: self.icon_mode() is not None)
        wait_for("the tray tip", lambda: self.tooltip_texts("AddToolT add text"))

    def kiwo_pids(self, program=b"kiwo\\kiwo.exe"):
        """The kiwo.exe processes (or another program's) of this suite's own
        prefix: other runs on the machine keep theirs."""
        mine = ("WINEPREFIX=" + self.suite.prefix).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if program in cmdline.lower() and mine in environ:
                pids.append(int(entry))
        return pids

    def kill_kiwo(self, proc):
        """Kills the Windows process itself, as a crash would end it."""
        for pid in self.kiwo_pids():
            os.kill(pid, signal.SIGKILL)
        proc.wait(timeout=30)
        self.suite.kill_wine()

    def kiwoctl(self, *args, timeout=30):
        return self.suite.wine(r"C:\kiwo\kiwoctl.exe", *args, timeout=timeout)

    def spawn_helper(self, *args):
        # The first program of a session starts Wine's desktop, whose tooltip
        # trace goes where that program's output goes: the case log.
        log_file = open(self.log_path, "ab")
        proc = subprocess.Popen(["wine", r"C:\kiwo\kiwoctl.exe", *args],
                                env=self.suite.env(WINEDEBUG="+tooltips"),
                                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        self.procs.append(proc)
        return proc

    def helper_ready(self, name, *args):
        """Starts the helper with ARGS, which name C:\\NAME, and waits until
        it has written that file; returns the helper and the file's path."""
        path = self.suite.c(name)
        if os.path.exists(path):
            os.remove(path)
        proc = self.spawn_helper(*args)
        wait_for("the helper's " + name, lambda: os.path.exists(path))
        return proc, path

    def helper_pid(self, name, seconds):
        """A sleeping helper of SECONDS, its pid written to C:\\NAME."""
        pid_file = self.suite.c(name)
        if os.path.exists(pid_file):
            os.remove(pid_file)
        self.spawn_helper("sleep", str(seconds), "C:\\" + name)
        wait_for("the helper's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        return self.read(pid_file)

    # -- the screen --------------------------------------------------------
    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def pixels(self, x, y, w, h):
        out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "-depth", "8", "txt:-"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=30).stdout.decode()
        found = []
        for line in out.splitlines()[1:]:
            m = re.search(r"\((\d+),(\d+),(\d+)", line)
            if m:
                found.append(tuple(int(v) for v in m.groups()))
        return found

    def menu_top(self):
        """The top edge of the menu standing above the icon. Wine keeps a
        menu inside the work area, which leaves the taskbar out only once a
        program other than the desktop's first has made a window: the menu
        stands on the taskbar or just above it."""
        column = self.pixels(600, 300, 1, 300)
        for y, pixel in enumerate(column):
            if pixel != (37, 111, 149):
                return 300 + y
        raise AssertionError("no menu above the icon")

    def icon_glyph(self):
        """The tray slot's pixels that stand out from its background (the
        slot's corner), as rows of 22, around where the icon is drawn."""
        # The icon's 16 pixels and a few around, within the 800x600 screen;
        # the taskbar's colour is the one the slot shows most.
        pixels = self.pixels(ICON_AT[0] - 11, ICON_AT[1] - 10, 21, 20)
        if len(pixels) != 21 * 20:
            return None
        background = max(set(pixels), key=pixels.count)
        # Ink where a pixel is at least half as far from the taskbar as the
        # glyph's own colour (its antialiased edge counts as the icon's
        # alpha does); no glyph at all where nothing stands out.
        far = [sum((a - b) ** 2 for a, b in zip(p, background)) for p in pixels]
        most = max(far)
        ink = [most >= 3600 and f > most / 4 for f in far]
        return [ink[y * 21:(y + 1) * 21] for y in range(20)], pixels

    def icon_mode(self):
        """The mode whose glyph the tray slot shows, if any: the shape that
        matches best at any offset of a few pixels, and well."""
        found = self.icon_glyph()
        if found is None:
            return None
        ink, _ = found
        best, best_miss = None, 16 * 16
        for mode, mask in ICON_MASKS.items():
            for dy in range(5):
                for dx in range(6):
                    miss = sum(mask[y][x] != ink[y + dy][x + dx] for y in range(16) for x in range(16))
                    if miss < best_miss:
                        best, best_miss = mode, miss
        return best if best_miss <= 20 else None

    def icon_ink(self):
        """The mean colour of the glyph's pixels, or None."""
        found = self.icon_glyph()
        if found is None:
            return None
        ink, pixels = found
        chosen = [p for p, on in zip(pixels, (i for row in ink for i in row)) if on]
        if not chosen:
            return None
        return tuple(sum(c[i] for c in chosen) // len(chosen) for i in range(3))

    def wait_icon(self, mode):
        wait_for("the %s icon" % mode, lambda: self.icon_mode() == mode)

    # -- the tooltip trace -------------------------------------------------
    def tooltip_texts(self, trace="Show Show tooltip \\d+,"):
        """Every text the tray's tooltips showed, in order; with another trace
        pattern, the texts that trace line names."""
        try:
            with open(self.log_path, "rb") as f:
                data = f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return []
        texts = []
        for m in re.finditer(r'TOOLTIPS_(?:%s) L"((?:[^"\\]|\\.)*)"' % trace, data):
            # Wine's trace escapes a backslash, a quote and each character
            # beyond ASCII.
            texts.append(re.sub(r'\\(\\|"|[0-9a-f]{4})',
                                lambda h: h.group(1) if len(h.group(1)) == 1 else chr(int(h.group(1), 16)),
                                m.group(1)))
        return texts

    def balloons(self):
        return [t for t in self.tooltip_texts() if not t.startswith("Kiwo " + DASH)]

    def wait_balloon(self, text, count=1, timeout=15.0):
        wait_for("balloon %r" % text, lambda: self.balloons().count(text) >= count, timeout=timeout)

    def tip(self, pattern=None):
        """Hovers over the icon and returns the tip a fresh hover shows; with a
        pattern, hovers until the tip matches it whole."""
        def shown():
            before = len(self.tooltip_texts())
            subprocess.run(["xdotool", "mousemove", "400", "300"])
            time.sleep(0.2)
            subprocess.run(["xdotool", "mousemove", str(ICON_AT[0]), str(ICON_AT[1])])
            time.sleep(0.8)
            # Off the icon again: while its tip shows, Wine's tray holds back
            # the next balloon.
            subprocess.run(["xdotool", "mousemove", "400", "300"])
            tips = [t for t in self.tooltip_texts()[before:] if t.startswith("Kiwo " + DASH)]
            if not tips:
                return None
            if pattern is not None and not re.fullmatch(pattern, tips[-1]):
                return None
            return tips[-1]
        return wait_for("a tip matching %r" % pattern, shown, timeout=20, interval=0)

    # -- the user's hands ----------------------------------------------------
    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "250", *keys], check=True)

    def open_menu(self):
        # Xvfb runs no window manager: when a program the shell started ends,
        # the X keyboard focus it took is left on nothing. Give it back to the
        # Wine desktop, or the menu never hears the keys.
        subprocess.run(["xdotool", "search", "--name", "Wine desktop", "windowfocus", "%@"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        before = self.pixels(560, 400, 1, 1)
        subprocess.run(["xdotool", "mousemove", str(ICON_AT[0]), str(ICON_AT[1]), "click", "3"],
                       check=True)
        # The menu covers the desktop above the icon.
        wait_for("the menu", lambda: self.pixels(760, 560, 1, 1) != [(37, 111, 149)]
                 or self.pixels(560, 400, 1, 1) != before, timeout=10)
        # The menu takes the keyboard a moment after it is drawn.
        time.sleep(1.0)

    def menu(self, *keys):
        """Opens the tray menu and walks it with the keyboard."""
        self.open_menu()
        self.keys(*keys)

    def exit_from_menu(self, proc):
        self.menu("Up", "Return")
        return proc.wait(timeout=30)

    def hotkey(self, combo):
        self.keys(combo)


# ----------------------------------------------------------------------------
class StartAndExit(KiwoCase):
    def test_start_single_instance_and_exit(self):
        proc = self.start_kiwo()
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=0\r\n")
        # The new file begins with every key the user may set, commented out.
        whole = self.decode_ini(self.read_bytes(self.settings_path()))
        self.assertTrue(whole.startswith("; Kiwo's settings"), whole)
        self.assertIn("\r\n; Hotkey.KeepScreenOn=Ctrl+Shift+Alt+S\r\n", whole)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.tip(), "Kiwo %s Off" % DASH)
        self.assertEqual(self.balloons(), [], "no hotkey conflict in a clean desktop")
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertIsNone(proc.poll(), "the first instance keeps running")
        # The timer sub-menu is disabled while Off: choosing from it does nothing.
        self.menu(*(["Down"] * 6), "Right", "Return", "Escape", "Escape")
        time.sleep(0.5)
        self.assertEqual(self.tip(), "Kiwo %s Off" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\n")


class Hotkeys(KiwoCase):
    def test_mode_hotkeys_toggle_and_cycle_walks(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On")
        self.wait_icon("display")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Off")
        self.wait_icon("off")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_balloon("Keep PC Awake")
        self.wait_icon("system")
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake" % DASH)
        # Pause cycles on from Keep PC Awake; Alt+` does the same.
        self.hotkey("Pause")
        self.wait_balloon("Power Saver")
        self.wait_icon("saver")
        self.hotkey("alt+grave")
        self.wait_balloon("High Performance")
        self.wait_icon("perf")
        self.hotkey("Pause")
        self.wait_balloon("Off", count=2)
        self.wait_icon("off")


class PowerPlans(KiwoCase):
    def test_user_plan_saved_once_and_restored(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.assertEqual(self.active_plan(), PERF)
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN, "the user's plan, not saver")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # What is in force is read before each change: nothing else is written.
        self.assertEqual([line for line in self.power_log() if line != "PowerGetActiveScheme"], [
            "PowerSetActiveScheme " + SAVER, "PowerSetActiveScheme " + PERF,
            "PowerSetActiveScheme " + USER_PLAN])

    def test_refused_plan_shows_the_failure_and_falls_back_to_off(self):
        self.write(self.power_file("refuse.txt"), PERF)
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon("Windows could not activate this mode %s the power plan may not exist "
                          "on this PC." % DASH)
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")

    def test_a_plan_this_pc_lacks_is_refused_at_once_behind_a_hold(self):
        """Asked for while a program keeps the PC awake, High Performance
        waits behind that hold; on a PC without its plan it is refused at
        once, with the reason, rather than accepted and lost later."""
        self.write(self.power_file("refuse.txt"), PERF)
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 20)
        self.assertEqual(CommandLine.kiwo(self, "awake", "--pid", pid)[0], 0)
        code, out, err = CommandLine.kiwo(self, "performance")
        self.assertEqual(code, 1, out + err)
        self.assertIn("plan", err)
        code, out, _ = CommandLine.kiwo(self, "status", "--json")
        self.assertEqual(code, 0)
        self.assertNotIn("high-performance", out)
        self.assertEqual(self.active_plan(), USER_PLAN)

    def test_crash_recovery_puts_the_plan_back_first(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        self.kill_kiwo(proc)
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # Read first, put back, read back: nothing is put back blind.
        self.assertEqual(self.power_log()[-3:], ["PowerGetActiveScheme", "PowerSetActiveScheme " + USER_PLAN,
                                                 "PowerGetActiveScheme"])
        self.assertEqual(self.icon_mode(), "off")

    def test_exit_restores_and_a_failed_restore_is_retried_next_start(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.write(self.power_file("refuse.txt"), USER_PLAN)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
        self.assertEqual(self.active_plan(), PERF)
        os.remove(self.power_file("refuse.txt"))
        self.suite.kill_wine()
        proc = self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n")
        self.assertEqual(self.active_plan(), USER_PLAN)

    def test_logoff_restores_the_plan(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        result = self.kiwoctl("end-session")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        self.assertIsNone(proc.poll())


class PowerModes(KiwoCase):
    """A Modern Standby laptop: no Power saver or High performance plan, only
    the power modes of the Settings app, one for mains and one for battery."""

    def laptop(self, overlays=True):
        self.write(self.power_file("refuse.txt"), SAVER + "\r\n" + PERF)
        if overlays:
            self.write(self.power_file("overlays.txt"), "offered")

    def power_mode(self):
        return self.read(self.power_file("overlay-mains.txt")) or BALANCED_MODE

    def test_plan_modes_use_the_power_mode_and_put_the_users_back(self):
        self.laptop()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_balloon("Power Saver")
        self.wait_icon("saver")
        self.assertEqual(self.power_mode(), BEST_EFFICIENCY)
        self.assertEqual(self.active_plan(), USER_PLAN, "the plan stays the user's")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), BALANCED_MODE + ";mains")
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon("High Performance")
        self.wait_icon("perf")
        self.assertEqual(self.power_mode(), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), BALANCED_MODE + ";mains")
        self.assertEqual(self.tip(), "Kiwo %s High Performance" % DASH)
        # Sign-out puts the user's mode back.
        self.assertEqual(self.kiwoctl("end-session").returncode, 0)
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        # And so does Exit, after a plan mode chosen again.
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.ini_value("CleanExit"), "1")

    def test_killed_in_a_power_mode_the_next_start_puts_it_back(self):
        self.laptop()
        self.write(self.power_file("overlay-mains.txt"), BEST_PERFORMANCE)  # the user's choice
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.power_mode(), BEST_EFFICIENCY)
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.power_mode(), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.icon_mode(), "off")

    def test_without_plans_or_power_modes_the_mode_is_refused(self):
        self.laptop(overlays=False)
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon(PLAN_UNAVAILABLE)
        self.wait_icon("off")
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertIn(self.ini_value("SavedOverlayGuid"), (None, ""))
        self.assertNotIn("PowerSetActiveOverlayScheme " + BEST_PERFORMANCE, self.power_log())


class WorldChanges(KiwoCase):
    """The PC changes under Kiwo: unplugged and plugged in, the user's own
    plan or power mode picked in Windows behind Kiwo's back."""

    def laptop(self, source_modes=False):
        self.write(self.power_file("refuse.txt"), SAVER + "\r\n" + PERF)
        self.write(self.power_file("overlays.txt"), "offered")
        if source_modes:
            self.write(self.power_file("source-modes.txt"), "offered")
        self.write(self.power_file("overlay-battery.txt"), BETTER_PERFORMANCE)

    def mode_on(self, source):
        return self.read(self.power_file("overlay-%s.txt" % source)) or BALANCED_MODE

    def test_a_plan_mode_follows_the_pc_to_battery_with_its_timer(self):
        self.laptop()
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.menu(*(["Down"] * 6), "Right", "Down", "Return")  # Timer > 1 hour
        self.tip(r"Kiwo %s High Performance \((1:00:00|0:5\d:\d\d) left\)" % DASH)
        self.plug(False)
        self.assertEqual(self.mode_on("battery"), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"),
                         BALANCED_MODE + ";mains," + BETTER_PERFORMANCE + ";battery")
        self.tip(r"Kiwo %s High Performance \((1:00:00|0:5\d:\d\d) left\)" % DASH)
        self.plug(True)
        self.assertEqual(self.icon_mode(), "perf")
        # Power Saver on battery, then Keep PC Awake there, then mains: the
        # tray shows what the PC holds, and each source has its own back.
        self.plug(False)
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.mode_on("battery"), BEST_EFFICIENCY)
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.plug(True)
        self.assertEqual(self.mode_on("mains"), BALANCED_MODE)
        self.assertEqual(self.icon_mode(), "system")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini_value("CleanExit"), "1")

    def test_exit_on_battery_puts_mains_back_once_plugged_in(self):
        self.laptop()
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.plug(False)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.assertEqual(self.mode_on("mains"), BEST_PERFORMANCE, "Windows 10 sets the present source only")
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.suite.kill_wine()
        self.start_kiwo(battery=False)
        self.assertEqual(self.icon_mode(), "off")
        self.plug(True)
        wait_for("the mains mode back", lambda: self.mode_on("mains") == BALANCED_MODE)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")

    def test_windows_11_puts_the_other_source_back_at_once(self):
        self.laptop(source_modes=True)
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.plug(False)
        self.assertEqual(self.mode_on("battery"), BEST_EFFICIENCY)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("mains"), BALANCED_MODE)
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        self.assertIn("PowerSetUserConfiguredACPowerMode " + BALANCED_MODE, self.power_log())

    def test_the_users_newer_choice_stands(self):
        # The power mode picked in Settings over Kiwo's.
        self.laptop()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.write(self.power_file("overlay-mains.txt"), BETTER_PERFORMANCE)
        self.assertEqual(self.kiwoctl("power-status").returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("mains"), BETTER_PERFORMANCE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        # The plan picked in the Control Panel over Kiwo's.
        for name in ("refuse.txt", "overlays.txt", "overlay-mains.txt"):
            os.remove(self.power_file(name))
        self.suite.kill_wine()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.write(self.power_file("active.txt"), USERS_OWN_PLAN)
        self.assertEqual(self.kiwoctl("power-status").returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.active_plan(), USERS_OWN_PLAN)
        self.assertNotIn("PowerSetActiveScheme " + USER_PLAN, self.power_log())


class LockAndBattery(KiwoCase):
    def exec_states(self):
        """The execution states Kiwo asked for, from Wine's relay trace."""
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        return re.findall(r"Call (?:KERNEL32|KERNELBASE|kernel32|kernelbase)\.SetThreadExecutionState"
                          r"\(([0-9a-f]+)\)", data)

    def test_locked_session_lets_the_screen_of_keep_screen_on_sleep(self):
        # Relay only the one call, so the trace stays small and Kiwo fast.
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"),
                   "[kiwo]\r\nScreenOffWhenLocked=1\r\n")
        proc = self.start_kiwo(debug="+tooltips,+relay")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the display request", lambda: self.exec_states()[-1:] == ["80000003"])
        self.assertEqual(self.kiwoctl("session-change", "7").returncode, 0)
        wait_for("the display let go", lambda: self.exec_states()[-1:] == ["80000001"])
        self.assertEqual(self.icon_mode(), "display", "the mode stays Keep Screen On")
        self.assertEqual(self.kiwoctl("session-change", "8").returncode, 0)
        wait_for("the display held again", lambda: self.exec_states()[-1:] == ["80000003"])
        self.assertEqual(self.tip(), "Kiwo %s Keep Screen On" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)


class CommandLine(KiwoCase):
    """kiwo.com against the real kiwo.exe."""

    def kiwo(self, *args, debug="-all", timeout=60):
        # Files, not pipes: a Wine program started on the way (kiwo.exe, the
        # desktop) may keep a pipe open after kiwo.com has ended.
        env = self.suite.env(WINEDEBUG=debug)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(["wine", r"C:\kiwo\kiwo.com", *args], env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=timeout)
            out.seek(0)
            err.seek(0)
            return (result.returncode, out.read().decode("utf-8", "replace").strip(),
                    err.read().decode("utf-8", "replace"))

    def test_no_instance_bad_input_and_help(self):
        code, out, err = self.kiwo("status")
        self.assertEqual(code, 3)
        self.assertIn("kiwo: Kiwo is not running", err)
        code, out, err = self.kiwo("awake", "--for", "soon")
        self.assertEqual(code, 2)
        self.assertIn('kiwo awake: bad duration "soon" (like 90m, 2h, 1h30m)', err)
        code, out, err = self.kiwo("awake", "--pid", "999999")
        self.assertEqual(code, 2)
        self.assertIn("kiwo: no process with id 999999", err)
        code, out, _ = self.kiwo("--help")
        self.assertEqual(code, 0)
        self.assertIn("Usage: kiwo VERB [OPTIONS]", out)
        self.assertIsNone(self.settings_path(), "nothing started, nothing written")

    def test_verbs_on_the_running_instance(self):
        self.start_kiwo()
        code, out, _ = self.kiwo("awake", "--for", "90m")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 1:(30:00|29:[0-5]\d) left$")
        self.wait_icon("system")
        self.tip(r"Kiwo \u2014 Keep PC Awake \(1:(30:00|29:[0-5]\d) left\)")
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual(code, 0)
        self.assertRegex(out, r'^\{"running":true,"mode":"keep-pc-awake","ends":"duration","secondsLeft":\d+,'
                              r'"holds":\[\{"who":"you","why":"","mode":"keep-pc-awake","inForce":true,[^]]*\],"policies":\[\]\}$')
        # --until: two hours from Wine's local time.
        now = time.localtime()
        later = "%02d:%02d" % ((now.tm_hour + 2) % 24, now.tm_min)
        code, out, _ = self.kiwo("screen", "--until", later)
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-screen-on, until %d:%02d \((2:00:00|1:59:[0-5]\d) left\)$"
                         % ((now.tm_hour + 2) % 24, now.tm_min))
        self.wait_icon("display")
        self.tip(r"Kiwo \u2014 Keep Screen On \((2:00:00|1:59:[0-5]\d) left\)")
        # A malformed message is refused, as malformed, and changes nothing.
        probe = json.loads(self.kiwoctl("pipe-send", "{\"kiwo\":1,\"verb\":\"nap\"}").stdout.decode())
        self.assertEqual((probe["accepted"], probe["reason"]), (False, "malformed"))
        self.assertEqual(self.icon_mode(), "display")
        code, out, _ = self.kiwo("saver")
        self.assertEqual((code, out), (0, "power-saver"))
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        code, out, _ = self.kiwo("performance")
        self.assertEqual((code, out), (0, "high-performance"))
        self.wait_icon("perf")
        self.assertEqual(self.active_plan(), PERF)
        self.assertEqual(self.kiwo("off")[:2], (0, "off"))
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.kiwo("saver")[0], 0)
        self.wait_icon("saver")
        # kiwo.exe started again with a verb hands it over.
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", "off", timeout=30)
        self.assertEqual(second.returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.kiwo("status")[:2], (0, "off"))

    def test_pid_of_a_process_that_then_ends(self):
        self.start_kiwo()
        pid_file = self.suite.c("helper.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        self.spawn_helper("sleep", "6", r"C:\helper.pid")
        wait_for("the helper's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        pid = self.read(pid_file)
        code, out, _ = self.kiwo("awake", "--pid", pid, "--who", "helper")
        self.assertEqual((code, out.splitlines()[0]), (0, "keep-pc-awake, while process %s runs" % pid))
        self.wait_icon("system")
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake (helper, PID %s)" % (DASH, pid))
        self.wait_balloon("PID %s ended %s mode turned off." % (pid, DASH))
        self.wait_icon("off")
        # --while: the first process of that name.
        os.remove(pid_file)
        self.spawn_helper("sleep", "6", r"C:\helper.pid")
        wait_for("the helper's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        code, out, _ = self.kiwo("screen", "--while", "kiwoctl.exe")
        self.assertEqual((code, out.splitlines()[0]), (0, "keep-screen-on, while process %s runs" % self.read(pid_file)))
        self.wait_icon("display")
        self.wait_balloon("kiwoctl.exe ended %s mode turned off." % DASH)
        self.wait_icon("off")

    def test_command_runs_awake_and_passes_its_status_through(self):
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        code, _, err = self.kiwo("awake", "--", "cmd", "/c", "exit", "7", debug="+relay")
        self.assertEqual(code, 7)
        states = re.findall(r"SetThreadExecutionState\(([0-9a-f]+)\)", err)
        self.assertEqual(states[:1], ["80000001"], "held before the command ran")
        self.assertEqual(states[-1:], ["80000000"], "let go after it")
        self.assertIsNone(self.settings_path(), "no tray instance was needed")

    def test_mode_verb_starts_kiwo_when_none_runs(self):
        code, out, _ = self.kiwo("awake", "--for", "30m", timeout=90)
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 0:(30:00|29:[0-5]\d) left$")
        wait_for("CleanExit=0 in the settings", lambda: self.ini_value("CleanExit") == "0")
        self.wait_icon("system")
        code, out, _ = self.kiwo("status")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 0:(30:00|29:[0-5]\d) left$")


class CommandLineHardened(KiwoCase):
    """kiwo.com where a command line carries metacharacters, scripts, other
    programs' windows, ended processes and requests at once."""

    kiwo = CommandLine.kiwo

    def batch(self, name, *lines):
        self.write(self.suite.c(name), "\r\n".join(("@echo off",) + lines) + "\r\n")

    def cmd(self, name):
        """Runs a batch file of the case's through cmd, as a user's console does."""
        result = self.suite.wine("cmd", "/c", "C:\\" + name, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def test_the_command_gets_its_arguments_as_typed(self):
        self.batch("t.bat", "echo [%1] [%2] [%3]")
        arguments = ['"x&ver"', '"a|b" "<in>"', '"^" "(a)" "%%"', '"a b" "C:\\dir\\\\" ""',
                     'plain "" "two words"']
        lines = []
        for args in arguments:
            lines += ["echo via kiwo:", r"C:\kiwo\kiwo.com awake -- C:\t.bat " + args,
                      "echo direct:", r"call C:\t.bat " + args,
                      "echo via kiwo:", r"C:\kiwo\kiwo.com awake -- cmd /c echo " + args,
                      "echo direct:", "cmd /c echo " + args]
        lines += ["echo via kiwo:", r'C:\kiwo\kiwo.com awake -- cmd /c if "a b"=="a b" echo same',
                  "echo direct:", 'cmd /c if "a b"=="a b" echo same']
        self.batch("run.bat", *lines)
        code, out = self.cmd("run.bat")
        blocks = re.split(r"^(via kiwo|direct):\n", out, flags=re.M)[1:]
        pairs = list(zip(blocks[0::2], blocks[1::2]))
        self.assertEqual(len(pairs), 2 * (2 * len(arguments) + 1), out)
        for (kind_a, text_a), (kind_b, text_b) in zip(pairs[0::2], pairs[1::2]):
            self.assertEqual((kind_a, kind_b), ("via kiwo", "direct"))
            self.assertEqual(text_a, text_b, "kiwo.com hands on what cmd would")
        self.assertNotIn("Wine", out, "no argument became the command ver")
        self.assertIn("same", out)

    def test_scripts_are_found_through_pathext_and_failures_have_their_status(self):
        os.makedirs(self.suite.c("tools"), exist_ok=True)
        self.write(self.suite.c("tools", "npmish.cmd"), "@echo script ran %*\r\n@exit /b 5\r\n")
        self.batch("run.bat", r"set PATH=C:\tools;%PATH%",
                   r'C:\kiwo\kiwo.com awake -- npmish test "a&b"',
                   "echo status=%ERRORLEVEL%",
                   r"C:\kiwo\kiwo.com awake -- no-such-tool",
                   "echo status=%ERRORLEVEL%")
        code, out = self.cmd("run.bat")
        self.assertIn('script ran test "a&b"', out)
        self.assertIn("status=5", out)
        self.assertIn("status=127", out)

    def test_ctrl_c_reaches_the_command_and_the_tray_leaves_the_consoles_folder(self):
        # Whether Ctrl+C reaches a program is inherited: the command run by
        # kiwo.com must hear it as it would run directly.
        self.batch("run.bat", "echo via kiwo:", r"C:\kiwo\kiwo.com awake -- C:\kiwo\kiwoctl.exe ctrl-c-ignored",
                   "echo direct:", r"C:\kiwo\kiwoctl.exe ctrl-c-ignored")
        code, out = self.cmd("run.bat")
        self.assertEqual(re.findall(r"^(via kiwo|direct):\n(\d)$", out, re.M),
                         [("via kiwo", "0"), ("direct", "0")], out)
        # A tray kiwo.com starts runs in its own folder, as the shortcut
        # starts it: the console's folder stays free to rename or eject.
        os.makedirs(self.suite.c("work here"), exist_ok=True)
        self.batch("start.bat", r'cd /d "C:\work here"', r"C:\kiwo\kiwo.com awake")
        # Files, not a pipe: the tray started on the way would hold a pipe.
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "cmd", "/c", r"C:\start.bat"], env=self.suite.env(), stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out, timeout=120)
        wait_for("CleanExit=0 in the settings", lambda: self.ini_value("CleanExit") == "0")
        self.wait_icon("system")
        folder = self.kiwoctl("tray-folder")
        self.assertEqual(folder.returncode, 0)
        self.assertEqual(folder.stdout.decode().strip().rstrip("\\").lower(), r"c:\kiwo")
        os.rename(self.suite.c("work here"), self.suite.c("work there"))
        shutil.rmtree(self.suite.c("work there"))

    def test_a_command_that_is_no_program_is_named_in_the_message(self):
        self.write(self.suite.c("readme.txt"), "not a program\r\n")
        code, _, err = self.kiwo("awake", "--", r"C:\readme.txt")
        self.assertNotEqual(code, 0)
        self.assertIn('kiwo: could not run "C:\\readme.txt": ', err)
        self.assertNotRegex(err, r"%\d", "no unfilled insert of the system's message")

    def test_a_tray_started_from_another_folder_runs_in_its_own(self):
        # `start "" C:\kiwo\kiwo.exe` from a script's folder, with the
        # settings named relative to it.
        os.makedirs(self.suite.c("work here"), exist_ok=True)
        self.batch("start.bat", r'cd /d "C:\work here"', r'start "" C:\kiwo\kiwo.exe --config mine.ini')
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "cmd", "/c", r"C:\start.bat"], env=self.suite.env(), stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out, timeout=120)
        ini = self.suite.c("work here", "mine.ini")
        wait_for("the settings named relative to the script's folder", lambda: "CleanExit=0" in (self.read(ini) or ""))
        folder = self.kiwoctl("tray-folder")
        self.assertEqual(folder.returncode, 0)
        self.assertEqual(folder.stdout.decode().strip().rstrip("\\").lower(), r"c:\kiwo")

    def run_elevated(self, *args):
        """kiwo.com in a console run as administrator: its status and output."""
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", r"C:\kiwo\kiwoctl.exe", "run-elevated", r"C:\kiwo\kiwo.com",
                                   " ".join(args)], env=self.suite.env(), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=90).returncode
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    def test_an_elevated_console_starts_no_tray_above_the_shell(self):
        # The desktop's shell at an ordinary level, as on a PC with UAC on
        # (Wine gives every process the administrator's full token).
        self.spawn_helper("be-limited-shell", "90")
        wait_for("the shell at an ordinary level",
                 lambda: "shell elevated=0" in (self.read(self.log_path) or ""))
        code, out = self.run_elevated("awake")
        self.assertEqual(code, 3, out)
        self.assertIn("start Kiwo from the Start menu", out)
        self.assertEqual(self.kiwo_pids(), [], "no tray nobody else could reach")
        # A tray that runs already is reached from the elevated console.
        self.start_kiwo()
        code, out = self.run_elevated("awake")
        self.assertEqual(code, 0, out)
        self.wait_icon("system")

    def test_another_programs_window_is_not_asked(self):
        self.helper_ready("spoof.ready", "spoof", r"C:\spoof.ready", "60")
        code, _, err = self.kiwo("status")
        self.assertEqual(code, 3)
        self.assertIn("Kiwo is not running", err)
        code, out, _ = self.kiwo("off")
        self.assertEqual((code, out), (0, "off"), "nothing runs: Off is what the PC has")
        self.assertIsNone(self.settings_path(), "no tray was started for Off")
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual((code, out), (3, '{"running":false}'))

    def test_an_ended_process_is_refused(self):
        self.start_kiwo()
        pid_file = self.suite.c("ended.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        self.spawn_helper("hold-ended", r"C:\ended.pid", "60")
        wait_for("the ended process's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        pid = self.read(pid_file)
        code, _, err = self.kiwo("awake", "--pid", pid)
        self.assertEqual(code, 2)
        self.assertIn("kiwo: no process with id " + pid, err)
        code, _, err = self.kiwo("awake", "--while", "kiwoctl")
        self.assertEqual(code, 2)
        self.assertIn('(did you mean "kiwoctl.exe"?)', err)
        self.assertEqual(self.icon_mode(), "off")

    def test_requests_at_once_each_get_their_own_answer(self):
        self.start_kiwo()
        env = self.suite.env()
        for round_ in range(8):
            minutes = 10 + round_
            procs = []
            for args in (("screen", "--for", "%dm" % minutes), ("awake", "--until", "23:%02d" % round_)):
                out = tempfile.TemporaryFile()
                procs.append((args, out, subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", *args], env=env,
                                                          stdin=subprocess.DEVNULL, stdout=out,
                                                          stderr=subprocess.STDOUT)))
            for args, out, proc in procs:
                code = proc.wait(timeout=60)
                out.seek(0)
                text = out.read().decode("utf-8", "replace")
                out.close()
                self.assertEqual(code, 0, (args, text))
                word = "keep-screen-on" if args[0] == "screen" else "keep-pc-awake"
                self.assertTrue(text.startswith(word + ", "), (args, text))
                if args[0] == "awake":
                    self.assertIn("until 23:%02d" % round_, text)

    def test_a_settings_file_that_cannot_be_written_refuses_at_once(self):
        folder = self.suite.c("kiwo")
        portable = os.path.join(folder, "kiwo.ini")
        self.write(portable, "")
        os.chmod(folder, 0o555)
        try:
            self.start_kiwo(as_user=True)
            os.chmod(portable, 0o444)
            started = time.monotonic()
            code, out, err = self.kiwo("saver")
            self.assertEqual(code, 1)
            self.assertLess(time.monotonic() - started, 10, "answered before the box, not after 15 s")
            self.assertIn("settings file", err)
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not write "C:\\kiwo\\kiwo.ini"'), shown)
            self.assertEqual(self.active_plan(), USER_PLAN)
        finally:
            os.chmod(folder, 0o755)
            os.chmod(portable, 0o644)


class Holds(KiwoCase):
    """Several scripts' holds at once on the real programs: each with its
    owner, each ending with its process, listed by status."""

    kiwo = CommandLine.kiwo

    def status(self):
        code, out, err = self.kiwo("status", "--json")
        self.assertEqual(code, 0, out + err)
        return json.loads(out)

    def test_two_scripts_run_from_cmd_are_named_for_their_scripts(self):
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 30)
        for name in ("backup.bat", "render.cmd"):
            self.write(self.suite.c(name), "@echo off\r\nC:\\kiwo\\kiwo.com awake --pid %s\r\n" % pid)
            result = self.suite.wine("cmd", "/c", "C:\\" + name, timeout=60)
            self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(h["who"] for h in self.status()["holds"]), ["backup.bat", "render.cmd"])

    def test_two_scripts_holds_survive_each_other_and_off(self):
        self.start_kiwo()
        a = self.helper_pid("a.pid", 60)
        b = self.helper_pid("b.pid", 60)
        self.assertEqual(self.kiwo("awake", "--pid", a, "--who", "backup", "--why", "nightly copy")[0], 0)
        self.assertEqual(self.kiwo("screen", "--for", "2m")[0], 0)
        code, out, _ = self.kiwo("off")
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines()[0], "keep-pc-awake, while process %s runs" % a,
                         "script B's off ends its own, not A's hold")
        self.wait_icon("system")
        self.assertEqual(self.kiwo("screen", "--pid", b, "--who", "build")[0], 0)
        self.wait_icon("display")
        status = self.status()
        self.assertEqual(status["mode"], "keep-screen-on")
        self.assertEqual([(h["who"], h["why"], h["mode"], h["pid"], h["inForce"]) for h in status["holds"]],
                         [("backup", "nightly copy", "keep-pc-awake", int(a), False),
                          ("build", "", "keep-screen-on", int(b), True)])
        code, out, _ = self.kiwo("status")
        # Beside the name it chose, the process that asked (kiwo.com).
        self.assertIn("* build: keep-screen-on, while process %s runs [asked by kiwo.com, PID " % b, out)
        self.assertEqual(self.kiwo("off", "--who", "BUILD")[0], 0)
        self.wait_icon("system")
        self.assertEqual([h["who"] for h in self.status()["holds"]], ["backup"])
        self.assertEqual(self.kiwo("off", "--all")[:2], (0, "off"))
        self.wait_icon("off")
        self.assertEqual(self.status()["holds"], [])

    def test_while_holds_as_long_as_any_process_of_that_name_runs(self):
        self.start_kiwo()
        first = self.helper_pid("first.pid", 4)
        second = self.helper_pid("second.pid", 14)
        code, out, _ = self.kiwo("awake", "--while", "kiwoctl.exe")
        self.assertEqual(code, 0, out)
        held = self.status()
        self.assertEqual((held["ends"], held["process"]), ("process", "kiwoctl.exe"))
        # The first one ends after 4 s: the hold moves on to the second.
        time.sleep(7)
        held = self.status()
        self.assertEqual((held["mode"], held["pid"]), ("keep-pc-awake", int(second)), first)
        self.assertEqual(self.icon_mode(), "system")
        self.wait_balloon("kiwoctl.exe ended %s mode turned off." % DASH, timeout=30)
        self.wait_icon("off")

    def test_a_console_hold_is_listed_and_ends_with_its_console(self):
        self.start_kiwo()
        proc = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "render", "--why", "frames", "--",
                                 r"C:\kiwo\kiwoctl.exe", "sleep", "8", r"C:\render.pid"],
                                env=self.suite.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the command's hold in the list",
                     lambda: [h["who"] for h in self.status()["holds"]] == ["render"], timeout=30)
            self.assertEqual(self.status()["holds"][0]["why"], "frames")
            self.wait_icon("system")
            self.assertEqual(proc.wait(timeout=60), 0)
            wait_for("the hold gone with its console", lambda: self.status()["holds"] == [], timeout=15)
            self.wait_icon("off")
        finally:
            if proc.poll() is None:
                proc.kill()

    def test_a_hold_on_the_channel_names_who_asked_and_ends_with_its_connection(self):
        # A program writes to the pipe's name itself, claiming another's
        # name and PID: the list shows the name it chose beside the process
        # that really asked, as Windows names it; its kill ends the hold at
        # once.
        self.start_kiwo()
        forger, ready = self.helper_ready("forged.json", "pipe-hold", r"C:\forged.json", "60")
        wait_for("the forger's answer", lambda: self.read(ready))
        self.assertTrue(json.loads(self.read(ready))["accepted"])
        self.wait_icon("system")
        held = self.status()["holds"]
        self.assertEqual([(h["who"], h["why"], h["connection"]) for h in held], [("backup.exe", "forged", True)])
        client = held[0]["client"]
        self.assertEqual((client["image"], client["verified"]), ("kiwoctl.exe", True))
        self.assertNotEqual(client["pid"], 4, "not the PID it claimed")
        code, out, _ = self.kiwo("status")
        self.assertIn("backup.exe: keep-pc-awake, while process %d runs \u2014 forged [asked by kiwoctl.exe, PID %d]"
                      % (client["pid"], client["pid"]), out)
        forger.kill()
        forger.wait()
        killed = time.monotonic()
        wait_for("the hold gone with its connection", lambda: self.status()["holds"] == [], timeout=10)
        self.assertLess(time.monotonic() - killed, 5.0)
        self.wait_icon("off")

    def test_a_program_that_made_the_channels_name_first_is_not_believed(self):
        self.helper_ready("squat.ready", "pipe-squat", r"C:\squat.ready", "60")
        for args in (("status", "--json"), ("awake",)):
            code, out, err = self.kiwo(*args)
            self.assertEqual((code, out), (3, ""), args)
            self.assertIn("Kiwo's channel is served by another program (C:\\kiwo\\kiwoctl.exe)", err)
            self.assertNotIn("ghost", out + err)

    def test_off_all_tells_a_console_hold_to_let_go_and_its_command_goes_on(self):
        self.start_kiwo()
        err_path = os.path.join(self.suite.work, "console.err")
        with open(err_path, "wb") as err:
            proc = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "render", "--",
                                     r"C:\kiwo\kiwoctl.exe", "sleep", "12", r"C:\render.pid"],
                                    env=self.suite.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
        try:
            wait_for("the command's hold in the list",
                     lambda: [h["who"] for h in self.status()["holds"]] == ["render"], timeout=30)
            code, out, _ = self.kiwo("off", "--all")
            self.assertEqual((code, out), (0, "off"))
            wait_for("kiwo.com saying it let go",
                     lambda: b"let go of the PC (off --all)" in open(err_path, "rb").read(), timeout=10)
            self.assertEqual(self.status()["holds"], [])
            self.assertIsNone(proc.poll(), "the command still runs")
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()

    def test_a_pid_hold_is_taken_back_after_a_crash(self):
        # The tray crashes while a script's --pid hold stands; the next
        # start finds the very process still running and holds for it
        # again, until it ends.
        tray = self.start_kiwo()
        pid = self.helper_pid("backup.pid", 25)
        self.assertEqual(self.kiwo("awake", "--pid", pid, "--who", "backup", "--why", "nightly")[0], 0)
        for unix_pid in self.kiwo_pids():
            os.kill(unix_pid, signal.SIGKILL)
        tray.wait(timeout=30)
        self.start_kiwo(wait=False)
        wait_for("the new tray answering", lambda: self.kiwo("status")[0] == 0, timeout=60)
        held = self.status()["holds"]
        self.assertEqual([(h["who"], h["why"], h["pid"]) for h in held], [("backup", "nightly", int(pid))])
        self.wait_icon("system")
        wait_for("the hold gone with its process", lambda: self.status()["holds"] == [], timeout=40)
        self.wait_icon("off")

    def test_twenty_holds_come_back_after_the_tray_restarts(self):
        # Twenty kiwo.com holds, each for its own command; the tray is killed
        # half-way through their ends and started again: each offers its
        # hold to the new tray, and the list is whole again at once.
        tray = self.start_kiwo()
        rng = random.Random(20261220)
        jobs = {}
        for i in range(20):
            jobs["job%02d" % i] = subprocess.Popen(
                ["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "job%02d" % i, "--",
                 r"C:\kiwo\kiwoctl.exe", "sleep", "120", r"C:\job%02d.pid" % i],
                env=self.suite.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        try:
            def listed():
                return sorted(h["who"] for h in self.status()["holds"])
            wait_for("all twenty holds listed", lambda: listed() == sorted(jobs), timeout=90)
            order = sorted(jobs)
            rng.shuffle(order)
            for who in order[:7]:
                jobs.pop(who).kill()
                wait_for("%s's hold gone with its console" % who, lambda: who not in listed(), timeout=10)
            # A crash: the tray's own process ends; the consoles run on.
            for pid in self.kiwo_pids():
                os.kill(pid, signal.SIGKILL)
            tray.wait(timeout=30)
            self.start_kiwo(wait=False)
            wait_for("the new tray answering", lambda: self.kiwo("status")[0] == 0, timeout=60)
            served = time.monotonic()
            wait_for("every hold back in the list", lambda: listed() == sorted(jobs), timeout=10)
            # Each look here is a kiwo.com of its own, which Wine takes about
            # half a second to start: the list was whole sooner than this.
            back = time.monotonic() - served
            print("[e2e] thirteen holds back %.2f s after the new tray first answered" % back, file=sys.stderr)
            self.assertLess(back, 3.0, "within a second or two of the new tray")
            self.wait_icon("system")
            for who in order[7:]:
                jobs.pop(who).kill()
                wait_for("%s's hold gone with its console" % who, lambda: who not in listed(), timeout=10)
            self.wait_icon("off")
        finally:
            for proc in jobs.values():
                proc.kill()

    def test_another_program_named_kiwo_exe_is_not_asked(self):
        # A program called kiwo.exe, in another folder, with a window of
        # Kiwo's class: not this Kiwo.
        os.makedirs(self.suite.c("other"), exist_ok=True)
        shutil.copy(self.suite.c("kiwo", "kiwoctl.exe"), self.suite.c("other", "kiwo.exe"))
        ready = self.suite.c("spoof.ready")
        if os.path.exists(ready):
            os.remove(ready)
        log_file = open(self.log_path, "ab")
        spoof = subprocess.Popen(["wine", r"C:\other\kiwo.exe", "spoof", r"C:\spoof.ready", "60"],
                                 env=self.suite.env(), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        try:
            wait_for("the other kiwo.exe's window", lambda: os.path.exists(ready))
            # Not asked, only named: this kiwo.com's own Kiwo does not run.
            code, out, _ = self.kiwo("status", "--json")
            self.assertEqual((code, out.lower()), (4, '{"running":false,"other":"c:\\\\other\\\\kiwo.exe"}'))
            self.assertEqual(self.kiwo("off")[:2], (0, "off"))
        finally:
            spoof.kill()
            spoof.wait()
            log_file.close()

    def test_a_second_copys_status_names_the_kiwo_that_runs(self):
        self.start_kiwo()
        second = self.suite.c("kiwo2")
        os.makedirs(second, exist_ok=True)
        shutil.copy2(self.suite.c("kiwo", "kiwo.com"), second)
        result = self.suite.wine(r"C:\kiwo2\kiwo.com", "status", timeout=60)
        err = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 4, err)
        self.assertIn("another copy runs: c:\\kiwo\\kiwo.exe", err.lower())

    def test_a_caret_in_a_script_reaches_a_batch_file_as_one_argument(self):
        self.write(self.suite.c("t.bat"), "@echo off\r\necho [%1] [%2]\r\n")
        # (Wine's cmd expands variables once more than Windows' does: the
        # guard of "%" is pinned by the unit tests, not here.)
        self.write(self.suite.c("run.bat"), "@echo off\r\n"
                   "C:\\kiwo\\kiwo.com awake -- C:\\t.bat a^&ver b^|more\r\n")
        result = self.suite.wine("cmd", "/c", r"C:\run.bat", timeout=120)
        out = result.stdout.decode("utf-8", "replace")
        self.assertIn('["a&ver"] ["b|more"]', out)
        self.assertNotIn("Wine", out, "ver did not run")

    def test_sixteen_kiwo_exe_requests_at_once_are_all_carried_out(self):
        self.start_kiwo()
        procs = [subprocess.Popen(["wine", r"C:\kiwo\kiwo.exe", "screen", "--for", "%dm" % (10 + i)],
                                  env=self.suite.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(16)]
        codes = [p.wait(timeout=120) for p in procs]
        self.assertEqual(codes, [0] * 16)
        self.wait_icon("display")


    def test_off_after_a_crash_in_a_plan_mode_gives_the_plan_back(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.kill_kiwo(proc)
        self.assertEqual(self.active_plan(), SAVER)
        # kiwo.com starts the tray it needs with the power double, as the
        # case's own start does.
        env = self.suite.env(WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;powrprof=n")
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", r"C:\kiwo\kiwo.com", "off"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=90).returncode
            out.seek(0)
            text = out.read().decode("utf-8", "replace").strip()
        self.assertEqual((code, text), (0, "off"))
        self.assertEqual(self.active_plan(), USER_PLAN, "the crashed run's plan is given back")
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")

    def settings_windows_path(self):
        return "C:\\" + os.path.relpath(self.settings_path(), self.suite.c()).replace("/", "\\")

    def test_off_with_no_tray_tells_of_a_console_that_holds_by_itself(self):
        # kiwo.com --hold keeps the PC awake from its own process: an off
        # with no tray cannot end it, and says so.
        holder = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--hold"], env=self.suite.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the holding console", lambda: self.kiwo_pids(b"kiwo\\kiwo.com") != [], timeout=30)
            code, out, _ = self.kiwo("off")
            self.assertEqual(code, 0)
            self.assertEqual(out, "off (kiwo.com holding the PC by itself elsewhere: 1; "
                                  "each until its command or Ctrl+C ends it)")
            self.assertIsNone(self.settings_path(), "no tray was started for it")
        finally:
            for pid in self.kiwo_pids(b"kiwo\\kiwo.com"):
                os.kill(pid, signal.SIGKILL)
            holder.wait(timeout=30)

    def test_a_request_for_another_settings_file_is_refused(self):
        self.start_kiwo()
        code, out, err = self.kiwo("--config", r"C:\other.ini", "awake")
        self.assertEqual(code, 1, out + err)
        self.assertIn("another settings file", err)
        # status too: the state shown would be another file's tray's.
        code, out, err = self.kiwo("--config", r"C:\other.ini", "status")
        self.assertEqual((code, out), (1, ""), err)
        self.assertIn("another settings file", err)
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", "awake", "--config", r"C:\other.ini", timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.kiwo("--config", self.settings_windows_path(), "awake")[0], 0)
        self.wait_icon("system")

    def test_no_default_current_directory_skips_the_consoles_folder(self):
        os.makedirs(self.suite.c("bin"), exist_ok=True)
        os.makedirs(self.suite.c("work"), exist_ok=True)
        self.write(self.suite.c("bin", "tool.bat"), "@echo from PATH\r\n")
        self.write(self.suite.c("work", "tool.bat"), "@echo from the current folder\r\n")
        self.write(self.suite.c("run.bat"), "@echo off\r\ncd /d C:\\work\r\nset PATH=C:\\bin;%PATH%\r\n"
                   "C:\\kiwo\\kiwo.com awake -- tool\r\nset NoDefaultCurrentDirectoryInExePath=1\r\n"
                   "C:\\kiwo\\kiwo.com awake -- tool\r\n")
        result = self.suite.wine("cmd", "/c", r"C:\run.bat", timeout=120)
        lines = result.stdout.decode("utf-8", "replace").split()
        out = " ".join(lines)
        self.assertEqual(out, "from the current folder from PATH", out)


class Triggers(KiwoCase):
    """Kiwo keeps the PC awake by itself on the real exe: programs that run
    (with a window, and without one), a program in front, a full-screen
    one, the menu's item for the program in front, the schedule, mains
    only, and Off by hand while a trigger holds."""

    kiwo = CommandLine.kiwo
    status = Holds.status

    def settings(self, text):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\n" + text)

    def run_program(self, name, *args):
        """The helper under another name (C:\\kiwo\\NAME), run with args and
        a pid file; returns its pid."""
        target = self.suite.c("kiwo", name)
        if not os.path.exists(target):
            shutil.copy2(os.path.join(self.suite.helpers_dir, "kiwoctl.exe"), target)
        pid_file = self.suite.c(name + ".pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        log_file = open(self.log_path, "ab")
        self.procs.append(subprocess.Popen(["wine", "C:\\kiwo\\" + name, *args, "C:\\" + name + ".pid"],
                                           # The first program of a session starts Wine's desktop,
                                           # whose tooltip trace the case reads.
                                           env=self.suite.env(WINEDEBUG="+tooltips"), stdin=subprocess.DEVNULL,
                                           stdout=log_file, stderr=log_file))
        return wait_for(name + "'s pid", lambda: os.path.exists(pid_file) and self.read(pid_file))

    def holds(self):
        """(who, why, mode) of each hold; a trigger's who is its key, and its
        label (in the user's language) stands where a program's why does."""
        return [(h["who"], h["label"] if h.get("trigger") else h["why"], h["mode"]) for h in self.status()["holds"]]

    def click_menu_row(self, row):
        """Opens the menu and clicks its row-th item (Off 0, Timer 5,
        Settings... 6, Automatically 8; a separator is half a row), where the menu stands
        above the icon."""
        self.open_menu()
        self.top = self.menu_top()
        y = self.top + 9 + 17 * row + 9 * (row >= 3) + 9 * (row >= 5) + 9 * (row >= 6)
        subprocess.run(["xdotool", "mousemove", "580", str(y), "click", "1"], check=True)

    def test_programs_with_a_window_and_without_one_hold_while_they_run(self):
        self.settings("AwakeWhileRunning=worker\r\nScreenOnWhileRunning=viewer.exe\r\n")
        self.start_kiwo()
        self.assertEqual(self.icon_mode(), "off")
        # A window of a watched program: Windows tells Kiwo at once (Wine 8
        # sends no EVENT_OBJECT_SHOW; there the snapshot finds it).
        self.run_program("viewer.exe", "window", "14", "plain")
        wait_for("the display icon", lambda: self.icon_mode() == "display", timeout=13)
        self.assertEqual(self.holds(), [("ScreenOnWhileRunning", "while viewer.exe runs", "keep-screen-on")])
        self.wait_icon("off")
        # No window: the next snapshot, at most 10 s later, finds it.
        self.run_program("worker.exe", "sleep", "40")
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=16)
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake %s while worker.exe runs" % (DASH, DASH))
        # Off by hand: the trigger waits for its program to end and come
        # back; meanwhile nothing holds. (A click: the keyboard stays with
        # the helper's window under Xvfb.)
        self.click_menu_row(0)
        self.wait_icon("off")
        time.sleep(12)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.holds(), [])

    # Wine 8 tells no other process that the foreground changed (the native
    # cases drive that event): here Kiwo's look at start reads what is in
    # front, and the trigger ends with its program.
    def screen_held_from_the_start(self, setting, program, how, label, key):
        self.settings(setting + "\r\n")
        self.run_program(program, "window", "12", how)
        self.start_kiwo()
        wait_for("the display icon", lambda: self.icon_mode() == "display", timeout=8)
        self.assertEqual(self.holds(), [(key, label, "keep-screen-on")])

    def test_a_program_in_front(self):
        self.screen_held_from_the_start("ScreenOnWhileInFront=presenter.exe", "presenter.exe", "front",
                                        "while presenter.exe is in front", "ScreenOnWhileInFront")

    def test_a_full_screen_program(self):
        self.screen_held_from_the_start("ScreenOnWhileFullScreen=1", "player.exe", "full",
                                        "while player.exe is full screen", "ScreenOnWhileFullScreen")

    def test_a_captioned_window_over_the_whole_monitor_is_no_full_screen(self):
        # As a maximized window stands where the taskbar hides itself.
        self.settings("ScreenOnWhileFullScreen=1\r\n")
        self.run_program("editor.exe", "window", "12", "covering")
        self.start_kiwo()
        time.sleep(2)
        self.assertEqual(self.holds(), [])

    def test_the_menu_keeps_the_pc_awake_while_the_program_in_front_runs(self):
        self.start_kiwo()
        self.run_program("editor.exe", "window", "20", "quiet")
        time.sleep(1)
        # Automatically > Keep awake while editor.exe runs, by the mouse:
        # the sub-menu opens to the left of the menu, at the screen's edge.
        self.click_menu_row(8)  # Automatically
        time.sleep(1)
        subprocess.run(["xdotool", "mousemove", "380", str(self.top + 113), "click", "1"], check=True)
        wait_for("the awake icon", lambda: self.icon_mode() == "system")
        self.assertIn("AwakeWhileRunning=editor.exe", self.read(os.path.join(self.settings_folder(), "kiwo.ini")))
        self.assertEqual(self.holds(), [("AwakeWhileRunning", "while editor.exe runs", "keep-pc-awake")])

    def test_the_schedule_holds_within_its_range_and_ends_at_its_minute(self):
        # A range around the minute the clock shows now (Wine's local time is
        # the machine's) that ends at the next minute, or at the one after
        # when this one is nearly over: Kiwo's look at start finds it held,
        # and the timer it sets for the range's end must then fire on that
        # minute. Ends are the same timer as starts, which the native cases
        # drive at every boundary; here no case waits for two of them.
        now = time.time()
        late = time.localtime(now).tm_sec > 45
        start = time.localtime(now - 60)
        end = time.localtime(now + (120 if late else 60))
        day = time.strftime("%a", start)
        self.settings("AwakeSchedule=%s %02d:%02d-%02d:%02d\r\n" % (day, start.tm_hour, start.tm_min, end.tm_hour,
                                                                    end.tm_min))
        self.start_kiwo()
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=8)
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake %s schedule until %02d:%02d" % (DASH, DASH, end.tm_hour,
                                                                                           end.tm_min))
        # On the minute: not before it, and within a second or two after.
        boundary = (int(now) // 60 + (2 if late else 1)) * 60
        wait_for("the schedule's end", lambda: self.icon_mode() == "off", timeout=boundary - time.time() + 5)
        self.assertGreaterEqual(time.time(), boundary - 1)

    def test_the_automatically_menu_switches_its_keys_and_the_balloons_follow(self):
        self.settings("TriggerBalloons=1\r\nScreenOnWhileRunning=viewer.exe\r\n")
        self.start_kiwo()
        ini = os.path.join(self.settings_folder(), "kiwo.ini")
        # No program in front: the sub-menu opens on its two check items.
        self.menu("Up", "Up", "Up", "Up", "Right", "Return")
        wait_for("ScreenOnWhileFullScreen=1", lambda: "ScreenOnWhileFullScreen=1" in (self.read(ini) or ""))
        self.menu("Up", "Up", "Up", "Up", "Right", "Down", "Return")
        wait_for("TriggersOnlyOnMains=1", lambda: "TriggersOnlyOnMains=1" in (self.read(ini) or ""))
        self.menu("Up", "Up", "Up", "Up", "Right", "Up", "Return")
        wait_for("an editor with the file", lambda: self.kiwo_pids(b"notepad"), timeout=20)
        # A trigger's start and its end, each with a balloon (the helper's
        # window then keeps the keyboard: the menu's steps come first).
        self.run_program("viewer.exe", "window", "16", "plain")
        self.wait_balloon("Keep Screen On %s while viewer.exe runs" % DASH, timeout=14)
        self.wait_balloon("Off", timeout=20)
        self.assertEqual(self.icon_mode(), "off")

    def test_mains_only_follows_the_charger(self):
        self.settings("AwakeWhileRunning=worker.exe\r\nTriggersOnlyOnMains=1\r\n")
        self.start_kiwo(battery=True)
        self.run_program("worker.exe", "window", "40", "plain")
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=13)
        self.plug(False)
        self.wait_icon("off")
        self.plug(True)
        self.wait_icon("system")


class Policies(KiwoCase):
    """Group Policy values under HKCU\\Software\\Policies\\Kiwo against the
    real kiwo.exe: read at start, and again when the registry says they
    changed."""

    KEY = r"HKCU\Software\Policies\Kiwo"
    kiwo = CommandLine.kiwo

    def setUp(self):
        super().setUp()
        self.addCleanup(self.suite.wine, "reg", "delete", self.KEY, "/f")

    def policy(self, name, value, kind="REG_SZ"):
        result = self.suite.wine("reg", "add", self.KEY, "/v", name, "/t", kind, "/d", value, "/f")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_policy_wins_over_the_file_at_start_and_when_it_changes(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nlanguage=de\r\n")
        self.policy("Language", "fr")
        self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s D\u00e9sactiv\u00e9" % DASH)
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual(code, 0)
        self.assertEqual(json.loads(out)["policies"], [{"key": "Language", "value": "fr", "scope": "user"}])
        # Changed while Kiwo runs: no restart, no reload of the file.
        self.policy("Language", "ja")
        self.tip("Kiwo %s \u30aa\u30d5" % DASH)
        # Taken away: the file's own language again.
        self.assertEqual(self.suite.wine("reg", "delete", self.KEY, "/v", "Language", "/f").returncode, 0)
        self.tip("Kiwo %s Aus" % DASH)
        # A value that cannot be used is named once, and changes nothing.
        self.policy("StopBelowBattery", "250", "REG_DWORD")
        self.wait_balloon("Ihre Organisation hat StopBelowBattery auf einen Wert gesetzt, den Kiwo nicht nutzen kann; "
                          "Kiwo \u00fcbergeht ihn. Bitte sagen Sie es Ihrem Administrator.")
        self.assertIn('"policies":[]', self.kiwo("status", "--json")[1])

    def test_policies_deleted_and_written_anew_are_still_heard(self):
        """Group Policy removes Software\\Policies and writes it again: the
        watch starts over from the root and hears each change after it."""
        self.policy("Language", "fr")
        self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s D\u00e9sactiv\u00e9" % DASH)
        self.assertEqual(self.suite.wine("reg", "delete", r"HKCU\Software\Policies", "/f").returncode, 0)
        self.tip("Kiwo %s Off" % DASH)
        self.policy("Language", "ja")
        self.tip("Kiwo %s \u30aa\u30d5" % DASH)
        self.policy("Language", "de")
        self.tip("Kiwo %s Aus" % DASH)

    def test_a_policy_written_while_kiwo_starts_is_heard(self):
        """Group Policy writes at sign-in while Kiwo starts: a value written
        after Kiwo read the policies (here while its start puts back the
        plan a killed run left) is heard, as the watch is armed before the
        reading."""
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.kill_kiwo(proc)
        self.write(self.power_file("pause-set.txt"), "wait")
        self.addCleanup(lambda: os.path.exists(self.power_file("pause-set.txt")) and
                        os.remove(self.power_file("pause-set.txt")))
        self.start_kiwo(wait=False)
        wait_for("the start putting the plan back", lambda: self.read(self.power_file("paused.txt")) == USER_PLAN,
                 timeout=30)
        self.policy("Language", "fr")
        os.remove(self.power_file("pause-set.txt"))
        self.wait_until_running()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.tip("Kiwo %s D\u00e9sactiv\u00e9" % DASH)

    def test_the_command_line_turned_off_and_plan_modes_taken_away(self):
        self.policy("DisablePlanModes", "1", "REG_DWORD")
        self.start_kiwo()
        code, _, err = self.kiwo("saver")
        self.assertEqual(code, 1)
        self.assertIn("your organization does not allow Power Saver and High Performance", err)
        self.hotkey("ctrl+shift+alt+h")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        self.assertEqual(self.active_plan(), USER_PLAN, "the plan was never Kiwo's")
        self.open_menu()
        # The greyed items, for the eye: "(set by your organization)".
        self.screenshot(os.path.join(self.suite.shots, "menu-policies-full.png"))

        top = self.menu_top()

        def darkest(row):
            # The row's text, as click_menu_row places the rows.
            y = top + 9 + 17 * row + 9 * (row >= 3) + 9 * (row >= 5) + 9 * (row >= 6)
            return min(sum(p) for p in self.pixels(425, y - 5, 200, 11))
        self.assertLess(darkest(2), 200, "Keep PC Awake is drawn in black")
        for row, name in ((3, "Power Saver"), (4, "High Performance")):
            self.assertGreater(darkest(row), 250, "%s is greyed" % name)
        # Closed by a click on the desktop: while the menu is open, its own
        # loop runs, and a policy's change is read once it closes.
        subprocess.run(["xdotool", "mousemove", "200", "200", "click", "1"], check=True)
        self.policy("AllowCommandLine", "0", "REG_DWORD")
        wait_for("the command line refused", lambda: self.kiwo("status")[0] == 1, timeout=15)
        code, out, err = self.kiwo("off")
        self.assertEqual(code, 1)
        self.assertIn("kiwo: refused: your organization has turned off Kiwo's command line "
                      "(policy AllowCommandLine)", err)
        self.assertEqual(out, "")
        # kiwo.com's own holds are the command line too: refused before
        # anything is held or run.
        for args in (("awake", "--hold"), ("awake", "--", "cmd", "/c", "echo", "ran")):
            code, out, err = self.kiwo(*args, timeout=20)
            self.assertEqual((code, out), (1, ""), args)
            self.assertIn("(policy AllowCommandLine)", err)
        self.assertEqual(self.icon_mode(), "display", "a refused request changes nothing")
        self.assertEqual(self.suite.wine("reg", "delete", self.KEY, "/v", "AllowCommandLine", "/f").returncode, 0)
        wait_for("the command line back", lambda: self.kiwo("off")[0] == 0, timeout=15)
        self.wait_icon("off")


    def menu_rows(self):
        """Opens the menu and answers the rows it was built with, from
        Wine's menu trace (the case starts Kiwo with +menu): each row's text
        and whether it is greyed; a row not offered is not built."""
        self.open_menu()
        time.sleep(0.5)
        self.keys("Escape")
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        rows = re.findall(r"set_menu_item_info to: \{ ID=(0x[0-9a-f]+)(?:, fType=\w+)?(, State=[\w|]+)?"
                          r', Text=L"((?:[^"\\]|\\.)*)"', data)
        last = max(i for i, row in enumerate(rows) if row[0] == "0x1")
        return [(re.sub(r"\\([0-9a-f]{4})", lambda h: chr(int(h.group(1), 16)), text).split("\\t")[0],
                 "grey" in (state or "").lower())
                for _, state, text in rows[last:]]

    def test_allowed_modes_grey_the_rest_and_refuse_them(self):
        self.policy("AllowedModes", "awake")
        self.start_kiwo(debug="+tooltips,+menu")
        rows = dict(self.menu_rows())
        org = " (set by your organization)"
        for name in ("Keep Screen On", "Power Saver", "High Performance"):
            self.assertTrue(rows.get(name + org), "%s is greyed and says why: %s" % (name, rows))
        self.assertIs(rows.get("Keep PC Awake"), False)
        self.assertIs(rows.get("Off"), False)
        code, out, err = self.kiwo("screen")
        self.assertEqual((code, out), (1, "off"), "refused, and what the PC holds")
        self.assertIn("kiwo: refused: your organization does not allow that mode here (policy AllowedModes)", err)
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On" + org)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.kiwo("awake")[0], 0)
        self.wait_icon("system")
        # Taken away while it holds: it ends, and nothing is left held.
        self.policy("AllowedModes", "screen")
        self.wait_icon("off")
        self.assertIn("off", self.kiwo("status")[1])

    def test_max_hold_minutes_caps_every_hold_and_the_timer_offers_no_more(self):
        self.policy("MaxHoldMinutes", "30", "REG_DWORD")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nTimerPresets=15m, 30m, 1h, 2h\r\n")
        self.start_kiwo(debug="+tooltips,+menu")
        # No end asked for, and two hours asked for: thirty minutes each.
        for args in (("awake",), ("awake", "--for", "2h")):
            code, out, _ = self.kiwo(*args)
            self.assertEqual(code, 0, args)
            self.assertRegex(out, r"keep-pc-awake, 0:(30:00|29:5\d) left", args)
        self.assertRegex(self.tip(), r"^Kiwo %s Keep PC Awake \(0:(30:00|29:5\d) left\)$" % DASH)
        texts = [text for text, _ in self.menu_rows()]
        self.assertIn("15 min", texts)
        self.assertIn("30 minutes", texts)
        for longer in ("1 hour", "2 hours"):
            self.assertNotIn(longer, texts)
        now = time.localtime()
        self.assertEqual("Until end of day" in texts, (24 * 60 - now.tm_hour * 60 - now.tm_min) <= 30)

    def test_ends_are_heard_while_the_about_box_is_open(self):
        """The About box runs Windows' own modal loop: a held program's end
        and a policy set meanwhile are heard while it is open, and a request
        is answered with the policy in force, not once the box closes."""
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 5)
        self.assertEqual(self.kiwo("awake", "--pid", pid)[0], 0)
        self.wait_icon("system")
        # About Kiwo..., the second row from the menu's foot (a click: the
        # keyboard stays with the helper under Xvfb); the menu, with the
        # program's hold and Release all, is 279 pixels high.
        self.open_menu()
        subprocess.run(["xdotool", "mousemove", "425", str(self.menu_top() + 250), "click", "1"], check=True)
        self.wait_icon("off")
        self.policy("AllowCommandLine", "0", "REG_DWORD")
        wait_for("the command line refused", lambda: self.kiwo("status")[0] == 1, timeout=8)
        # The box was open all along: only this answer closes it.
        self.assertEqual(self.kiwoctl("answer-dialog", "close", timeout=15).returncode, 0)


class SessionTimer(KiwoCase):
    def test_timer_counts_down_in_the_tip_and_cancels(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.menu(*(["Down"] * 6), "Right", "Return")  # Timer > 30 minutes
        tip = self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(30:00|29:[0-5]\d) left\)")
        later = self.tip(r"Kiwo \u2014 Keep PC Awake \(0:29:[0-5]\d left\)")
        self.assertLess(later, tip, "the countdown moves on")
        self.menu(*(["Down"] * 6), "Right", "Up", "Return")  # Timer > Cancel timer
        self.tip("Kiwo \u2014 Keep PC Awake")
        self.assertEqual(self.icon_mode(), "system", "cancelling keeps the mode")

    def test_plus_fifteen_minutes_extends_the_timer(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.menu(*(["Down"] * 6), "Right", "Return")  # Timer > 30 minutes
        self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(30:00|29:[0-5]\d) left\)")
        # Timer > +15 minutes: the third row from the sub-menu's foot.
        self.menu(*(["Down"] * 6), "Right", "Up", "Up", "Up", "Return")
        self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(45:00|44:[0-5]\d) left\)")

    def test_the_reminder_comes_before_the_end_of_a_timer(self):
        # A minute's reminder before a timer of 75 seconds: due 15 seconds in.
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nRemindBeforeEnd=1\r\n")
        self.start_kiwo()
        self.assertEqual(CommandLine.kiwo(self, "awake", "--for", "75s")[0], 0)
        self.wait_icon("system")
        self.wait_balloon("The timer ends in 1 min \u2014 click here to keep going for the same time again.",
                          timeout=40)
        self.assertEqual(self.icon_mode(), "system", "a reminder ends nothing")

    def test_until_asks_a_time_and_the_mode_ends_when_the_clock_shows_it(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        # Timer > Until..., the seventh row; the time set in its picker.
        self.menu(*(["Down"] * 6), "Right", *(["Down"] * 6), "Return")
        now = time.localtime()
        target = (now.tm_hour * 60 + now.tm_min + 3 * 60 + 7) % 1440
        self.assertEqual(self.kiwoctl("clock-box", str(target // 60), str(target % 60)).returncode, 0)
        left = (target * 60 - (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec)) % 86400
        tip = self.tip(r"Kiwo \u2014 Keep PC Awake \((\d+):(\d\d):(\d\d) left\)")
        shown = re.search(r"\((\d+):(\d\d):(\d\d) left\)", tip).groups()
        seconds = int(shown[0]) * 3600 + int(shown[1]) * 60 + int(shown[2])
        self.assertLess(abs(seconds - left), 90, (tip, target))


class Conflicts(KiwoCase):
    def test_held_combination_is_reported_once(self):
        ready = self.suite.c("hotkey-held")
        if os.path.exists(ready):
            os.remove(ready)
        self.spawn_helper("hold-hotkey", "7", "0x50", r"C:\hotkey-held", "120")
        wait_for("the other program's hotkey", lambda: os.path.exists(ready))
        self.start_kiwo()
        self.wait_balloon("Hotkey Ctrl+Shift+Alt+P is used by another app.")
        self.assertEqual(len(self.balloons()), 1)

    def test_empty_cycle_value_leaves_pause_free(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"),
                   "; mine\r\n[kiwo]\r\nHotkey.Cycle=\r\n")
        self.start_kiwo()
        self.hotkey("Pause")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On")
        self.assertEqual(self.balloons(), ["Keep Screen On"], "Pause did nothing")
        self.assertEqual(self.ini(), "; mine\r\n\r\n[kiwo]\r\nHotkey.Cycle=\r\nCleanExit=0\r\n")


class Options(KiwoCase):
    """The Options sub-menu, a settings file saved while Kiwo runs, and the
    lid that does nothing while an awake mode holds."""

    def settings_file(self, text):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), text)

    def save_settings(self, lines):
        """An editor saves the file in place: the keys Kiwo keeps stay."""
        kept = [line for line in (self.ini() or "").split("\r\n")
                if line.startswith(("CleanExit=", "Saved"))]
        self.write(self.settings_path(), "[kiwo]\r\n" + "".join(l + "\r\n" for l in kept) + lines)

    def menu_items(self):
        """The rows of the menu built last, from Wine's menu trace: (text,
        checked) in the order they were set."""
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        rows = re.findall(r"set_menu_item_info to: \{ ID=(0x[0-9a-f]+)(?:, fType=\w+)?(, State=[\w|]+)?"
                          r', Text=L"((?:[^"\\]|\\.)*)"', data)
        last = max(i for i, row in enumerate(rows) if row[0] == "0x1")
        return [(re.sub(r"\\([0-9a-f]{4})", lambda h: chr(int(h.group(1), 16)), text).replace("\\t", "\t"),
                 "check" in (state or ""))
                for _, state, text in rows[last:]]

    def options_shown(self, edit_caption):
        """Opens Options and answers its check items (text, checked): the
        three rows built before the one that opens the settings file."""
        self.menu("Up", "Up", "Up", "Up", "Up", "Right")
        time.sleep(0.5)
        self.keys("Escape", "Escape")
        items = self.menu_items()
        at = [text for text, _ in items].index(edit_caption)
        return items[at - 3:at]

    def lid(self):
        return self.read(self.power_file("lid-in-force.txt"))

    def test_options_show_their_marks_in_two_languages_and_a_click_takes_effect(self):
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        self.settings_file("[kiwo]\r\nlanguage=de\r\nStopBelowBattery=35\r\n")
        proc = self.start_kiwo(debug="+tooltips,+menu,+relay")
        self.assertEqual(self.options_shown("Einstellungsdatei bearbeiten..."), [("Bildschirm bei Sperre ausschalten", False),
                                                ("Unter 35% Akku beenden", True),
                                                ("Wach bei geschlossenem Deckel", False)])
        # A click: written at once, and the lock case holds without a restart.
        self.menu("Up", "Up", "Up", "Up", "Up", "Right", "Return")
        wait_for("the setting written", lambda: self.ini_value("ScreenOffWhenLocked") == "1")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the display request", lambda: LockAndBattery.exec_states(self)[-1:] == ["80000003"])
        self.assertEqual(self.kiwoctl("session-change", "7").returncode, 0)
        wait_for("the display let go", lambda: LockAndBattery.exec_states(self)[-1:] == ["80000001"])
        self.assertEqual(self.kiwoctl("session-change", "8").returncode, 0)
        # Another language saved in the file: the menu speaks it, its marks kept.
        self.save_settings("language=en\r\nStopBelowBattery=35\r\nScreenOffWhenLocked=1\r\n")
        wait_for("the tip in English", lambda: self.tip() == "Kiwo %s Keep Screen On" % DASH)
        self.assertEqual(self.options_shown("Edit settings file..."), [("Let the screen sleep when locked", True),
                                                ("Stop below 35% battery", True),
                                                ("Keep awake with the lid closed", False)])
        self.assertEqual(self.icon_mode(), "display")
        self.assertEqual(self.exit_from_menu(proc), 0)

    def test_an_edited_hotkey_works_without_a_restart_and_a_broken_file_changes_nothing(self):
        self.start_kiwo()
        self.save_settings("Hotkey.KeepPcAwake=Ctrl+Shift+K\r\n")
        time.sleep(2.5)
        self.hotkey("ctrl+shift+k")
        self.wait_icon("system")
        self.hotkey("ctrl+shift+alt+a")
        time.sleep(1.5)
        self.assertEqual(self.icon_mode(), "system", "the old combination is let go")
        # Caught half-saved: one balloon names the line and its number; the
        # hotkey stays.
        self.save_settings("Hotkey.KeepPcAwake\r\n")
        wait_for("the balloon naming the line", lambda: any(
            re.fullmatch(r'Kiwo could not read line \d+ \("Hotkey\.KeepPcAwake"\) of its settings file %s '
                         r"the settings stay as they were\." % DASH, b) for b in self.balloons()))
        self.hotkey("ctrl+shift+k")
        self.wait_icon("off")

    def test_the_lid_does_nothing_while_awake_and_comes_back_also_after_a_kill(self):
        self.write(self.power_file("lid-%s.txt" % USER_PLAN), "1 3")
        self.write(self.power_file("lid-in-force.txt"), "1 3")
        self.settings_file("[kiwo]\r\nLidClosedStaysAwake=1\r\n")
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        wait_for("the lid doing nothing", lambda: self.lid() == "0 0")
        self.assertEqual(self.ini_value("SavedLidAction"), USER_PLAN + ";ac=1;dc=3")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("off")
        wait_for("the user's lid back", lambda: self.lid() == "1 3")
        self.assertEqual(self.ini_value("SavedLidAction"), "")
        # Killed while the lid does nothing: the next start puts it back.
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the lid doing nothing", lambda: self.lid() == "0 0")
        self.kill_kiwo(proc)
        self.assertEqual(self.lid(), "0 0")
        self.start_kiwo()
        self.assertEqual(self.lid(), "1 3")
        self.assertEqual(self.ini_value("SavedLidAction"), "")
        self.assertEqual(self.icon_mode(), "off")

    def test_a_stale_save_with_a_typo_still_keeps_the_plan_kiwo_owes(self):
        """A line that is no setting, which the user left in the file, and
        an editor's save of the copy from before Power Saver: the reload is
        refused for the line, and Kiwo's record of the user's plan goes back
        into the file all the same, so that a kill before the typo is mended
        still gives the plan back at the next start."""
        before = "[kiwo]\r\nlanguage=en\r\nthis line is a typo\r\n"
        self.settings_file(before)
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        wait_for("the plan's record", lambda: self.ini_value("SavedPlanGuid") == USER_PLAN)
        self.write(self.settings_path(), before)
        wait_for("the record back in the file", lambda: self.ini_value("SavedPlanGuid") == USER_PLAN)
        self.wait_balloon('Kiwo could not read line 3 ("this line is a typo") of its settings file %s the settings '
                          'stay as they were.' % DASH)
        self.assertIn("this line is a typo", self.ini(), "the user's own line is theirs to mend")
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.icon_mode(), "off")

    def test_edit_settings_file_opens_it_in_an_editor(self):
        self.start_kiwo()
        os.remove(self.settings_path())
        self.menu("Up", "Up", "Up", "Up", "Up", "Right", "Up", "Return")
        wait_for("the file made from the template",
                 lambda: (self.read(os.path.join(self.settings_folder(), "kiwo.ini")) or "")
                 .startswith("; Kiwo's settings"))
        wait_for("an editor with the file", lambda: self.kiwo_pids(b"notepad"), timeout=20)

    def test_a_policy_on_the_lid_leaves_the_mode_on_and_says_so(self):
        self.write(self.power_file("lid-policy.txt"), "managed")
        self.settings_file("[kiwo]\r\nLidClosedStaysAwake=1\r\n")
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.wait_balloon("Windows did not let Kiwo change what closing the lid does: "
                          "closing the lid will still put the PC to sleep.")
        self.assertNotIn("PowerWriteACValueIndex %s 0" % USER_PLAN, self.power_log())
        self.assertIn(self.lid(), (None, "1 1"))


class Languages(KiwoCase):
    def test_language_from_the_settings_file(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nlanguage=de\r\n")
        self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH)
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Bildschirm an lassen")

    def test_windows_language_without_a_key(self):
        self.start_kiwo(lang="ja_JP.UTF-8")
        self.assertEqual(self.tip(), "Kiwo %s \u30aa\u30d5" % DASH)

    def test_unknown_code_follows_windows(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nlanguage=xx\r\n")
        self.start_kiwo(lang="de_DE.UTF-8")
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH)


class TruthUnderFileFaults(KiwoCase):
    """Settings files as editors and administrators leave them, and a close
    request from an installer: Kiwo reads them, keeps them, and never leaves
    the PC held or on its own plan."""

    BOM = b"\xef\xbb\xbf"

    def test_byte_order_mark_file_keeps_its_keys_its_plan_and_one_section(self):
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write_bytes(path, b"[kiwo]\r\nlanguage=de\r\n")
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        # Saved by an editor that adds the mark, while Power Saver is on.
        self.write_bytes(path, self.BOM + self.read_bytes(path))
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        data = self.read_bytes(path)
        self.assertTrue(data.startswith(self.BOM))
        self.assertEqual(data.count(b"[kiwo]"), 1)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # A crash in Power Saver: the next start finds the plan behind the mark.
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH, "the language behind the mark")
        data = self.read_bytes(path)
        self.assertTrue(data.startswith(self.BOM))
        self.assertEqual(data.count(b"[kiwo]"), 1)

    def test_utf16_file_is_read_and_written_back_as_utf16(self):
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write_bytes(path, "\ufeff[kiwo]\r\nlanguage=de\r\n".encode("utf-16-le"))
        proc = self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.read_bytes(path),
                         "\ufeff[kiwo]\r\nlanguage=de\r\nCleanExit=1\r\n".encode("utf-16-le"))

    def test_file_where_the_settings_folder_should_be_is_named_at_start(self):
        folder = self.settings_folder()
        self.write(folder, "not a folder")
        try:
            proc = self.start_kiwo(wait=False)
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not create directory "C:\\users\\'), shown)
            self.assertIn("\\AppData\\Local\\Kiwo", shown)
            self.assertEqual(proc.wait(timeout=30), 1)
            self.assertEqual(self.read(folder), "not a folder")
        finally:
            os.remove(folder)

    def test_installer_close_request_ends_kiwo_as_exit_does(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        result = self.kiwoctl("close-app")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n")

    def test_unwritable_settings_file_and_folder(self):
        # A portable copy whose folder refuses new files: kiwo.ini itself is
        # written in place. Then the file turns read-only too, and Exit still
        # ends Kiwo with the plan back, the failure shown once.
        folder = self.suite.c("kiwo")
        portable = os.path.join(folder, "kiwo.ini")
        self.write(portable, "")
        os.chmod(folder, 0o555)
        try:
            proc = self.start_kiwo(as_user=True)
            self.hotkey("ctrl+shift+alt+h")
            self.wait_icon("perf")
            self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
            os.chmod(portable, 0o444)
            self.menu("Up", "Return")  # Exit
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not write "C:\\kiwo\\kiwo.ini"'), shown)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(self.active_plan(), USER_PLAN)
            self.assertEqual(self.ini_value("CleanExit"), "0", "left for the next start")
            self.assertEqual(self.kiwoctl("read-error").returncode, 6, "no second box")
        finally:
            os.chmod(folder, 0o755)
            os.chmod(portable, 0o644)


class Installation(KiwoCase):
    # Under Wine a program that the shell started takes the foreground, and
    # Kiwo's menus then hear no keys (Windows hands the foreground to the
    # icon's owner on a click; Wine's tray does not). So each case below
    # walks the menu before any such program runs.
    def test_installed_copy_offers_start_with_windows(self):
        # What the installer records of the copy it put in place.
        self.suite.reg(r"HKCU\Software\Kiwo\Installer", "Program", r"C:\kiwo\kiwo.exe")
        try:
            self.start_kiwo()
            self.menu("Up", "Up", "Up", "Return")  # Start with Windows...
            wait_for("the startup-apps page", lambda: "ms-settings:startupapps" in self.urls())
            self.assertEqual(self.urls(), ["ms-settings:startupapps"])
        finally:
            self.suite.wine("reg", "delete", r"HKCU\Software\Kiwo\Installer", "/f")

    def run_entries(self):
        out = self.suite.wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run").stdout
        return out.decode("utf-8", "replace")

    def setUp(self):
        super().setUp()
        # The prefix is shared: no entry of this copy's from an earlier case.
        self.suite.wine("reg", "delete", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run", "/v",
                        r"Kiwo (C:\kiwo\kiwo.exe)", "/f")

    def test_a_copy_not_installed_switches_its_own_run_entry(self):
        self.start_kiwo()
        self.menu("Up", "Up", "Up", "Return")  # Start with Windows, a check item
        wait_for("its Run entry", lambda: r"Kiwo (C:\kiwo\kiwo.exe)" in self.run_entries())
        self.assertEqual(self.urls(), [], "no page: the item does its work")
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry gone", lambda: "Kiwo (" not in self.run_entries())

    def test_about_close_does_nothing_and_yes_opens_the_web_site(self):
        self.start_kiwo()
        self.menu("Up", "Up", "Return")  # About Kiwo...
        self.assertEqual(self.kiwoctl("answer-dialog", "close").returncode, 0)
        time.sleep(1.0)
        self.assertEqual(self.urls(), [])
        self.menu("Up", "Up", "Return")
        self.assertEqual(self.kiwoctl("answer-dialog", "yes").returncode, 0)
        wait_for("the web site", lambda: "https://kiwo.app/" in self.urls())
        self.assertEqual(self.urls(), ["https://kiwo.app/"])

    def test_portable_copy_switches_its_own_run_entry_too(self):
        self.write(self.suite.c("kiwo", "kiwo.ini"), "")
        self.start_kiwo()
        self.assertEqual(self.settings_path(), self.suite.c("kiwo", "kiwo.ini"))
        self.assertEqual(glob.glob(self.suite.c("users", "*", "AppData", "Local", "Kiwo")), [])
        # A Run entry a portable copy made is one it can take away again.
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry", lambda: r"Kiwo (C:\kiwo\kiwo.exe)" in self.run_entries())
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry gone", lambda: "Kiwo (" not in self.run_entries())
        self.assertEqual(self.urls(), [])
        self.assertIsNone(self.ini_value("SavedPlanGuid"))


class SettingsWindow(KiwoCase):
    """The Settings window of the real kiwo.exe, driven by its controls
    (kiwoctl sheet reads and clicks them) and by the keyboard."""
    TITLE = "Kiwo Settings"
    KEY = Policies.KEY
    kiwo = CommandLine.kiwo
    settings = Triggers.settings
    policy = Policies.policy
    click_menu_row = Triggers.click_menu_row
    # Control ids: 1000 + 16 * field + part (the field's order in the window).
    LANGUAGE, BALLOONS, SCREEN_KEY, SCREEN_NOTE, LOCKED = 1000, 1016, 1064, 1068, 1160
    OK, CANCEL, APPLY = 1, 2, 101

    def setUp(self):
        super().setUp()
        # The policies a case sets go with it, as in Policies: the shard's
        # prefix serves the next case.
        self.addCleanup(self.suite.wine, "reg", "delete", self.KEY, "/f")

    def controls(self, title=None):
        """The window's controls by id (its title as -1); None while no
        Settings window (with that title, when one is named) is open."""
        result = self.kiwoctl("sheet", "describe")
        if result.returncode != 0:
            return None
        found = {}
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.rstrip("\r").split("\t")
            if len(parts) < 7 or not parts[0].lstrip("-").isdigit():
                continue
            found[int(parts[0])] = {"class": parts[1], "visible": parts[2] == "1", "enabled": parts[3] == "1",
                                    "checked": parts[4] == "1", "rect": [int(v) for v in parts[5].split(",")],
                                    "text": parts[6]}
        if title is not None and found.get(-1, {}).get("text") != title:
            return None
        return found or None

    def sheet(self, verb, *args):
        self.assertEqual(self.kiwoctl("sheet", verb, *map(str, args)).returncode, 0, (verb, args))

    def picture(self, name, title=None):
        """The window alone, from its tab control's edges out to its caption
        and buttons, under the suite's screenshots."""
        full = os.path.join(self.suite.shots, name + "-full.png")
        self.screenshot(full)
        left, top, right, bottom = self.controls(title)[100]["rect"]
        x, y = max(left - 20, 0), max(top - 42, 0)
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (right - left + 40, bottom - top + 100, x, y),
                        "+repage", os.path.join(self.suite.shots, name + ".png")], check=True)

    def every_page(self, language, title):
        """A picture of each of the four pages, each tab picked as a click
        picks it, and General shown again."""
        for index, page in enumerate(("general", "hotkeys", "options", "automatically")):
            self.sheet("page", 100, index)
            self.picture("settings-%s-%s" % (page, language), title)
        self.sheet("page", 100, 0)

    def click(self, control):
        left, top, right, bottom = control["rect"]
        subprocess.run(["xdotool", "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"],
                       check=True)

    def test_opened_by_the_command_line_cancel_writes_nothing_and_a_policy_is_greyed(self):
        self.settings("; my own line\r\nTriggerBalloons=0\r\n")
        self.policy("ScreenOffWhenLocked", "1", "REG_DWORD")
        self.start_kiwo()
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        before = self.read(path)
        code, out, err = self.kiwo("settings")
        self.assertEqual((code, out), (0, ""), err)
        controls = wait_for("the Settings window", self.controls)
        self.picture("settings-general-en")
        self.assertFalse(controls[self.BALLOONS]["checked"])
        locked = controls[self.LOCKED]
        self.assertFalse(locked["enabled"], "the organization's setting is greyed")
        self.assertTrue(locked["checked"])
        self.assertIn("(set by your organization)", locked["text"])
        self.assertFalse(controls[self.APPLY]["enabled"], "nothing changed yet")
        self.sheet("click", self.BALLOONS)
        wait_for("Apply", lambda: self.controls()[self.APPLY]["enabled"])
        # A second request brings the one window to the front.
        self.assertEqual(self.kiwo("settings")[0], 0)
        self.assertTrue(self.controls()[self.BALLOONS]["checked"], "the change stays")
        self.sheet("click", self.CANCEL)
        wait_for("the window closed", lambda: self.controls() is None)
        self.assertEqual(self.read(path), before, "Cancel writes nothing")

    def test_a_hotkey_captured_is_saved_and_works_at_once_and_the_window_follows_the_language(self):
        self.settings("; my own line\r\n")
        self.start_kiwo()
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        self.click_menu_row(6)  # Settings...
        controls = wait_for("the Settings window", self.controls)
        # The keyboard to the window, then Ctrl+Tab to the Hotkeys page.
        self.click({"rect": [controls[100]["rect"][0] + 40, controls[100]["rect"][3] - 30,
                             controls[100]["rect"][0] + 42, controls[100]["rect"][3] - 28]})
        self.keys("ctrl+Tab")
        box = wait_for("the Hotkeys page", lambda: (self.controls() or {}).get(self.SCREEN_KEY, {}).get("visible")
                       and self.controls()[self.SCREEN_KEY])
        self.assertEqual(box["text"], "Ctrl+Shift+Alt+S")
        self.click(box)
        self.keys("ctrl+alt+k")
        wait_for("the key captured", lambda: self.controls()[self.SCREEN_KEY]["text"] == "Ctrl+Alt+K")
        self.assertEqual(self.controls()[self.SCREEN_NOTE]["text"], "works")
        self.picture("settings-hotkeys-en")
        self.sheet("click", self.OK)
        wait_for("the window closed", lambda: self.controls() is None)
        text = self.read(path)
        self.assertTrue(text.startswith("[kiwo]\r\n; my own line\r\n"), text)
        self.assertIn("\r\nHotkey.KeepScreenOn=Ctrl+Alt+K\r\n", text)
        self.hotkey("ctrl+alt+k")
        self.wait_icon("display")
        # The language: Apply shows the window in it, and the tray too.
        self.assertEqual(self.kiwo("settings")[0], 0)
        wait_for("the Settings window", self.controls)
        self.assertIsNotNone(self.controls(self.TITLE))
        self.every_page("en", self.TITLE)
        for index, title, language in ((3, "Kiwo-Einstellungen", "de"), (8, "Kiwo \u306e\u8a2d\u5b9a", "ja")):
            self.sheet("select", self.LANGUAGE, index)
            self.sheet("click", self.APPLY)
            wait_for(title, lambda: self.controls(title))
            self.every_page(language, title)
        self.sheet("click", self.CANCEL)
        self.assertIn("Language=ja", self.read(path))


class MenuMarks(KiwoCase):
    def menu_rows_marked(self):
        """Opens the menu and returns the y of each radio mark it shows."""
        self.open_menu()
        shot = os.path.join(self.suite.work, "menu-marks.png")
        self.screenshot(shot)
        self.keys("Escape")
        out = subprocess.run(["convert", shot, "-crop", "400x300+400+290", "-depth", "8", "txt:-"],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        pixels = {}
        for line in out.splitlines()[1:]:
            m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
            if m:
                x, y, r, g, b = (int(v) for v in m.groups())
                pixels[(x, y)] = (r, g, b)
        # The menu is the light box over the desktop; its left edge is the
        # leftmost light pixel of the middle of the box.
        light = [(x, y) for (x, y), c in pixels.items() if sum(c) > 600 and y < 285]
        left = min(x for x, _ in light)
        top = min(y for _, y in light)
        marks = sorted({y for (x, y), c in pixels.items()
                        if left + 3 <= x <= left + 14 and y > top and sum(c) < 200})
        rows = []
        for y in marks:  # one mark spans a few pixel rows
            if not rows or y - rows[-1][-1] > 2:
                rows.append([y])
            else:
                rows[-1].append(y)
        return [sum(r) / len(r) for r in rows]

    def test_the_mark_follows_the_mode(self):
        self.start_kiwo()
        seen = []
        for combo, icon in ((None, "off"), ("ctrl+shift+alt+s", "display"),
                            ("ctrl+shift+alt+a", "system"), ("ctrl+shift+alt+p", "saver"),
                            ("ctrl+shift+alt+h", "perf")):
            if combo:
                self.hotkey(combo)
                self.wait_icon(icon)
            marks = self.menu_rows_marked()
            self.assertEqual(len(marks), 1, "one radio mark for %s: %s" % (icon, marks))
            seen.append(marks[0])
        self.assertEqual(seen, sorted(seen), "the mark moves down the menu with the mode")
        self.assertEqual(len(set(seen)), 5)


class Shell(KiwoCase):
    def test_the_icon_follows_the_taskbars_theme_while_kiwo_runs(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        # A light taskbar (the suite's setting, as Wine's taskbar is): a dark glyph.
        self.assertLess(max(self.icon_ink()), 80, self.icon_ink())
        self.screenshot(os.path.join(self.suite.shots, "tray-icon-light-1.png"))
        # Windows switched to a dark taskbar while Kiwo runs: the white glyph,
        # which Wine's light taskbar shows as nothing at all.
        for light, shown in (("0", None), ("1", "system")):
            self.assertEqual(self.suite.wine("reg", "add", PERSONALIZE, "/v", "SystemUsesLightTheme", "/t",
                                             "REG_DWORD", "/d", light, "/f").returncode, 0)
            self.assertEqual(self.kiwoctl("setting-change", "ImmersiveColorSet").returncode, 0)
            wait_for("the glyph for SystemUsesLightTheme=" + light, lambda: self.icon_mode() == shown)
        self.assertLess(max(self.icon_ink()), 80, self.icon_ink())

    def test_icon_survives_a_taskbar_restart(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        # Explorer restarted: the notification area lost the icon first.
        self.assertEqual(self.kiwoctl("drop-icon").returncode, 0)
        wait_for("the icon gone", lambda: self.icon_mode() is None)
        self.assertEqual(self.kiwoctl("taskbar-created").returncode, 0)
        self.wait_icon("display")
        self.assertIsNone(proc.poll())
        self.assertEqual(self.tip(), "Kiwo %s Keep Screen On" % DASH)

    def test_menu_and_balloon_screenshots(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_balloon("Keep PC Awake")
        time.sleep(0.5)
        self.screenshot(os.path.join(self.suite.shots, "balloon-full.png"))
        self.open_menu()
        time.sleep(0.5)
        self.screenshot(os.path.join(self.suite.shots, "menu-full.png"))
        top = self.menu_top()
        self.keys("Escape")
        # The menu from its top edge, whatever its height; the balloon above
        # the icon.
        for name, crop in (("balloon", "400x260+400+340"), ("menu", "400x%d+400+%d" % (612 - top, top - 12))):
            subprocess.run(["convert", os.path.join(self.suite.shots, name + "-full.png"),
                            "-crop", crop, "+repage", os.path.join(self.suite.shots, name + ".png")], check=True)


class Executable(KiwoCase):
    def test_dump_strings(self):
        result = self.suite.wine(r"C:\kiwo\kiwo.exe", "--dump-strings", timeout=60)
        self.assertEqual(result.returncode, 0)
        with open(self.suite.c("kiwo", "kiwo-strings-dump.txt"), "rb") as f:
            dump = f.read()
        self.assertFalse(dump.startswith(b"\xef\xbb\xbf"))
        # 12 x (header + each text) + 2 lines, each ended by CR LF; the
        # texts counted as the sources count them.
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "strings", "UStrings.h")
        with open(header, encoding="utf-8") as f:
            # One line of the texts' list (KIWO_STR_KEYS) a text.
            texts = len(re.findall(r"^  X\(sk\w+, [01], [01]\)", f.read(), re.M))
        self.assertGreater(texts, 80)
        self.assertEqual(dump.count(b"\r\n"), 12 * (1 + texts) + 2)
        self.assertEqual(dump.count(b"\n"), 12 * (1 + texts) + 2)
        self.assertIn("\r\nBattery low \u2014 mode turned off.\r\n".encode(), dump)
        self.assertTrue(dump.endswith(b"=== check ===\r\nOK\r\n"))
        self.assertIn("=== pt-br ===\r\n".encode(), dump)
        self.assertIsNone(self.settings_path(), "the dump reads and writes no settings")

    def test_planted_powrprof_beside_the_exe_is_not_loaded(self):
        planted = self.suite.c("kiwo", "powrprof.dll")
        system32 = self.suite.c("windows", "system32", "powrprof.dll")
        shutil.copy2(os.path.join(self.suite.helpers_dir, "powrprof.dll"), planted)
        os.rename(system32, system32 + ".double")
        try:
            # Wine's own powrprof stands in System32 now, and the search would
            # prefer a native DLL if Kiwo let it look beside the exe.
            self.start_kiwo(overrides="powrprof=n,b")
            self.hotkey("ctrl+shift+alt+p")
            self.wait_balloon("Windows could not activate this mode %s the power plan may not "
                              "exist on this PC." % DASH)
            self.assertIsNone(self.read(self.power_file("loads.txt")))
            self.assertEqual(self.active_plan(), USER_PLAN)
        finally:
            self.suite.kill_wine()
            os.rename(system32 + ".double", system32)
            os.remove(planted)


TIMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "case-times.json")


def case_name(test):
    return test.id().replace("__main__.", "")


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
    global SUITE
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
        module = sys.modules[__name__]
        for case in unittest.defaultTestLoader.loadTestsFromModule(module):
            for test in case:
                print(test.id().replace("__main__.", ""))
        return 0
    if not args.exe_dir or not args.helpers_dir:
        parser.error("--exe-dir and --helpers-dir are needed to run cases")
    work = args.work or tempfile.mkdtemp(prefix="kiwo-e2e-")
    os.makedirs(work, exist_ok=True)
    if args.shards != "1" and not args.shard:
        return run_shards(args, work)
    shard, shards = (int(n) for n in args.shard.split("/")) if args.shard else (0, 1)
    SUITE = Suite(args.exe_dir, args.helpers_dir, work, first_display=141 + 10 * shard)
    started = time.monotonic()
    try:
        SUITE.prepare()
        loader = unittest.defaultTestLoader
        module = sys.modules[__name__]
        tests = loader.loadTestsFromNames(args.cases, module) if args.cases \
            else loader.loadTestsFromModule(module)
        flat = []
        pending = [tests]
        while pending:
            item = pending.pop(0)
            if isinstance(item, unittest.TestSuite):
                pending[0:0] = list(item)
            else:
                flat.append(item)
        if args.queue:
            times = {}
            result = run_from_queue(longest_first(flat), args.queue, times)
            with open(os.path.join(work, "case-times.json"), "w") as f:
                json.dump(times, f)
        else:
            if shards > 1:
                tests = unittest.TestSuite(flat[shard::shards])
            result = unittest.TextTestRunner(verbosity=2).run(tests)
    finally:
        SUITE.close()
    log("screenshots in %s, failed cases (if any) in %s; %.0f s" %
        (SUITE.shots, SUITE.failures, time.monotonic() - started))
    passed = result.testsRun - len(result.failures) - len(result.errors) - len(result.skipped)
    print("%d passed, %d failed" % (passed, len(result.failures) + len(result.errors)))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
