#include "run/receiver_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kDirectoryKey[] = "s:/enigma/epgSQLiteDir=";
const char kTimeZoneKey[] = "s:/elitedvb/timezone=";
const unsigned kJournalCheckSeconds = 10;
const int kChecksPerNotice = 6;  // one "found" line per minute of waiting

// SQLite's lock bytes in a database file: the pending byte, the reserved
// byte, then the 510 bytes of the shared range.
const off_t kPendingByte = 0x40000000;
const off_t kLockBytes = 2 + 510;

// A journal beside epg.db is live only while a process writing the database
// holds SQLite's locks on it: a writer holds a write lock on the reserved
// byte from its first change until it commits or rolls back, and a process
// rolling back a journal that a dead writer left holds the pending byte and
// the shared range. The kernel drops these locks when their process ends, so
// a journal with none of them held was left by a write that died (killed,
// power cut); SQLite rolls it back when the database is next opened. Readers
// hold only read locks there, which a read-lock query does not see.
// The run holds no connection to epg.db yet: closing the descriptor below
// would drop every lock of this process on the file.
// Returns true when another process holds a write lock on a lock byte; false
// when none does or the database cannot be opened or asked.
bool isDatabaseBeingWritten(const std::string& databasePath) {
  int file = open(databasePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = kLockBytes;
  bool locked = fcntl(file, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(file);
  return locked;
}

// Enigma's directory setting may end in a slash or hold doubled ones.
std::string reduceSlashes(const std::string& path) {
  std::string reduced;
  for (char c : path) {
    if (c == '/' && !reduced.empty() && reduced.back() == '/') continue;
    reduced += c;
  }
  return reduced;
}

bool isDigitAt(const std::string& text, size_t position) {
  return position < text.size() && isdigit(static_cast<unsigned char>(text[position]));
}

// Enigma writes the time zone as its menu shows it, e.g.
// "(GMT+01:00) Amsterdam, Berlin, ...". Returns false when the value does
// not say an offset.
bool readTimeZoneValue(const std::string& value, std::string* offset) {
  if (value.find("(GMT)") != std::string::npos) {
    *offset = "00:00";
    return true;
  }
  if (!isDigitAt(value, 5) || !isDigitAt(value, 6) || !isDigitAt(value, 8) ||
      !isDigitAt(value, 9)) {
    return false;
  }
  *offset = (value[4] == '+' || value[4] == '-') ? value.substr(4, 6) : value;
  return true;
}

}  // namespace

bool readReceiverSettings(const Platform& platform, ReceiverSettings* settings) {
  FILE* config = fopen(platform.paths.enigmaConfigPath.c_str(), "r");
  if (config == nullptr) {
    fputs("enigma config file not found\n", platform.out);
    return false;
  }
  bool directoryFound = false;
  bool timeZoneFound = false;
  // Lines are read in pieces of at most 199 bytes; the rest of a longer
  // line comes as a line of its own.
  char line[200];
  while (fgets(line, sizeof(line), config) != nullptr) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    // A line holding a key is at least as long as the key, so the value
    // position (the key's length) lies within the line.
    if (strstr(line, kDirectoryKey) != nullptr) {
      std::string directory(line + strlen(kDirectoryKey));
      settings->databasePath = reduceSlashes(directory + "/epg.db");
      directoryFound = true;
      if (timeZoneFound) break;
    } else if (strstr(line, kTimeZoneKey) != nullptr) {
      if (readTimeZoneValue(line + strlen(kTimeZoneKey), &settings->receiverOffset)) {
        timeZoneFound = true;
        if (directoryFound) break;
      }
    }
  }
  fclose(config);
  if (!directoryFound) {
    fputs("\nepg.db path not found\n", platform.out);
    return false;
  }
  if (!timeZoneFound) {
    fputs("\nTimezone not found\n", platform.out);
    return false;
  }
  return true;
}

void waitForDatabaseWriter(const std::string& databasePath, const Platform& platform) {
  const std::string journalPath = databasePath + "-journal";
  for (int checks = 0;; ++checks) {
    FILE* journal = fopen(journalPath.c_str(), "r");
    if (journal == nullptr) return;
    fclose(journal);
    if (!isDatabaseBeingWritten(databasePath)) {
      fputs("journal file left by an ended write, going on\n", platform.out);
      return;
    }
    fputs(checks % kChecksPerNotice == 0 ? "journal file found, checking every 10sec\n"
                                         : "Still exist...\n",
          platform.out);
    platform.sleepSeconds(kJournalCheckSeconds);
  }
}
