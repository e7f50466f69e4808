/*
 * Generates benchmark inputs and yardsticks: guide pages and listing texts in one work directory,
 * and a bare SQLite path to store programmes. benchDirectory() settles that directory once per
 * process, and guidePagePath() writes a page there only when its file is missing. bareEvents()
 * turns a listing text into BareEvents with their stored record already built. storeBare() or
 * storeInsertsOnly() then write those events through a connection from openBareDatabase() or
 * openFilledDatabase(). A directory made with mkdtemp is recorded in madeDirectory and emptied and
 * removed at exit by removeBenchDirectory().
 */
#include "bench_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "epgdb/epg_database.h"
#include "epgdb/event_codec.h"
#include "epgdb/text_coding.h"
#include "base/calendar.h"
#include "epgdb/time_coding.h"
#include "epgdb/time_zone.h"

namespace {

// Texts as a guide page writes them (UTF-8, entities) - the scraper's input.
const char* const kPageNames[] = {
    "Rapport",          "Sportnytt",          "Allsång på Skansen", "Fråga doktorn",
    "Äventyr i Östersund", "Café Luleå",      "G&#229;rd &amp; tr&#228;dg&#229;rd",
    "&quot;Kobra&quot;", "Vetenskapens värld", "Mästarnas mästare",  "Kultur&nbsp;nyheterna",
    "Det söta livet"};
// writeGuidePage picks entries with `% 10`, so it relies on these ten sentences.
const char* const kPageSentences[] = {
    "Senaste nytt.",
    "Direktsänt från Globen.",
    "Dagens viktigaste händelser i Sverige och i världen.",
    "Ett program om mat &amp; dryck.",
    "Reportage från Umeå, där vintern kom tidigt i år.",
    "Med Åke och Märta.",
    "Serien om &quot;Kobra&quot;.",
    "Svensk dramaserie, del 3 av 6. Programledare är Anna Öberg.",
    "Väder för hela landet.",
    "Musik p&#229; sommarkv&#228;llen."};

// Texts as the listing file holds them (UTF-8, as the scraper writes them) -
// the insert path's input.
const char* const kListingNames[] = {"Rapport", "Sportnytt", "Allsång på Skansen",
                                     "Fråga doktorn", "Äventyr i Östersund",
                                     "Café Luleå", "Vetenskapens värld"};
// listingText picks from the seven names with `% 7` and from these five descriptions with `% 5`.
const char* const kListingDescriptions[] = {
    "Senaste nytt. Programledare är Anna Öberg.",
    "Dagens viktigaste händelser i Sverige och i världen. Sänds även i SVT Play. "
    "Textat på sidan 199.",
    "Reportage från Umeå, där vintern kom tidigt i år. Del två av tre.",
    "Svensk dramaserie, del 3 av 6. Kommissarie Lind får ett nytt fall när en ung man "
    "hittas död i hamnen. Samtidigt börjar hennes egen familj falla isär, och hon måste "
    "välja mellan arbetet och barnen. Repris från i lördags.",
    "No data"};

// Room for a listing time line (14 digits and a newline) or a service key.
constexpr int kSize = 64;

void removeBenchDirectory();

// Stays empty when ORVANE_BENCH_DIR is given, since no exit handler is registered then; the
// mkdtemp template is 24 characters, well within 64.
char madeDirectory[64];  // the directory made by benchDirectory(), if any

}  // namespace

const std::string& benchDirectory() {
  // A function-local static: the lambda runs on the first call only, so later calls get the same
  // path.
  static const std::string dir = [] {
    const char* given = getenv("ORVANE_BENCH_DIR");
    if (given != nullptr && *given != '\0') {
      // mkdir's result is ignored, so an existing directory is used as it is, and it is never
      // removed at exit.
      mkdir(given, 0755);
      return std::string(given);
    }
    // mkdtemp rewrites the six X's in place, so the template must be a writable array, not a
    // literal.
    char templ[] = "/tmp/orvane-bench-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr) {
      perror("mkdtemp");
      exit(2);
    }
    // A directory made here holds only files, and goes with the process.
    snprintf(madeDirectory, sizeof(madeDirectory), "%s", made);
    // Registered while `dir` is still being built, so the handler runs after `dir` is destroyed.
    atexit(removeBenchDirectory);
    return std::string(made);
  }();
  return dir;
}

