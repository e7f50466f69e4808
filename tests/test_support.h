// Shared test fixtures: temporary directories that remove themselves,
// captured output streams, file helpers, a Platform that never touches the
// real paths, and hex rendering of byte layouts.
#ifndef ORVANE_TESTS_TEST_SUPPORT_H_
#define ORVANE_TESTS_TEST_SUPPORT_H_

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"
#include "guide/document_bytes.h"

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A FILE* whose bytes a test can read back.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  FILE* stream() const { return stream_; }
  // Everything written so far.
  std::string text();

 private:
  FILE* stream_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

// Writes bytes to a file, replacing it.
void writeFile(const std::string& path, const std::string& bytes);
// Returns a file's bytes; "" when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A Platform whose fixed files lie in `dir`, whose output goes to the given
// streams, and whose pauses are recorded in *sleeps instead of slept.
// Nothing is run as a child process unless the test sets runProgram (and
// startProgram, for downloads made ahead); no
// stop signal is caught, and none arrives unless the test sets stopSignal.
Platform testPlatform(const TempDir& dir, FILE* out, FILE* err,
                      std::vector<unsigned>* sleeps = nullptr);

// How a child ended, for test messages: "exited 255", "signal 15",
// "timed out", "not started".
std::ostream& operator<<(std::ostream& out, const ChildResult& result);

// Bytes as upper-case hex pairs separated by blanks: "C0 79 12 45 00".
std::string hexBytes(const unsigned char* bytes, size_t length);
std::string hexBytes(const std::string& bytes);

// Bytes from hex pairs ("C0 79"), blanks between them passed over: the
// inverse of hexBytes.
std::string fromHex(const char* hex);

// One eitData record as the writer builds it, in hex: event 0x1234 at
// 1993-10-13 12:45:00 UTC for 1:45:00, named News, short text "Hi.", long
// text "Abc": header, short event, content, one extended event descriptor,
// trailer.
extern const char kRecordHex[];

// Runs setup statements on a database file (created when missing); returns
// SQLite's message, "" when they all ran.
std::string execSql(const std::string& path, const std::string& sql);

// Sets a Programme's times from guide time texts written in `zone` (UTC
// unless given), seconds and all, as an XMLTV document gives them (a page's
// time lines are read to the minute); the texts become its startText and
// stopText.
void setGuideTimes(Programme* programme, const std::string& start, const std::string& stop,
                   const TimeZone& zone = TimeZone());

// Sets TZ for the process and applies it (tests that read local times).
void pinTimeZone(const char* zone);

// Keeps the process's TZ as it was at construction and gives it back, set
// or unset, when destroyed: a test that pins zones leaves none behind.
class SavedTimeZone {
 public:
  SavedTimeZone();
  ~SavedTimeZone();
  SavedTimeZone(const SavedTimeZone&) = delete;
  SavedTimeZone& operator=(const SavedTimeZone&) = delete;

 private:
  bool hadZone_ = false;
  std::string zone_;
};

// A child process that holds the run lock on a path (RunLock::take), as
// another run would, until it is ended: by kill(), which ends it with SIGKILL
// as a crash would, or by the destructor.
class LockHoldingProcess {
 public:
  explicit LockHoldingProcess(const std::string& lockPath);
  ~LockHoldingProcess() { kill(); }
  LockHoldingProcess(const LockHoldingProcess&) = delete;
  LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;
  // Whether the child took the lock.
  bool holds() const { return holds_; }
  int pid() const { return pid_; }
  void kill();

 private:
  int pid_ = -1;
  bool holds_ = false;
};

// Bytes compressed as the tools that publish guides compress them: gzip
// (zlib, one member), xz (liblzma's xz container, CRC64) or legacy lzma,
// at `level` (0-9); kPlain gives them back as they are.
std::string compressed(const std::string& bytes, Compression compression, int level = 6);

// "YYYYMMDDhhmm" of seconds since 1970, in UTC.
std::string utcMinuteText(long long seconds);

#endif  // ORVANE_TESTS_TEST_SUPPORT_H_
