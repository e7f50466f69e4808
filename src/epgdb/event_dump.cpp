/*
 * Opens an EPG SQLite database read-only and prints its epgcache rows grouped by service, for a
 * person to read. openEventDatabase opens the file and confirms it has an epgcache table.
 * listEvents steps through the rows in service and start order, prints a header whenever the
 * service key changes, and passes each row to printEvent. printEvent decodes the row's eitData
 * record and formats its start, duration, texts and facts with the helpers below. dumpDatabase
 * ties open, list and close together.
 */
#include "epgdb/event_dump.h"

#include <sqlite3.h>

#include <cstring>
#include <ctime>

#include "base/calendar.h"
#include "base/unicode_text.h"
#include "epgdb/content_genres.h"
#include "epgdb/event_codec.h"

namespace {

// Uppercase hex pairs separated by single spaces: the bytes 1C 05 give "1C 05", and a length of 0
// gives an empty string.
std::string hexText(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string twoDigits(int value) {
  char text[16];
  snprintf(text, sizeof(text), "%02d", value);
  return text;
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // A NULL column reads back as a null pointer and is shown as the word "NULL", so rows with a
  // NULL serviceKey are grouped under that text.
  if (text == nullptr) return "NULL";
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column));
}

// The startTime column as the receiver's clock reading it holds: seconds
// counted on that clock from 1970-01-01 00:00, whatever zone this process
// is in.
std::string formatColumnTime(sqlite3_int64 value) {
  const CalendarFields f = fieldsOfInstant(static_cast<Instant>(value));
  char text[64];
  snprintf(text, sizeof(text), "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", f.year, f.month, f.day,
           f.hour, f.minute, f.second);
  return text;
}

void printEvent(sqlite3_stmt* row, size_t longTextShown, FILE* out) {
  DecodedEvent event;
  std::string problem;
  // The blob is fetched before its byte count, the order SQLite documents so that the length
  // describes the returned pointer.
  const void* blob = sqlite3_column_blob(row, 4);
  int blobLength = sqlite3_column_bytes(row, 4);
  bool decoded = false;
  // With no eitData the event stays default-constructed, and its line is still printed from those
  // defaults along with the problem.
  if (sqlite3_column_type(row, 4) == SQLITE_NULL) {
    problem = "no eitData";
  } else {
    decoded = decodeEventRecord(static_cast<const unsigned char*>(blob),
                                static_cast<size_t>(blobLength), &event, &problem);
  }

  std::string line = "  " + formatDvbStart(event.startTime) + "  | receiver " +
                     formatColumnTime(sqlite3_column_int64(row, 2)) + " | " +
                     formatDuration(event.duration) + " | id " +
                     std::to_string(sqlite3_column_int64(row, 1));
  // The record's own event_id is compared whenever blob bytes exist, even if decoding failed part
  // way.
  if (blob != nullptr && event.eventId != static_cast<unsigned>(sqlite3_column_int64(row, 1))) {
    line += " (record says " + std::to_string(event.eventId) + ")";
  }
  line += "\n";
  fputs(line.c_str(), out);
  if (!decoded) fputs(("    !! eitData: " + problem + "\n").c_str(), out);
  fputs(("    name:  " + textToDisplay(event.name, event.nameTable) + "\n").c_str(), out);
  fputs(("    short: " + textToDisplay(event.shortText, event.shortTable) + "\n").c_str(), out);
  std::string longText = event.longText;
  // A limit of 0 keeps the whole text. The cut counts bytes, so it can split a UTF-8 character,
  // whose remaining bytes are then shown escaped; 12 bytes with a limit of 5 keep 5 bytes plus "
  // [...]".
  bool cut = longTextShown > 0 && longText.size() > longTextShown;
  if (cut) longText.resize(longTextShown);
  fputs(("    long:  " + textToDisplay(longText, event.longTable) + (cut ? " [...]" : "") + "\n")
            .c_str(),
        out);
  // Facts are printed only for a record that decoded fully.
  if (decoded) fputs(("    facts: " + formatEventFacts(event) + "\n").c_str(), out);
}

}  // namespace

