/*
 * Holds what the fuzz targets share: one scratch directory, a Platform confined to it, the
 * invariant check, file writing, escaping and compression. The scratch directory is made on the
 * first call to scratchDirectory and removed at exit by removeScratch; fuzzPlatform builds every
 * fixed path from it, so it exists before any file is written. Random draws step randomState,
 * which both resetRandom and the platform's seedRandom set.
 */
#include "fuzz_support.h"

#include <ftw.h>
#include <lzma.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// A function-local static, made on first use and empty until scratchDirectory fills it.
std::string& scratchPath() {
  static std::string path;
  return path;
}

// FTW_DEPTH visits a directory's files before the directory, so each remove meets an empty
// directory; FTW_PHYS removes symbolic links rather than following them.
void removeScratch() {
  if (scratchPath().empty()) return;
  nftw(
      scratchPath().c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

uint32_t randomState = 1;

}  // namespace

const std::string& scratchDirectory() {
  std::string& path = scratchPath();
  if (path.empty()) {
    struct stat status;
    const char* base = getenv("TMPDIR");
    // /dev/shm wins when it is a directory, then a non-empty TMPDIR, else /tmp.
    std::string parent = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm"
                         : base != nullptr && *base != '\0'                        ? base
                                                                                   : "/tmp";
    std::string pattern = parent + "/orvane-fuzz-XXXXXX";
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    require(mkdtemp(name.data()) != nullptr, "a scratch directory can be made", parent);
    path = name.data();
    // Registered at most once, since path is non-empty on every later call.
    atexit(removeScratch);
  }
  return path;
}

FILE* nullStream() {
  static FILE* stream = fopen("/dev/null", "w");
  require(stream != nullptr, "/dev/null opens");
  return stream;
}

Platform fuzzPlatform() {
  const std::string& dir = scratchDirectory();
  Platform platform;
  platform.paths.enigmaConfigPath = dir + "/enigma-config";
  platform.paths.feedConfigPath = dir + "/orvane.xml";
  platform.paths.pageFilePath = dir + "/1.epg";
  platform.paths.listingFilePath = dir + "/2.epg";
  platform.paths.lockFilePath = dir + "/orvane.lock";
  platform.out = nullStream();
  platform.err = nullStream();
  // A fixed clock, so every run sees the same current time.
  platform.currentTime = [] { return static_cast<time_t>(1710223200); };
  platform.sleepSeconds = [](unsigned) {};
  platform.seedRandom = [](unsigned seed) { resetRandom(seed); };
  platform.drawRandom = [] {
    // From state 1 the next state is 1103527590; bits 16 to 30 give the draw 16838, always within
    // 0 to 32767.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
  };
  // No child ever runs: every program call reports that it did not start.
  platform.runProgram = [](const std::vector<std::string>&, unsigned, std::string*) {
    return ChildResult::notStarted();
  };
  return platform;
}

void resetRandom(uint32_t seed) { randomState = seed; }

void require(bool holds, const char* what, const std::string& context) {
  if (holds) return;
  fprintf(stderr, "\nBROKEN INVARIANT: %s\n", what);
  if (!context.empty()) fprintf(stderr, "context: %s\n", context.c_str());
  abort();
}

void writeScratchFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  require(file != nullptr, "a scratch file can be written", path);
  require(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "a scratch file is written",
          path);
  require(fclose(file) == 0, "a scratch file is closed", path);
}

std::string escaped(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    // For example, a tab becomes \x09, a newline \n, a backslash \\, and bytes above 0x7E are
    // hex-escaped too.
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      text += "\\x";
      text += kDigits[c >> 4];
      text += kDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string compressedForFuzzing(const std::string& bytes, int method) {
  if (method == 1) {
    z_stream stream = {};
    // 16 + MAX_WBITS asks zlib for a gzip wrapper; deflateBound sizes the buffer so one Z_FINISH
    // call can finish.
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer is cut to the bytes deflate wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }
  if (method == 2) {
    // The bound is the largest output xz can give, so the single encode call fits.
    std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
    size_t size = 0;
    // Preset 0: a small dictionary, so that each input costs little.
    lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr,
                            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            reinterpret_cast<uint8_t*>(&out[0]), &size, out.size());
    out.resize(size);
    return out;
  }
  // Method 0 and any other value leave the bytes plain.
  return bytes;
}
