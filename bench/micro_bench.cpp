// Record building and the time-coding operations, one call at a time, with
// the local time zone settled as the orvane binary settles it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "epgdb/event_record.h"
#include "epgdb/statement_text.h"
#include "epgdb/time_coding.h"
#include "epgdb/time_zone.h"

namespace {

void buildRecord(benchmark::State& state) {
  const unsigned char start[5] = {0xE3, 0x2B, 0x05, 0x00, 0x00};
  const unsigned char duration[3] = {0x00, 0x30, 0x00};
  const std::string name = "Alls\xe5ng p\xe5 Skansen\n";
  const std::string shortText = "Svensk dramaserie, del 3 av 6.";
  const std::string longText(std::string(300, 'x') + "\n");
  unsigned char record[kEventRecordCapacity];
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildEventRecord(0x1234, start, duration, name, shortText, longText,
                                              record));
    benchmark::ClobberMemory();
  }
}

void dvbTime(benchmark::State& state) {
  const std::string text = "20240312190000";
  unsigned char dvb[5];
  for (auto _ : state) {
    toDvbTime(text, dvb);
    benchmark::ClobberMemory();
  }
}

void duration(benchmark::State& state) {
  const std::string start = "20240312190000";
  const std::string stop = "20240312203000";
  unsigned char bcd[3];
  for (auto _ : state) {
    durationBcd(start, stop, bcd);
    benchmark::ClobberMemory();
  }
}

void epochSeconds(benchmark::State& state) {
  const std::string text = "20240312190000\n";
  for (auto _ : state) benchmark::DoNotOptimize(toEpochSeconds(text));
}

// The zone's offset at a guide time, as the insert path asks it twice per
// event for a named zone or rule (and twice more with a receiverzone).
void zoneOffset(benchmark::State& state, const char* zoneText, bool atUtc) {
  TimeZone zone;
  if (!parseTimeZone(zoneText, &zone)) {
    state.SkipWithError("zone not readable");
    return;
  }
  const std::string text = "20240312190000\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(atUtc ? offsetAtUtcTime(zone, text) : offsetAtLocalTime(zone, text));
  }
}

void shift(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    text = "20240312190000\n";
    shiftTimestamp(&text, 60, "-");
    benchmark::DoNotOptimize(text.data());
  }
}

void dateAfter(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(formatText(
        "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1",
        "1:0:1:3EB:3:46:E010000:0:0:0:", 1710270000));
  }
}

// What the C library's local-time conversion itself costs here.
void libraryMktime(benchmark::State& state) {
  for (auto _ : state) {
    struct tm broken = {};
    broken.tm_year = 124;
    broken.tm_mon = 2;
    broken.tm_mday = 12;
    broken.tm_hour = 19;
    broken.tm_isdst = -1;
    benchmark::DoNotOptimize(mktime(&broken));
  }
}

void libraryLocaltime(benchmark::State& state) {
  time_t t = 1710270000;
  struct tm broken;
  for (auto _ : state) benchmark::DoNotOptimize(localtime_r(&t, &broken));
}

}  // namespace

BENCHMARK(buildRecord);
BENCHMARK(dvbTime);
BENCHMARK(duration);
BENCHMARK(epochSeconds);
BENCHMARK_CAPTURE(zoneOffset, localNamed, "Europe/Stockholm", false);
BENCHMARK_CAPTURE(zoneOffset, localRule, "CET-1CEST,M3.5.0,M10.5.0/3", false);
BENCHMARK_CAPTURE(zoneOffset, localOffset, "+01:00", false);
BENCHMARK_CAPTURE(zoneOffset, utcNamed, "Europe/Stockholm", true);
BENCHMARK_CAPTURE(zoneOffset, utcRule, "CET-1CEST,M3.5.0,M10.5.0/3", true);
BENCHMARK(shift);
BENCHMARK(dateAfter);
BENCHMARK(offset);
BENCHMARK(checkStatement);
BENCHMARK(libraryMktime);
BENCHMARK(libraryLocaltime);
