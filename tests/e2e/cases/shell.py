"""Shell: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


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
