// What kiwo --help and kiwo --version print.
#include "remote/URemoteHelp.h"

#include <string_view>

#include "UVersion.h"
#include "common/UInflate.h"

// Keeps the short help as plain text and the full help as packed bytes, unpacked afresh at each
// call; the version line is joined from a constant.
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

namespace {
// Passes its argument through unchanged, so that the text included below becomes the initializer
// of HelpSource.
#define KIWO_TEXT(Text) Text
constexpr std::string_view HelpSource =
#include "remote/URemoteHelp.inc"
    ;
#undef KIWO_TEXT
#include "UTextBlobsPacked.inc"
// Unpacks the bytes at compile time: an edit to the .inc without packing it again stops the build.
// HelpSource serves this comparison only; what gets printed comes from the packed bytes.
static_assert(Inflate::UnpacksTo(PackedRemoteHelp, sizeof PackedRemoteHelp, HelpSource),
              "the packed help is not remote/URemoteHelp.inc");
}  // namespace

std::string RemoteHelpText() { return Inflate::UnpackText(PackedRemoteHelp, sizeof PackedRemoteHelp, PackedRemoteHelpLength); }

std::string VersionLine() { return std::string("kiwo ") + KIWO_DISPLAY_VERSION; }
