"""MenuMarks: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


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