// Size is checked only between blocks, so a page overshoots `bytes` by up to one block of 14 rows
// plus the footer; with `bytes` 0 the page has only its head, date list and footer.
void writeGuidePage(const std::string& layout, size_t bytes, const std::string& path) {
  FILE* page = fopen(path.c_str(), "wb");
  if (page == nullptr) {
    perror(path.c_str());
    exit(2);
  }
  size_t written = 0;
  // Counts what fwrite reports as written, so the loop ends on bytes actually written.
  auto put = [&](const char* text) { written += fwrite(text, 1, strlen(text), page); };
  char line[1024];
  put("<!DOCTYPE html>\n<html lang=\"sv\">\n<head>\n  <meta charset=\"utf-8\">\n");
  put("  <title>TV-tabl\xc3\xa5 SVT1 \xe2\x80\x93 tisdag 12/3</title>\n");
  put("  <script type=\"text/javascript\">\n    var tabla = { kanal: \"svt1\" };\n"
      "    function visa(id) { if (a < b && c > d) document.getElementById(id).style.display = "
      "\"block\"; }\n  </script>\n</head>\n<body>\n");
  put("  <div id=\"meny\">\n    <a href=\"/\">Start</a> | <a href=\"/tabla\">Tabl\xc3\xa5</a>\n"
      "    <form action=\"/tabla/svt1\" method=\"get\">\n      <select name=\"datum\">\n");
  // Seven options, e.g. value "20240311" labelled "11.03".
  for (int day = 11; day < 18; ++day) {
    snprintf(line, sizeof(line), "        <option value=\"202403%02d\">%02d.03</option>\n", day,
             day);
    put(line);
  }
  put("      </select>\n    </form>\n  </div>\n");
  // Fourteen rows a block, running past midnight to 0 and 1 as a day's listing does.
  const int hours[] = {6, 7, 9, 10, 12, 14, 17, 18, 19, 21, 22, 23, 0, 1};
  // `n` keeps counting across blocks, so names, sentences and minutes shift from block to block.
  unsigned n = 0;
  while (written < bytes) {
    if (layout == "alone") {
      put("  <table class=\"tabla\">\n    <tr>\n      <th>Tid</th><th>Program</th>"
          "<th>Beskrivning</th>\n    </tr>\n");
    } else {
      put("  <ul class=\"program\">\n");
    }
    for (int hour : hours) {
      ++n;
      // Twelve names, so the name repeats every 12 rows.
      const char* name = kPageNames[n % (sizeof(kPageNames) / sizeof(kPageNames[0]))];
      const char* first = kPageSentences[n % 10];
      // Never the same sentence as `first`: the two indexes differ by 6n+3 modulo 10, which is
      // odd. For example, n=2 gives indexes 2 and 7.
      const char* second = kPageSentences[(n * 7 + 3) % 10];
      // Minutes 0 to 55 in steps of 5, e.g. n=13 gives 5.
      int minute = static_cast<int>(5 * (n % 12));
      if (layout == "alone") {
        snprintf(line, sizeof(line),
                 "    <tr class=\"rad\">\n      <td class=\"tid\">%02d.%02d</td>\n"
                 "      <td class=\"titel\"><a href=\"/program/svt1-%u\">%s</a></td>\n"
                 "      <td class=\"info\">%s %s</td>\n    </tr>\n",
                 hour, minute, n, name, first, second);
      } else {
        // Every third item puts a non-breaking-space entity between time and name instead of a
        // space.
        snprintf(line, sizeof(line),
                 "    <li onclick=\"visa(this.id)\">\n      <h3>%02d:%02d%s%s</h3>\n"
                 "      <p>%s</p>\n      <p>%s</p>\n    </li>\n",
                 hour, minute, n % 3 == 0 ? "&nbsp;" : " ", name, first, second);
      }
      put(line);
    }
    put(layout == "alone" ? "  </table>\n" : "  </ul>\n");
  }
  put("  <p class=\"fot\">Tabl\xc3\xa5n uppdateras varje dag.</p>\n</body>\n</html>\n");
  fclose(page);
}

// The cache is the file's existence alone, so a page left in a reused ORVANE_BENCH_DIR is not
// rewritten.
std::string guidePagePath(const std::string& layout, size_t bytes) {
  std::string path = benchDirectory() + "/page-" + layout + "-" + std::to_string(bytes) + ".html";
  struct stat status;
  if (stat(path.c_str(), &status) != 0) writeGuidePage(layout, bytes, path);
  return path;
}

std::string listingText(int service, int programmes, int firstDay) {
  std::string text;
  // Minutes since midnight of `date`, in steps of 15 to 45 minutes.
  std::string date = "20240312";
  // nextDate steps the date string one day; firstDay 400 starts the listing 400 days after
  // 2024-03-12.
  for (int d = 0; d < firstDay; ++d) nextDate(&date);
  long minute = 6 * 60;
  char line[kSize];
  // `<=` writes programmes+1 records; bareEvents turns the last one into no event.
  for (int i = 0; i <= programmes; ++i) {
    // Rolls to the next date whenever the minute count passes midnight, e.g. 1455 becomes 15 on
    // the next day.
    while (minute >= 24 * 60) {
      nextDate(&date);
      minute -= 24 * 60;
    }
    // For example, date 20240312 and minute 405 give "20240312064500".
    snprintf(line, sizeof(line), "%s%02ld%02ld00\n", date.c_str(), minute / 60, minute % 60);
    text += line;
    // Offset by `service`, so services start at different names.
    text += kListingNames[(i + service) % 7];
    text += '\n';
    text += kListingDescriptions[(i * 3 + service) % 5];
    text += '\n';
    // Because (i*7+service)%7 equals service%7, each service keeps one step throughout: service 0
    // every 15 minutes, service 3 every 30.
    minute += 15 + 5 * ((i * 7 + service) % 7);
  }
  return text;
}

