// Record building and the time operations, one call at a time.
#include <benchmark/benchmark.h>

#include <string>

#include "base/calendar.h"
#include "epgdb/event_codec.h"
#include "epgdb/event_record.h"
#include "epgdb/statement_text.h"
#include "epgdb/time_coding.h"
#include "epgdb/time_zone.h"

namespace {

// Times one buildEventRecord call per iteration; all inputs are built once before the loop, so
// only the record build falls inside the timing.
void buildRecord(benchmark::State& state) {
  const unsigned char start[5] = {0xE3, 0x2B, 0x05, 0x00, 0x00};
  const unsigned char duration[3] = {0x00, 0x30, 0x00};
  const std::string name = "Alls\xe5ng p\xe5 Skansen\n";
  const std::string shortText = "Svensk dramaserie, del 3 av 6.";
  // A 300-byte long text plus a newline, so the record carries a far longer third text than the
  // name or the short text.
  const std::string longText(std::string(300, 'x') + "\n");
  unsigned char record[kEventRecordCapacity];
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildEventRecord(0x1234, start, duration, name, shortText, longText,
                                              record));
    // ClobberMemory makes the writes into record count as observable, so the build cannot be
    // dropped as dead work.
    benchmark::ClobberMemory();
  }
}

void dvbTime(benchmark::State& state) {
  const Instant instant = 1710270000;
  unsigned char dvb[5];
  for (auto _ : state) {
    toDvbTime(instant, dvb);
    // Without this barrier the writes into dvb, never read afterwards, could be optimized out of
    // the loop.
    benchmark::ClobberMemory();
  }
}

void duration(benchmark::State& state) {
  unsigned char bcd[3];
  for (auto _ : state) {
    // The two instants are 5400 seconds apart, so every call encodes the same duration into bcd.
    durationBcd(1710270000, 1710275400, bcd);
    benchmark::ClobberMemory();
  }
}

TimeZone zoneNamed(benchmark::State& state, const char* zoneText) {
  TimeZone zone;
  // On a zone that does not parse, the run is marked skipped so its timing loop does not run, and
  // the default TimeZone is returned unused.
  if (!parseTimeZone(zoneText, &zone)) state.SkipWithError("zone not readable");
  return zone;
}

// A page's time line read in the feed's zone, as the listing reader reads
// every time line once.
void guideTime(benchmark::State& state, const char* zoneText) {
  const TimeZone zone = zoneNamed(state, zoneText);
  const std::string text = "20240312190000\n";
  for (auto _ : state) benchmark::DoNotOptimize(instantOfGuideTime(zone, text));
}

// A column's value on the receiver's clock, as the writer makes two per event.
void column(benchmark::State& state, const char* zoneText) {
  const TimeZone zone = zoneNamed(state, zoneText);
  Instant instant = 1710270000;
  long value = 0;
  for (auto _ : state) {
    columnSecondsAt(zone, instant, &value);
    benchmark::DoNotOptimize(value);
    // Each call moves on by 900 seconds, so the calls are not all made at one instant.
    instant += 900;
  }
}

void dateAfter(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    // Reset on every iteration because nextDate is handed the string by pointer, so every call
    // starts from the same date.
    text = "20240312";
    nextDate(&text);
    benchmark::DoNotOptimize(text.data());
  }
}

void offset(benchmark::State& state) {
  const std::string text = "+01:00";
  for (auto _ : state) benchmark::DoNotOptimize(offsetMinutes(text));
}

void checkStatement(benchmark::State& state) {
  for (auto _ : state) {
    // The service key text fills the %s and the instant fills the %d.
    benchmark::DoNotOptimize(formatText(
        "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1",
        "1:0:1:3EB:3:46:E010000:0:0:0:", 1710270000));
  }
}

}  // namespace

BENCHMARK(buildRecord);
BENCHMARK(dvbTime);
BENCHMARK(duration);
// Each zone benchmark runs three times, for a named zone, a POSIX rule string and a fixed offset,
// so their costs can be compared.
BENCHMARK_CAPTURE(guideTime, named, "Europe/Stockholm");
BENCHMARK_CAPTURE(guideTime, rule, "CET-1CEST,M3.5.0,M10.5.0/3");
BENCHMARK_CAPTURE(guideTime, offset, "+01:00");
BENCHMARK_CAPTURE(column, named, "Europe/Stockholm");
BENCHMARK_CAPTURE(column, rule, "CET-1CEST,M3.5.0,M10.5.0/3");
BENCHMARK_CAPTURE(column, offset, "+01:00");
BENCHMARK(dateAfter);
BENCHMARK(offset);
BENCHMARK(checkStatement);
