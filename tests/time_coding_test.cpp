/*
 * Pins the bytes the time coding writes. It covers the five-byte DVB start time, the three-byte
 * BCD duration, one-byte BCD values, and whether an instant's receiver-clock seconds fit a signed
 * 32-bit column. The helpers turn the fixed-size outputs into hex text, so each case compares
 * readable strings and a failure shows every byte. The cases deliberately include values past each
 * field's range, so the wrap-around and non-BCD results stay fixed as well as the normal ones.
 */
#include "epgdb/time_coding.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "test_support.h"

namespace {

// toDvbTime fills exactly five bytes: the 16-bit date then three clock bytes.
std::string dvbTimeOf(Instant instant) {
  unsigned char bytes[5];
  toDvbTime(instant, bytes);
  return hexBytes(bytes, sizeof(bytes));
}

// durationBcd writes three bytes, hours, minutes and seconds, of stop minus start.
std::string durationOf(Instant start, Instant stop) {
  unsigned char bytes[3];
  durationBcd(start, stop, bytes);
  return hexBytes(bytes, sizeof(bytes));
}

TEST(TimeCoding, DvbTime) {
  struct Case {
    Instant instant;
    const char* dvbTime;
  } cases[] = {
      {750516300, "C0 79 12 45 00"},   // 1993-10-13 12:45:00, MJD 49273
      {1167609600, "D3 55 00 00 00"},  // 2007-01-01, January: MJD 54101
      {1199145599, "D4 C1 23 59 59"},  // 2007-12-31 23:59:59
      {1204286400, "D4 FD 12 00 00"},  // 2008-02-29 12:00
      {-1, "9E 8A 23 59 59"},          // 1969-12-31 23:59:59, MJD 40586
      {-2203891200, "3A E7 00 00 00"},  // 1900-03-01, MJD 15079
      // The date field holds 16 bits and wraps after 22 April 2038.
      {2155507200, "FF FF 00 00 00"},
      {2155593600, "00 00 00 00 00"},
  };
  // The instant is streamed on failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(c.dvbTime, dvbTimeOf(c.instant)) << c.instant;
}

TEST(TimeCoding, Duration) {
  const Instant t = 1167683400;  // 2007-01-01 20:30
  struct Case {
    Instant start;
    Instant stop;
    const char* duration;
  } cases[] = {
      {t, t + 6300, "01 45 00"},
      {t, t, "00 00 00"},
      {t, t + 1, "00 00 01"},
      {t, t + 99 * 3600 + 59 * 60 + 59, "99 59 59"},
      // Beyond the 0 to 99 hours range the bytes are not BCD.
      {t, t - 90, "00 95 66"},
      {t, t + 100 * 3600, "A0 00 00"},
  };
  // Both ends are printed, since a negative span is one of the cases.
  for (const Case& c : cases) {
    EXPECT_EQ(c.duration, durationOf(c.start, c.stop)) << c.start << " to " << c.stop;
  }
}

// The columns hold the receiver's clock in signed 32 bits: an instant whose
// clock falls outside them has no column value.
TEST(TimeCoding, ColumnSecondsWithinTheirRange) {
  struct Case {
    const char* clock;
    Instant instant;
    bool fits;
    long column;
  } cases[] = {
      {"+01:00", 1710273600, true, 1710277200},
      {"-05:30", 1710273600, true, 1710253800},
      {"", 1710273600, true, 1710273600},
      {"+00:00", -1, true, -1},  // a valid column value, one second before 1970
      {"+00:00", INT32_MAX, true, INT32_MAX},
      {"+01:00", INT32_MAX - 3600, true, INT32_MAX},
      {"+01:00", INT32_MAX - 3599, false, 0},
      {"+00:00", INT32_MIN, true, INT32_MIN},
      {"-01:00", INT32_MIN + 3600, true, INT32_MIN},
      {"-01:00", INT32_MIN + 3599, false, 0},
      {"+01:00", 4102444800, false, 0},  // 2100
  };
  // Each edge case sits one second either side of the limit: at +01:00, INT32_MAX - 3600 plus 3600
  // seconds is exactly INT32_MAX and fits, while one second later it overflows.
  for (const Case& c : cases) {
    long column = 0;
    EXPECT_EQ(c.fits, columnSecondsAt(fixedOffsetZone(c.clock), c.instant, &column))
        << c.clock << " " << c.instant;
    // The column is compared only when it fits, because on refusal its value is not part of the
    // contract.
    if (c.fits) {
      EXPECT_EQ(c.column, column) << c.clock << " " << c.instant;
    }
  }
}

TEST(TimeCoding, Bcd) {
  struct Case {
    long value;
    unsigned code;
  } cases[] = {
      {0, 0x00},  {9, 0x09},    {10, 0x10},  {59, 0x59},       {99, 0x99},
      {100, 0xA0}, {256, 0x00}, {-1, 0x95}, {LONG_MIN, 0x00}, {LONG_MAX, 0x95},
  };
  // Values outside 0 to 99, negatives and the long limits included, are pinned to fixed bytes
  // rather than rejected.
  for (const Case& c : cases) EXPECT_EQ(c.code, toBcd(c.value)) << c.value;
}

}  // namespace