// Traced for MJD 45218: y = 82, m = 10, day = 45218 - 14956 - 29950 - 306 = 6, k = 0, giving
// 1982-09-06.
void mjdToDate(unsigned mjd, int* year, int* month, int* day) {
  int y = static_cast<int>((mjd - 15078.2) / 365.25);
  int m = static_cast<int>((mjd - 14956.1 - static_cast<int>(y * 365.25)) / 30.6001);
  *day = static_cast<int>(mjd) - 14956 - static_cast<int>(y * 365.25) -
         static_cast<int>(m * 30.6001);
  // An m of 14 or 15 stands for January or February of the following year, so the year is raised
  // by one and the month lowered by 12.
  int k = (m == 14 || m == 15) ? 1 : 0;
  *year = y + k + 1900;
  *month = m - 1 - k * 12;
}

// 0x59 gives 59; 0x5A gives -1 because its low nibble is not a decimal digit.
int fromBcd(unsigned char byte) {
  int tens = byte >> 4;
  int units = byte & 15;
  if (tens > 9 || units > 9) return -1;
  return tens * 10 + units;
}

std::string latin1ToDisplay(const std::string& text) {
  std::string shown;
  for (unsigned char byte : text) {
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
      shown += "\\x" + hexText(&byte, 1);
    } else if (byte < 0x80) {
      shown += static_cast<char>(byte);
    } else {
      // Bytes 0xA0 to 0xFF are the code points U+00A0 to U+00FF, two UTF-8 bytes each: 0xE9
      // becomes 0xC3 0xA9.
      shown += static_cast<char>(0xC0 | (byte >> 6));
      shown += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return shown;
}

std::string textToDisplay(const std::string& text, int table) {
  if (table == -1 || table == kSingleByteTable) return latin1ToDisplay(text);
  if (table != kUtf8Table) {
    const unsigned char selector = static_cast<unsigned char>(table);
    return "[table 0x" + hexText(&selector, 1) + "] " +
           hexText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  std::string shown;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned byte = *p;
    size_t length;
    // Only bytes from 0x80 up are offered to readUtf8Character; when it does not answer kNotUtf8,
    // the `length` bytes it reports are copied unchanged.
    if (byte >= 0x80 && readUtf8Character(p, static_cast<size_t>(end - p), &length) != kNotUtf8) {
      shown.append(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    }
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x" + hexText(p, 1);
    } else {
      shown += static_cast<char>(byte);
    }
    ++p;
  }
  return shown;
}

std::string formatEventFacts(const DecodedEvent& event) {
  std::string facts = latin1ToDisplay(event.language) + " | ";
  const unsigned char genre = static_cast<unsigned char>(event.genre);
  // The signed genre is tested before it is narrowed to a byte, so 0 and negative values both read
  // "no genre".
  if (event.genre <= 0) {
    facts += "no genre";
  } else if (const char* name = genreName(genre)) {
    facts += std::string(name) + " (0x" + hexText(&genre, 1) + ")";
  } else {
    facts += "genre 0x" + hexText(&genre, 1);
  }
  facts += " | ";
  const unsigned char rating = static_cast<unsigned char>(event.rating);
  const std::string country = " (" + latin1ToDisplay(event.ratingCountry) + ")";
  if (event.rating < 0) {
    facts += "no age rating";
  } else if (rating >= 1 && rating <= 0x0F) {
    facts += "age " + std::to_string(rating + 3) + country;
  } else {
    facts += "rating 0x" + hexText(&rating, 1) + country;
  }
  return facts;
}

std::string formatDvbStart(const DvbTime startTime) {
  int hour = fromBcd(startTime[2]);
  int minute = fromBcd(startTime[3]);
  int second = fromBcd(startTime[4]);
  // Hours are limited to 23 because this is a time of day; any invalid field shows all five bytes
  // in hex.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return "start " + hexText(startTime, 5);
  }
  int year, month, day;
  // The first two bytes hold the MJD, high byte first.
  mjdToDate((startTime[0] << 8) | startTime[1], &year, &month, &day);
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + " " +
         twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second) + " UTC";
}

std::string formatDuration(const BcdDuration duration) {
  int hours = fromBcd(duration[0]);
  int minutes = fromBcd(duration[1]);
  int seconds = fromBcd(duration[2]);
  // Hours have no upper test here, since two BCD digits cannot exceed 99. Bytes 01 45 00 give
  // "1:45:00".
  if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
    return "duration " + hexText(duration, 3);
  }
  return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
}

