// Reading a channel map of the widely used map's shape and size, which
// every box does once a run: 12,487 lines for 3,266 ids, most ids on several
// lines, 38 ids in two letter cases, 363 references shared by several ids,
// comments around every line, a few malformed lines; plain, gzip and xz.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <malloc.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "guide/channel_map.h"

namespace {

constexpr int kLines = 12487;
constexpr int kIds = 3266;
constexpr int kTwoCaseIds = 38;
constexpr int kSharedReferences = 363;

const char* const kCountries[] = {"de", "uk", "se", "nl", "pl", "it", "es", "fr", "dk", "no"};
const char* const kPositions[] = {"19.2E", "28.2E", "13.0E", "23.5E", "5.0W", "Cable", "DVB-T"};

std::string hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof(text), "%X", value);
  return text;
}

// A service reference of a satellite, cable or terrestrial network; one in
// ten with the leading zeros some networks' lines write.
std::string referenceNumber(unsigned n) {
  std::string sid = hex(0x100 + n * 7 % 0xFE00);
  if (n % 10 == 3) sid = "0" + sid;
  return "1:0:" + std::string(n % 3 == 0 ? "1" : "19") + ":" + sid + ":" + hex(0x400 + n % 97) +
         ":" + hex(1 + n % 3) + ":" + (n % 4 == 0 ? "FFFF0000" : "C00000") + ":0:0:0:";
}

// The map text, about 1.4 MB.
std::string channelMapText() {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<channels>\n<!-- Version: bench -->\n";
  unsigned reference = 0;
  int line = 0;
  for (int id = 0; id < kIds; ++id) {
    // 12,487 lines over 3,266 ids: mostly 4 or 5 lines each, one in nine
    // ids on one line only (two for an id in two spellings); the last id,
    // a channel of many networks, takes what is left (17 lines).
    int lines = id % 9 == 0 ? 1 : (id % 6 == 1 && id > 300 ? 5 : 4);
    if (id < kTwoCaseIds && lines < 2) lines = 2;
    if (id == kIds - 1) lines = kLines - line;
    const std::string name = "Channel" + std::to_string(id) + (id % 50 == 0 ? "\xC3\xA5" : "") +
                             "." + kCountries[id % 10];
    for (int k = 0; k < lines && line < kLines; ++k, ++line) {
      std::string spelling = name;
      if (id < kTwoCaseIds && k % 2 == 1) {
        for (char& c : spelling) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      }
      // The first 363 ids share their first reference with the next id.
      std::string ref = id > 0 && id <= kSharedReferences && k == 0 ? referenceNumber(reference - 1)
                                                                     : referenceNumber(reference++);
      if (line % 2000 == 1999) ref = ref.substr(0, ref.size() / 2);  // malformed: missing fields
      if (line % 1500 == 7) ref += " ";
      text += "<!-- " + std::string(kCountries[id % 10]) + " --><!-- " + kPositions[line % 7] +
              " --><channel id=\"" + spelling + "\">" + ref + "</channel><!-- Channel " +
              std::to_string(id) + " -->\n";
    }
  }
  return text + "</channels>\n";
}

void writeBytes(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// The map in benchDirectory() as plain, gzip or xz, written on first use.
std::string mapPath(const char* compression) {
  const std::string path = benchDirectory() + "/rytec.channels.xml." + compression;
  static bool written = false;
  if (!written) {
    written = true;
    const std::string text = channelMapText();
    writeBytes(benchDirectory() + "/rytec.channels.xml.plain", text);
    gzFile gz = gzopen((benchDirectory() + "/rytec.channels.xml.gz").c_str(), "wb9");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
    std::string xz(text.size() + 65536, '\0');
    size_t size = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                            reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            reinterpret_cast<uint8_t*>(&xz[0]), &size, xz.size());
    xz.resize(size);
    writeBytes(benchDirectory() + "/rytec.channels.xml.xz", xz);
  }
  return path;
}

void readMap(benchmark::State& state, const char* compression) {
  const std::string path = mapPath(compression);
  ChannelMap map;
  for (auto _ : state) {
    std::vector<std::string> notices;
    std::string problem;
    if (!readChannelMap(path, DocumentFile::kNamed, ChannelMapOptions(), &map, &notices, &problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  // The heap the map holds once read (mallinfo2: the allocator's own count).
  map = ChannelMap();
  const size_t before = mallinfo2().uordblks;
  {
    std::vector<std::string> notices;
    std::string problem;
    readChannelMap(path, DocumentFile::kNamed, ChannelMapOptions(), &map, &notices, &problem);
  }
  state.counters["heapKiB"] = static_cast<double>(mallinfo2().uordblks - before) / 1024;
  const ChannelMapCounts& counts = map.counts();
  state.counters["lines"] = static_cast<double>(counts.lines);
  state.counters["ids"] = static_cast<double>(counts.ids);
  state.counters["services"] = static_cast<double>(counts.references);
  state.counters["passedOver"] = static_cast<double>(counts.passedOver);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(counts.lines), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(readMap, plain, "plain")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readMap, gzip, "gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readMap, xz, "xz")->Unit(benchmark::kMillisecond);
