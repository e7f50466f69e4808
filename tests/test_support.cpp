/*
 * Helpers shared by the tests: self-removing temporary directories, in-memory output streams,
 * whole-file reads and writes, a Platform pointed at a temporary directory with its sleeping and
 * child runs faked, hex text for byte layouts, one-shot SQLite statements, control of the
 * process's TZ, a forked child that holds the run lock, and gzip, xz or lzma compression. Two
 * things are shared by the whole process: pinTimeZone changes the environment's TZ, which a
 * SavedTimeZone made earlier puts back. A LockHoldingProcess blocks in its constructor until the
 * child reports whether it took the lock.
 */
#include "test_support.h"

#include <ftw.h>
#include <lzma.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

#include "base/run_lock.h"

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset and falls back to /tmp; mkdtemp replaces the trailing six X
  // characters.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-test-XXXXXX";
  // mkdtemp rewrites its argument in place, so the pattern is copied into a writable,
  // NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a directory's entries before the directory itself, so remove() always meets
  // an emptied directory. FTW_PHYS removes symbolic links rather than following them. A failing
  // remove returns nonzero, which ends the walk.
  nftw(
      path_.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// open_memstream owns buffer_ and size_ and updates them on each flush; they are only valid to
// read after a flush or close.
CapturedStream::CapturedStream() { stream_ = open_memstream(&buffer_, &size_); }

CapturedStream::~CapturedStream() {
  // The stream is closed before the buffer is freed, because the stream may reallocate buffer_
  // until fclose.
  fclose(stream_);
  free(buffer_);
}

std::string CapturedStream::text() {
  // Without this flush, buffer_ and size_ could lag behind what has been written.
  fflush(stream_);
  return std::string(buffer_, size_);
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  // fwrite takes an explicit length, so embedded NUL bytes are written too.
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

std::string readFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  // A missing file and an empty file both give ""; fileExists tells them apart.
  if (file == nullptr) return "";
  std::string bytes;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

// F_OK asks only whether the path exists, not whether it can be read.
bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Platform testPlatform(const TempDir& dir, FILE* out, FILE* err, std::vector<unsigned>* sleeps) {
  Platform platform;
  platform.paths.enigmaConfigPath = dir.file("enigma-config");
  platform.paths.feedConfigPath = dir.file("orvane.xml");
  platform.paths.pageFilePath = dir.file("1.epg");
  platform.paths.listingFilePath = dir.file("2.epg");
  platform.paths.lockFilePath = dir.file("orvane.lock");
  platform.out = out;
  platform.err = err;
  // The pointer is captured by value, so the vector must outlive every use of this platform.
  platform.sleepSeconds = [sleeps](unsigned seconds) {
    if (sleeps != nullptr) sleeps->push_back(seconds);
  };
  // Every child run reports notStarted without forking, so code under test sees a program that
  // could not start unless the test replaces this.
  platform.runProgram = [](const std::vector<std::string>&, unsigned, std::string*) {
    return ChildResult::notStarted();
  };
  // Downloads are made one after another through runProgram, which tests
  // fake, unless a test gives children that run beside the run.
  platform.startProgram = nullptr;
  // The test process keeps its own signals; a test that stops a run says so.
  platform.catchStopSignals = [] {};
  platform.stopSignal = [] { return 0; };
  return platform;
}

std::ostream& operator<<(std::ostream& out, const ChildResult& result) {
  switch (result.ending) {
    case ChildResult::kExited:
      return out << "exited " << result.number;
    case ChildResult::kSignalled:
      return out << "signal " << result.number;
    case ChildResult::kTimedOut:
      return out << "timed out";
    case ChildResult::kNotStarted:
      return out << "not started";
  }
  // Reached only for an ending outside the four enumerators; its number is printed.
  return out << "ending " << static_cast<int>(result.ending);
}

std::string hexBytes(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ' ';
    // High nibble first: byte 0xC0 gives "C" then "0".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string fromHex(const char* hex) {
  std::string bytes;
  // The loop needs two characters left, so a lone trailing character is dropped. Blanks are
  // skipped one at a time: "C0 79" gives 0xC0, 0x79.
  for (const char* p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return bytes;
}

const char kRecordHex[] =
    "12 34 C0 79 12 45 00 01 45 00 00 20 "
    "4D 0E 73 77 65 05 05 4E 65 77 73 04 05 48 69 2E "
    "54 02 00 00 "
    "4E 0A 00 73 77 65 00 04 05 41 62 63 "
    "FF FF FF FF";

std::string hexBytes(const std::string& bytes) {
  return hexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string execSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string message;
  // sqlite3_open can set db even on failure, and the message is read from it; the close below runs
  // on both paths.
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    message = sqlite3_errmsg(db);
  } else {
    char* error = nullptr;
    // sqlite3_exec runs the statements in order and stops at the first failure; sqlite3_free
    // accepts null when there was no error.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      message = error != nullptr ? error : "failed";
    }
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return message;
}

void setGuideTimes(Programme* programme, const std::string& start, const std::string& stop,
                   const TimeZone& zone) {
  programme->start = instantOfWallClock(zone, readTimestampFields(start));
  programme->stop = instantOfWallClock(zone, readTimestampFields(stop));
  programme->startText = start;
  programme->stopText = stop;
}

void pinTimeZone(const char* zone) {
  // tzset makes the C library re-read TZ now rather than at its next lazy check.
  setenv("TZ", zone, 1);
  tzset();
}

SavedTimeZone::SavedTimeZone() {
  // The text is copied because getenv's pointer need not survive a later setenv.
  const char* zone = getenv("TZ");
  hadZone_ = zone != nullptr;
  if (hadZone_) zone_ = zone;
}

SavedTimeZone::~SavedTimeZone() {
  if (hadZone_) {
    pinTimeZone(zone_.c_str());
  } else {
    unsetenv("TZ");
    tzset();
  }
}

std::string utcMinuteText(long long seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm broken;
  // 0 seconds gives "197001010000"; twelve characters and a NUL fit in the 32-byte buffer.
  gmtime_r(&t, &broken);
  char text[32];
  strftime(text, sizeof(text), "%Y%m%d%H%M", &broken);
  return text;
}

LockHoldingProcess::LockHoldingProcess(const std::string& lockPath) {
  int ready[2];
  // Without a pipe no child is made: pid_ stays -1 and holds_ false, so kill() does nothing.
  if (pipe(ready) != 0) return;
  // Unflushed stdio output would otherwise be written twice, once by each process after fork.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    RunLock lock;
    pid_t holder = 0;
    std::string problem;
    char taken = lock.take(lockPath, &holder, &problem) == RunLockTake::kTaken ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    // The child never returns into test code; it waits in pause() until a signal such as kill()'s
    // SIGKILL ends it.
    for (;;) pause();
  }
  // The parent closes its write end first so that, if the child dies before writing, read()
  // returns 0 instead of blocking forever.
  close(ready[1]);
  char taken = 'n';
  holds_ = pid_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 'y';
  close(ready[0]);
}

void LockHoldingProcess::kill() {
  // Covers a failed fork and an earlier kill(), so the destructor after kill() does nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaping makes sure the child is gone, and not left as a zombie, before kill() returns.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  holds_ = false;
}

namespace {

std::string gzipped(const std::string& bytes, int level) {
  z_stream stream = {};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of the zlib
  // wrapper.
  if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound sizes the output so that one deflate call with Z_FINISH can finish the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  // The stream is ended before the result is checked, so its state is freed even when this throws.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string lzmaCompressed(const std::string& bytes, Compression compression, int level) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret started;
  if (compression == Compression::kXz) {
    started = lzma_easy_encoder(&stream, static_cast<uint32_t>(level), LZMA_CHECK_CRC64);
  } else {
    lzma_options_lzma options;
    // For kLzma the preset's options feed the alone encoder, which writes the legacy .lzma
    // container.
    lzma_lzma_preset(&options, static_cast<uint32_t>(level));
    started = lzma_alone_encoder(&stream, &options);
  }
  if (started != LZMA_OK) throw std::runtime_error("lzma encoder failed to start");
  // One lzma_code call must finish the stream in this room, input plus half plus 4096 bytes, or
  // the result is not LZMA_STREAM_END and this throws.
  std::string out(bytes.size() + bytes.size() / 2 + 4096, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  stream.next_out = reinterpret_cast<uint8_t*>(&out[0]);
  stream.avail_out = out.size();
  lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  out.resize(stream.total_out);
  lzma_end(&stream);
  if (result != LZMA_STREAM_END) throw std::runtime_error("lzma encoder failed");
  return out;
}

}  // namespace

// kXz and kLzma share the liblzma path, which picks the container from `compression`; kPlain
// returns the bytes unchanged.
std::string compressed(const std::string& bytes, Compression compression, int level) {
  switch (compression) {
    case Compression::kGzip: return gzipped(bytes, level);
    case Compression::kXz:
    case Compression::kLzma: return lzmaCompressed(bytes, compression, level);
    case Compression::kPlain: break;
  }
  return bytes;
}