std::string serviceKey(int service) {
  char key[kSize];
  // For example, service 0 gives "1:0:1:3EB:3:46:E010000:0:0:0:" and service 20 gives "…:3FF:…".
  snprintf(key, sizeof(key), "1:0:1:%X:3:46:E010000:0:0:0:", 0x3EB + service);
  return key;
}

Platform benchPlatform(const std::string& dir, unsigned* seed) {
  Platform platform;
  // The lambda keeps the pointer, so `seed` must outlive the Platform.
  platform.drawRandom = [seed] { return rand_r(seed); };
  platform.paths.pageFilePath = dir + "/1.epg";
  platform.paths.listingFilePath = dir + "/2.epg";
  // Opened once for the process and shared by every Platform made here.
  static FILE* sink = fopen("/dev/null", "w");
  platform.out = sink;
  platform.err = sink;
  return platform;
}

EventSettings benchEventSettings() {
  EventSettings settings;
  settings.receiverClock = fixedOffsetZone("+01:00");
  return settings;
}

TimeZone benchFeedZone() { return fixedOffsetZone("+01:00"); }

std::string benchFeedName(int service) { return "Service " + std::to_string(service); }

std::vector<BareEvent> bareEvents(int service, const std::string& listing) {
  std::vector<std::string> lines;
  size_t from = 0;
  // A last line without a newline is still taken; a trailing newline adds no empty line, because
  // `from` then equals the size.
  while (from < listing.size()) {
    size_t end = listing.find('\n', from);
    if (end == std::string::npos) end = listing.size();
    lines.push_back(listing.substr(from, end - from));
    from = end + 1;
  }
  std::vector<BareEvent> events;
  const EventSettings settings = benchEventSettings();
  const TimeZone feedZone = benchFeedZone();
  // Each event takes its stop from the next record's time line. For example, 1001 records (3003
  // lines) give 1000 events.
  for (size_t i = 0; i + 3 < lines.size(); i += 3) {
    const Instant start = instantOfGuideTime(feedZone, lines[i]);
    const Instant stop = instantOfGuideTime(feedZone, lines[i + 3]);
    std::string name = lines[i + 1];
    std::string description = lines[i + 2];
    std::string shortText;
    splitDescription(&description, &shortText);
    unsigned char dvbStart[5];
    unsigned char duration[3];
    toDvbTime(start, dvbStart);
    durationBcd(start, stop, duration);
    BareEvent event;
    event.serviceKey = serviceKey(service);
    long column = 0;
    columnSecondsAt(settings.receiverClock, start, &column);
    // Columns are the receiver clock's seconds at the instants, narrowed to int; columnSecondsAt's
    // result is not checked.
    event.startSeconds = static_cast<int>(column);
    columnSecondsAt(settings.receiverClock, stop, &column);
    event.stopSeconds = static_cast<int>(column);
    unsigned char record[kEventRecordCapacity];
    // The record's bytes as the writer stores them, texts in the default coding.
    size_t length = buildEventRecord(0, dvbStart, duration, encodeText(name, TextCoding::kSingleByte),
                                     encodeText(shortText, TextCoding::kSingleByte),
                                     encodeText(description, TextCoding::kSingleByte), record);
    event.record.assign(record, record + length);
    events.push_back(event);
  }
  return events;
}

