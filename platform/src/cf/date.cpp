// CFDate and the Gregorian calendar in GMT. Days are counted with the proleptic Gregorian
// calendar, from 1 January 2001, the framework's reference date.
#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "cf/object.h"
#include "log.h"

using namespace platform::cf;

namespace {

constexpr CFTypeID DateType() { return IdOf(Type::CFDate); }

constexpr double kSecondsPerDay = 86400.0;

// Days from 1 January 1970 to the given civil date (month 1 to 12), any year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

const int64_t kReferenceDay = DaysFromCivil(2001, 1, 1);

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The days, counted from the reference date, of the first and the last day whose year a
// Gregorian date can hold.
const double kFirstDay = static_cast<double>(DaysFromCivil(INT32_MIN, 1, 1) - kReferenceDay);
const double kLastDay = static_cast<double>(DaysFromCivil(INT32_MAX, 12, 31) - kReferenceDay);

// What a time outside the calendar's reach gives (NaN, the infinities, a year beyond 32
// bits): no date at all. Its month and day of 0 fail CFGregorianDateIsValid, and its second
// is NaN, as the framework's own arithmetic leaves it for a time that is not finite.
CFGregorianDate NoDate() {
  CFGregorianDate g;
  g.year = 0;
  g.month = g.day = g.hour = g.minute = 0;
  g.second = std::numeric_limits<double>::quiet_NaN();
  return g;
}

}  // namespace

struct __CFDate final : Object {
  explicit __CFDate(CFAbsoluteTime t) : Object(DateType()), at(t) {}
  bool Equal(const Object& other) const override { return at == static_cast<const __CFDate&>(other).at; }
  CFHashCode Hash() const override { return HashOfReal(at); }
  CFAbsoluteTime at;
};

extern "C" {

CFTypeID CFDateGetTypeID(void) { return DateType(); }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  if (platform::Fails("CFDateCreate")) return nullptr;
  return new __CFDate(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
  return As<__CFDate>(theDate, DateType(), "CFDateGetAbsoluteTime")->at;
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void*) {
  CFAbsoluteTime a = CFDateGetAbsoluteTime(theDate), b = CFDateGetAbsoluteTime(otherDate);
  return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef) {
  // Months out of range carry into the year; days, hours and minutes simply add up.
  int64_t months = static_cast<int64_t>(gdate.month) - 1;
  int64_t year = static_cast<int64_t>(gdate.year) + FloorDiv(months, 12);
  int64_t month = months - FloorDiv(months, 12) * 12 + 1;
  int64_t days = DaysFromCivil(year, month, 1) - kReferenceDay + (static_cast<int64_t>(gdate.day) - 1);
  return static_cast<double>(days) * kSecondsPerDay + gdate.hour * 3600.0 + gdate.minute * 60.0 +
         gdate.second;
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef) {
  double dayNumber = std::floor(at / kSecondsPerDay);
  if (!(dayNumber >= kFirstDay && dayNumber <= kLastDay)) return NoDate();
  double rest = at - dayNumber * kSecondsPerDay;
  if (rest >= kSecondsPerDay) {  // a time a hair below midnight rounds up to it
    dayNumber += 1;
    rest = 0;
    if (dayNumber > kLastDay) return NoDate();
  }
  int64_t year;
  int month, day;
  CivilFromDays(static_cast<int64_t>(dayNumber) + kReferenceDay, &year, &month, &day);
  int minutes = static_cast<int>(std::floor(rest / 60.0));
  CFGregorianDate g;
  g.year = static_cast<SInt32>(year);
  g.month = static_cast<SInt8>(month);
  g.day = static_cast<SInt8>(day);
  g.hour = static_cast<SInt8>(minutes / 60);
  g.minute = static_cast<SInt8>(minutes % 60);
  g.second = rest - minutes * 60.0;
  return g;
}

Boolean CFGregorianDateIsValid(CFGregorianDate g, CFOptionFlags units) {
  if ((units & kCFGregorianUnitsMonths) && (g.month < 1 || g.month > 12)) return false;
  if (units & kCFGregorianUnitsDays) {
    if (g.day < 1 || g.day > 31) return false;
    if (g.month >= 1 && g.month <= 12) {
      int64_t next =
          g.month == 12 ? DaysFromCivil(int64_t{g.year} + 1, 1, 1) : DaysFromCivil(g.year, g.month + 1, 1);
      if (g.day > next - DaysFromCivil(g.year, g.month, 1)) return false;
    }
  }
  if ((units & kCFGregorianUnitsHours) && (g.hour < 0 || g.hour > 23)) return false;
  if ((units & kCFGregorianUnitsMinutes) && (g.minute < 0 || g.minute > 59)) return false;
  if ((units & kCFGregorianUnitsSeconds) && (g.second < 0 || g.second >= 60)) return false;
  return true;
}

}  // extern "C"
