/*
 * Runs FillSystemInserts over a table of messages with one name to fill in and compares the
 * wording.
 */
#include <gtest/gtest.h>

#include "common/UText.h"

namespace {
// What FormatMessage answers with its inserts ignored, as Windows words it.
TEST(SystemMessageText, InsertsAreFilledOrLeftOut) {
  // Only %1 has a text. Other inserts go together with the space before them, and %12 is one
  // insert, not %1 and a 2. A percent sign without a number stays.
  struct TCase {
    const char* Message;
    const char* Shown;
  } cases[] = {
      {"%1 is not a valid Win32 application.", "readme.txt is not a valid Win32 application."},
      {"Bad EXE format for %1.", "Bad EXE format for readme.txt."},
      {"The file %1 could not be copied to %2.", "The file readme.txt could not be copied to."},
      {"Error %12 in %1", "Error in readme.txt"},
      {"100% done", "100% done"},
      {"The system cannot find the file specified.", "The system cannot find the file specified."},
      {"%", "%"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FillSystemInserts(c.Message, "readme.txt"), c.Shown) << c.Message;
}
}  // namespace
