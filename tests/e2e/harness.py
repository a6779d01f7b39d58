#!/usr/bin/env python3
"""The end-to-end suite's harness: the real kiwo.exe under Wine and Xvfb,
driven as a user drives it; the cases are in tests/e2e/cases, one file a
class, and tests/e2e/run_e2e.py runs them.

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
import contextlib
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

# The project's root, which the cases read sources and scripts from.
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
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
        "make_icons", os.path.join(ROOT, "scripts", "make-icons.py"))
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

    @contextlib.contextmanager
    def portable_copy_in_a_read_only_folder(self):
        """An empty kiwo.ini beside the exe in a folder that refuses new
        files (no temporary, so the file is written in place); yields its
        path, and gives both their rights back after."""
        folder = self.suite.c("kiwo")
        portable = os.path.join(folder, "kiwo.ini")
        self.write(portable, "")
        os.chmod(folder, 0o555)
        try:
            yield portable
        finally:
            os.chmod(folder, 0o755)
            os.chmod(portable, 0o644)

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
