/*
 * Converts between a civil time and a count of days from 1899-12-30 whose fraction is the time of
 * day. Both directions go through whole days from 1970-01-01, and no time zone is applied.
 */
#include "platform/UPorts.h"

#include <cmath>

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian), exact for any
// year: eras of 400 years, each 146097 days long.
long long DaysFromCivil(long long Year, unsigned Month, unsigned Day) {
  // The year is counted from March, so that a leap day comes last in it: January and February
  // belong to the year before.
  Year -= Month <= 2;
  const long long era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(Year - era * 400);
  // With March as month 0, April gives (153 + 2) / 5 = 31, the days before it.
  const unsigned dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The civil date of a day number from 1970-01-01 (the inverse of the above).
void CivilFromDays(long long Days, int& Year, unsigned& Month, unsigned& Day) {
  Days += 719468;
  const long long era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(Days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  Day = dayOfYear - (153 * mp + 2) / 5 + 1;
  Month = mp < 10 ? mp + 3 : mp - 9;
  Year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (Month <= 2));
}
}  // namespace

TCivilTime DaysToCivilTime(double Days) {
  // Rounded to whole milliseconds before it is split, so that a value just short of midnight
  // carries into the next day.
  auto ms = static_cast<long long>(std::llround(Days * 86400000.0));
  // Rounds down for negative values too: -0.25 is -21600000 ms, which gives day -1 and 18:00, not
  // day 0 with a negative time.
  long long day = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  long long inDay = ms - day * 86400000;
  TCivilTime t{};
  CivilFromDays(day + DaysFromCivil(1899, 12, 30), t.Year, t.Month, t.Day);
  t.Hour = static_cast<unsigned>(inDay / 3600000);
  t.Minute = static_cast<unsigned>(inDay / 60000 % 60);
  t.Second = static_cast<unsigned>(inDay / 1000 % 60);
  t.Millisecond = static_cast<unsigned>(inDay % 1000);
  return t;
}

double LocalTimeToDays(int Year, unsigned Month, unsigned Day, unsigned Hour, unsigned Minute,
                       unsigned Second, unsigned Millisecond) {
  long long days = DaysFromCivil(Year, Month, Day) - DaysFromCivil(1899, 12, 30);
  double ms = ((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + Millisecond;
  return static_cast<double>(days) + ms / 86400000.0;
}