sqlite3* openEventDatabase(const std::string& path, FILE* err) {
  sqlite3* db = nullptr;
  // The connection handle can be set even when opening fails, so it is closed here too; a null
  // handle means SQLite could not allocate one.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fputs(("orvane-dump: cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory") +
           "\n").c_str(), err);
    sqlite3_close(db);
    return nullptr;
  }
  // A file that SQLite cannot read as a database only shows itself at the
  // first statement; so does a database that is not an EPG database.
  sqlite3_stmt* check = nullptr;
  // found stays -1 if preparing or stepping fails, which is how a file that is not a database is
  // told apart from one without the table.
  int found = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='epgcache'",
                         -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    found = sqlite3_column_int(check, 0);
  }
  // The message is copied before finalizing and closing, because the string from sqlite3_errmsg
  // can change with the next call on the connection.
  std::string checkError = sqlite3_errmsg(db);
  sqlite3_finalize(check);
  if (found < 0) {
    fputs(("orvane-dump: " + path + " is not an SQLite database (" + checkError + ")\n").c_str(), err);
    sqlite3_close(db);
    return nullptr;
  }
  if (found == 0) {
    fputs(("orvane-dump: " + path + " has no epgcache table: not an EPG database\n").c_str(), err);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

namespace {

// Lists the events of the open database `db` (the file `path`) as
// dumpDatabase does. Returns 0, or 1 after a message on `err` when the
// events cannot be read.
int listEvents(sqlite3* db, const std::string& path, const std::string& service,
               size_t longTextShown, FILE* out, FILE* err) {
  sqlite3_stmt* rows = nullptr;
  const char* sql =
      "SELECT serviceKey, eventId, startTime, stopTime, eitData FROM epgcache"
      " WHERE ?1 IS NULL OR serviceKey = ?1 ORDER BY serviceKey, startTime, ROWID";
  if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) != SQLITE_OK) {
    fputs(("orvane-dump: cannot read the events of " + path + ": " + sqlite3_errmsg(db) + "\n").c_str(),
          err);
    return 1;
  }
  if (!service.empty()) {
    // SQLITE_STATIC is enough here because `service` outlives the statement, which is finalized
    // before this function returns.
    sqlite3_bind_text(rows, 1, service.data(), static_cast<int>(service.size()), SQLITE_STATIC);
  }

  fputs(("Events of " + path + "\n").c_str(), out);
  fputs("Each event: its start in UTC (event record) | the startTime column, the\n"
        "receiver's clock |\n"
        "duration | event id; then the name, short text and long text, and its\n"
        "facts: the texts' language, the genre and the age rating.\n", out);
  std::string currentService;
  long events = 0;
  long services = 0;
  int result;
  while ((result = sqlite3_step(rows)) == SQLITE_ROW) {
    std::string rowService = columnText(rows, 0);
    // The events == 0 test forces a header for the first row, even when its service key equals the
    // initial empty currentService.
    if (events == 0 || rowService != currentService) {
      currentService = rowService;
      ++services;
      fputs(("\nService " + latin1ToDisplay(rowService) + "\n").c_str(), out);
    }
    ++events;
    printEvent(rows, longTextShown, out);
  }
  int status = 0;
  // A step error leaves the rows printed so far on `out`, adds a message on `err`, and skips the
  // summary.
  if (result != SQLITE_DONE) {
    fputs(("orvane-dump: reading " + path + " failed: " + sqlite3_errmsg(db) + "\n").c_str(), err);
    status = 1;
  }
  sqlite3_finalize(rows);
  if (status != 0) return status;

  // Listing all services of an empty table still prints "0 events in 0 services."
  if (events == 0 && !service.empty()) {
    fputs(("\nNo events for service " + latin1ToDisplay(service) + ".\n").c_str(), out);
  } else {
    fputs(("\n" + std::to_string(events) + (events == 1 ? " event" : " events") + " in " +
           std::to_string(services) + (services == 1 ? " service" : " services") + ".\n").c_str(),
          out);
  }
  return 0;
}

}  // namespace

int dumpDatabase(const std::string& path, const std::string& service, size_t longTextShown,
                 FILE* out, FILE* err) {
  sqlite3* db = openEventDatabase(path, err);
  if (db == nullptr) return 1;
  int status = listEvents(db, path, service, longTextShown, out, err);
  // The connection is closed after listing whatever its status, since openEventDatabase left it to
  // the caller.
  sqlite3_close(db);
  return status;
}
