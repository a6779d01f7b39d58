"""Languages: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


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
