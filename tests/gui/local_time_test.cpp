// Local date and time as days since 1899-12-30, the form the end-of-day
// timer counts in: exact across leap days, year ends and the origin itself.
#include <gtest/gtest.h>

#include "platform/UPorts.h"

namespace {
TEST(LocalTimeToDaysTest, CountsDaysFromTheEndOf1899) {
  struct TCase {
    int Year;
    unsigned Month, Day, Hour, Minute, Second, Ms;
    double Days;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},         // the origin
      {1899, 12, 31, 0, 0, 0, 0, 1.0},
      {1900, 1, 1, 0, 0, 0, 0, 2.0},           // a year end
      {1900, 3, 1, 0, 0, 0, 0, 61.0},          // 1900 has no 29 February
      {1899, 12, 29, 0, 0, 0, 0, -1.0},
      {2000, 2, 29, 0, 0, 0, 0, 36585.0},      // 2000 has one
      {2000, 3, 1, 0, 0, 0, 0, 36586.0},
      {2024, 2, 29, 12, 0, 0, 0, 45351.5},
      {2025, 12, 31, 18, 0, 0, 0, 46022.75},
      {2026, 1, 1, 0, 0, 0, 0, 46023.0},
      {2026, 12, 14, 23, 59, 59, 500, 46370.0 + 86399.5 / 86400.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Year << "-" << c.Month << "-" << c.Day);
    EXPECT_DOUBLE_EQ(LocalTimeToDays(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Ms),
                     c.Days);
    // And back, to the millisecond: the end of the day and a clock time are
    // shown from it.
    EXPECT_EQ(DaysToCivilTime(c.Days), (TCivilTime{c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Ms}));
  }
}
}  // namespace
