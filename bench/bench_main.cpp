// The benchmarks' entry: the local time zone is settled as the orvane binary
// settles it, so time conversions cost here what they cost in a real run.
#include <benchmark/benchmark.h>

#include "epgdb/time_coding.h"

int main(int argc, char** argv) {
  settleLocalTimeZone();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
