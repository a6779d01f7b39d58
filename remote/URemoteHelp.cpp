// What kiwo --help and kiwo --version print.
#include "remote/URemoteHelp.h"

#include "UVersion.h"

const char* const RemoteShortHelpText =
    "Usage: kiwo VERB [OPTIONS]\n"
    "Kiwo's command line; the tray program is kiwo.exe.\n"
    "\n"
    "  kiwo status                 what holds the PC, and until when\n"
    "  kiwo screen | awake         keep the screen on, or the PC awake\n"
    "  kiwo saver | performance    Power Saver, High Performance\n"
    "  kiwo off                    let the PC sleep again\n"
    "  kiwo settings               open Kiwo's Settings window\n"
    "  kiwo awake --for 2h         ... for a time (or --until 18:30)\n"
    "  kiwo awake -- COMMAND       ... while COMMAND runs here\n"
    "\n"
    "kiwo --help tells every option and exit status.\n";

const char* const RemoteHelpText =
    "Usage: kiwo VERB [OPTIONS]\n"
    "Kiwo's command line; the tray program is kiwo.exe.\n"
    "\n"
    "  kiwo status [--json]           the mode, what ends it, and every hold\n"
    "  kiwo off [--who NAME | --all]  end your hold, NAME's holds, or all\n"
    "  kiwo settings                  open the tray's Settings window\n"
    "  kiwo screen|awake|saver|performance [--for DURATION | --until HH:MM]\n"
    "                                 Keep Screen On, Keep PC Awake, Power Saver,\n"
    "                                 High Performance, until the time is up\n"
    "  kiwo screen|awake --pid N      a hold of its own while process N runs\n"
    "  kiwo screen|awake --while NAME.exe\n"
    "                                 ... while any process of that name runs\n"
    "  kiwo screen|awake -- COMMAND [ARGS...]\n"
    "                                 run COMMAND here, keep awake while it runs,\n"
    "                                 and exit with its exit status\n"
    "  kiwo screen|awake --hold       keep awake here until Ctrl+C\n"
    "  kiwo --version                 the version of Kiwo\n"
    "\n"
    "A hold bound to a process takes --who NAME and --why TEXT, and ends with\n"
    "its process; the PC gets the strongest hold. --config PATH names the\n"
    "settings file a request is meant for. DURATION is like 90m, 2h, 1h30m or\n"
    "45s. COMMAND is found through PATH and PATHEXT as cmd.exe finds it; a .cmd\n"
    "or .bat gets its arguments quoted again for cmd.exe. -- COMMAND and --hold\n"
    "hold the PC from this console: ScreenOffWhenLocked, StopBelowBattery and\n"
    "LidClosedStaysAwake do not apply to them.\n"
    "Exit status: 0 done, 1 refused, 2 usage error, 3 no Kiwo running;\n"
    "with -- COMMAND, the command's own, or 126 could not run, 127 not found.\n";

std::string VersionLine() { return std::string("kiwo ") + KIWO_DISPLAY_VERSION; }