namespace {

// Steps a check with the service key as ?1 and `value` as ?2; true when it
// found a row.
bool found(sqlite3_stmt* check, const std::string& key, int value) {
  // SQLITE_STATIC means `key` must stay alive until the reset below.
  sqlite3_bind_text(check, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int(check, 2, value);
  bool row = sqlite3_step(check) == SQLITE_ROW;
  // Reset before returning, so the same statement can be bound and stepped again for the next
  // event.
  sqlite3_reset(check);
  return row;
}

}  // namespace

// An event whose start or stop already exists for its key is skipped and not counted.
int storeBare(sqlite3* db, const std::vector<BareEvent>& events, unsigned* seed) {
  const char* const texts[] = {
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND startTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND stopTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE eventId=?2 AND serviceKey=?1 LIMIT 1",
      "insert into epgcache values (?,?,?,?,0,?)",
  };
  sqlite3_stmt* statements[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (sqlite3_prepare_v2(db, texts[i], -1, &statements[i], nullptr) != SQLITE_OK) {
      // Statements not yet prepared are still null from the `= {}` initialiser, and finalizing
      // null does nothing.
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
      return 0;
    }
  }
  sqlite3_stmt* startCheck = statements[0];
  sqlite3_stmt* stopCheck = statements[1];
  sqlite3_stmt* idCheck = statements[2];
  sqlite3_stmt* insert = statements[3];
  int stored = 0;
  for (const BareEvent& event : events) {
    const std::string& key = event.serviceKey;
    if (found(startCheck, key, event.startSeconds)) continue;
    if (found(stopCheck, key, event.stopSeconds)) continue;
    int eventId;
    // Draws a 16-bit id from two random bytes until the key has no row with it, e.g. 0x12 and 0x34
    // give 4660.
    do {
      int high = rand_r(seed) & 0xFF;
      int low = rand_r(seed) & 0xFF;
      eventId = high * 256 + low;
    } while (found(idCheck, key, eventId));
    unsigned char record[kEventRecordCapacity];
    // The record is copied so that the id bytes can be set without changing the event.
    memcpy(record, event.record.data(), event.record.size());
    record[0] = static_cast<unsigned char>(eventId >> 8);
    record[1] = static_cast<unsigned char>(eventId & 0xFF);
    // `&&` stops at the first failed bind, which skips the step and leaves the event uncounted.
    if (sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) ==
            SQLITE_OK &&
        sqlite3_bind_int(insert, 2, eventId) == SQLITE_OK &&
        sqlite3_bind_int(insert, 3, event.startSeconds) == SQLITE_OK &&
        sqlite3_bind_int(insert, 4, event.stopSeconds) == SQLITE_OK &&
        sqlite3_bind_blob(insert, 5, record, static_cast<int>(event.record.size()),
                          SQLITE_STATIC) == SQLITE_OK &&
        sqlite3_step(insert) == SQLITE_DONE) {
      ++stored;
    }
    // Reset even after a failure, so the next event starts from a clean statement.
    sqlite3_reset(insert);
  }
  for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  return stored;
}

int storeInsertsOnly(sqlite3* db, const std::vector<BareEvent>& events) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "insert into epgcache values (?,?,?,?,0,?)", -1, &insert, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(insert);
    return 0;
  }
  std::unordered_map<std::string, int> nextId;
  int stored = 0;
  for (const BareEvent& event : events) {
    const std::string& key = event.serviceKey;
    // Each key's counter starts at 0 in the map and is read before it is incremented; `& 0xFFFF`
    // wraps it after 65,535.
    const int eventId = nextId[key]++ & 0xFFFF;
    unsigned char record[kEventRecordCapacity];
    memcpy(record, event.record.data(), event.record.size());
    record[0] = static_cast<unsigned char>(eventId >> 8);
    record[1] = static_cast<unsigned char>(eventId & 0xFF);
    sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, eventId);
    sqlite3_bind_int(insert, 3, event.startSeconds);
    sqlite3_bind_int(insert, 4, event.stopSeconds);
    sqlite3_bind_blob(insert, 5, record, static_cast<int>(event.record.size()), SQLITE_STATIC);
    // Bind results are not checked here; only the step decides whether the event counts.
    if (sqlite3_step(insert) == SQLITE_DONE) ++stored;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return stored;
}

namespace {

// The connection as a run makes it: its busy timeout and pragma, through the
// C API alone.
sqlite3* openAsARun(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open can hand back a handle even when it fails, so it is closed here.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 1000);
  sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

sqlite3* openBareDatabase(const std::string& path) {
  // Removing the old file first makes the schema statements run on an empty database; their
  // results are ignored.
  removeFile(path);
  sqlite3* db = openAsARun(path);
  if (db == nullptr) return nullptr;
  for (const char* sql : kEpgSchemaStatements) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return db;
}

// No schema is run, so the file must already hold the tables.
sqlite3* openFilledDatabase(const std::string& path) { return openAsARun(path); }

double cpuSeconds() {
  struct timespec now;
  // CLOCK_PROCESS_CPUTIME_ID counts every thread of the process.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// unlink's failure is ignored, so a missing file is no error.
void removeFile(const std::string& path) { unlink(path.c_str()); }

namespace {

void removeBenchDirectory() {
  // The path is kept apart: benchDirectory()'s own string is gone by now.
  const std::string dir = madeDirectory;
  DIR* listing = opendir(dir.c_str());
  // Nothing to do if the directory cannot be opened.
  if (listing == nullptr) return;
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") removeFile(dir + "/" + name);
  }
  closedir(listing);
  // Runs after every entry is unlinked, since rmdir only removes an empty directory.
  rmdir(dir.c_str());
}

}  // namespace
