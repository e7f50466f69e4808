#include "run/receiver_settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kDirectoryKey[] = "s:/enigma/epgSQLiteDir=";
const char kTimeZoneKey[] = "s:/elitedvb/timezone=";
const unsigned kJournalCheckSeconds = 10;
const int kChecksPerNotice = 6;  // one "found" line per minute of waiting

// Another process (Enigma itself) in the middle of a write to epg.db keeps
// its journal file beside it; the run starts writing only once it is gone.
void waitForJournal(const std::string& directory, const Platform& platform) {
  std::string journalPath = directory + "/epg.db-journal";
  for (int checks = 0;; ++checks) {
    FILE* journal = fopen(journalPath.c_str(), "r");
    if (journal == nullptr) return;
    fclose(journal);
    fputs(checks % kChecksPerNotice == 0 ? "journal file found, checking every 10sec\n"
                                         : "Still exist...\n",
          platform.out);
    platform.sleepSeconds(kJournalCheckSeconds);
  }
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
  FILE* config = fopen(platform.enigmaConfigPath.c_str(), "r");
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
      waitForJournal(directory, platform);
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
