#include "app/UPorts.h"

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian), exact for any
// year: eras of 400 years, each 146097 days long.
long long DaysFromCivil(long long Year, unsigned Month, unsigned Day) {
  Year -= Month <= 2;
  const long long era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(Year - era * 400);
  const unsigned dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}
}  // namespace

double LocalTimeToDays(int Year, unsigned Month, unsigned Day, unsigned Hour, unsigned Minute,
                       unsigned Second, unsigned Millisecond) {
  long long days = DaysFromCivil(Year, Month, Day) - DaysFromCivil(1899, 12, 30);
  double ms = ((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + Millisecond;
  return static_cast<double>(days) + ms / 86400000.0;
}
