// Scraper throughput on generated guide pages, next to a plain buffered loop
// that reads the same file one byte at a time and only counts tags.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "guide/page_scraper.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

size_t fileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

// The page goes through scrapePage, the function a run calls, into a new
// listing file each time, as a run's first page goes. Removing the listing
// between pages is not the scraper's work and is left out of the timing.
void scrapeGuidePage(benchmark::State& state, const char* layout) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string page = guidePagePath(layout, bytes);
  unsigned seed = 1;
  Platform platform = benchPlatform(benchDirectory(), &seed);
  platform.paths.pageFilePath = page;
  platform.paths.listingFilePath = benchDirectory() + "/scrape-listing.epg";
  for (auto _ : state) {
    ListingTail tail = ListingTail::kRecordComplete;
    scrapePage("20240312", 0, 0, &tail, platform);
    state.PauseTiming();
    removeFile(platform.paths.listingFilePath);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize(page)));
}

// The yardstick: a buffered stream read one byte at a time with
// getc_unlocked, counting '<'.
void countTags(benchmark::State& state, const char* layout) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string page = guidePagePath(layout, bytes);
  for (auto _ : state) {
    FILE* file = fopen(page.c_str(), "rb");
    long tags = 0;
    int byte;
    while ((byte = getc_unlocked(file)) != EOF) tags += byte == '<';
    fclose(file);
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize(page)));
}

}  // namespace

BENCHMARK_CAPTURE(scrapeGuidePage, alone, "alone")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countTags, alone, "alone")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scrapeGuidePage, joined, "joined")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countTags, joined, "joined")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
