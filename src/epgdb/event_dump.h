// Reading an epg.db back for people: each row's eitData record decoded into
// its fields, and a database's events listed per service as a readable guide
// (the orvane-dump command).
#ifndef ORVANE_EPGDB_EVENT_DUMP_H_
#define ORVANE_EPGDB_EVENT_DUMP_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "base/time_texts.h"

// One event record taken apart. Texts are the stored bytes with each text's
// character-table selector dropped; the long text joins the texts of all
// extended event descriptors in record order.
struct DecodedEvent {
  unsigned eventId = 0;
  DvbTime startTime = {};
  BcdDuration duration = {};
  size_t descriptorsLength = 0;     // descriptors_loop_length as recorded
  bool hasShortEvent = false;       // a short event descriptor was found
  std::string language;             // its ISO 639 code
  std::string name;
  std::string shortText;
  std::string longText;
  int extendedCount = 0;            // extended event descriptors found
  std::vector<unsigned> descriptorNumbers;  // each one's descriptor_number /
                                            // last_descriptor_number byte, in order
  // The character-table selector each text opened with (the first extended
  // descriptor's for the long text); -1 for a text without one.
  int nameTable = -1;
  int shortTable = -1;
  int longTable = -1;
};

// The one decoder of eitData records (event_layout.h), for the dump and for
// checks of stored rows. It reads any record whose lengths hold, also one
// that another writer made; findRecordFault says whether a record is exactly
// what buildEventRecord writes. Decodes one record of `length` bytes.
// Returns true when every length in it stays inside the record; false with
// *problem saying where it does not, the fields read up to there filled in.
// Never reads past data + length.
bool decodeEventRecord(const unsigned char* data, size_t length, DecodedEvent* event,
                       std::string* problem);

// The calendar date of a Modified Julian Date (the inverse formula of
// EN 300 468 Annex C).
void mjdToDate(unsigned mjd, int* year, int* month, int* day);

// Returns the value of a packed BCD byte, -1 when a nibble is not a digit.
int fromBcd(unsigned char byte);

// A DVB text's bytes without its leading character-table selector (a byte
// below 0x20; 0x10 takes two more bytes with it, 0x1F one more).
std::string dropSelector(const std::string& text);

// Stored text bytes read as ISO 8859-1 and written as UTF-8 for a terminal:
// control bytes, 0x7F to 0x9F and the backslash are escaped ("\n", "\x85",
// "\\") so that every field stays on one line and nothing is lost.
std::string latin1ToDisplay(const std::string& text);

// A stored text as a terminal shows it, by the table byte it opened with:
// 0x05 (or none) as latin1ToDisplay; 0x15 as UTF-8, with control bytes, the
// backslash and bytes that are not well-formed UTF-8 escaped the same way;
// any other table as "[table 0xNN] " and the text's bytes in hex.
std::string textToDisplay(const std::string& text, int table);

// "2024-03-12 05:00:00 UTC" from a DvbTime; the bytes in hex when the BCD is
// not a valid time of day.
std::string formatDvbStart(const DvbTime startTime);
// "1:45:00" from a BcdDuration; the bytes in hex when the BCD is not valid or
// the minutes or seconds exceed 59 (as a stop before the start gives).
std::string formatDuration(const BcdDuration duration);

struct DumpOptions {
  std::string databasePath;  // the epg.db to read
  std::string service;       // -service KEY: only this service's events; empty for all
  size_t longTextShown = 160;  // bytes of the long text shown; -full shows all (0)
  bool xmltv = false;          // -xmltv: the events as an XMLTV document instead
  std::string configPath;      // -config FILE: feed names for the XMLTV channels
};

// Reads the command line of orvane-dump. Returns true when the listing is to
// be made; false after printing the help (on `out`, *exitStatus 0) or a usage
// complaint (on `err`, *exitStatus 2).
bool parseDumpArguments(int argc, const char* const* argv, DumpOptions* options, FILE* out,
                        FILE* err, int* exitStatus);

struct sqlite3;

// Opens `path` read-only and makes sure it is an EPG database (it has an
// epgcache table). Returns the connection for the caller to close; null
// after a message on `err`.
sqlite3* openEventDatabase(const std::string& path, FILE* err);

// Lists the events of options.databasePath, opened read-only, per service in
// start order. Returns 0 after the listing; 1 after a message on `err` when
// the file is missing, is not an SQLite database or has no readable epgcache
// table.
int dumpDatabase(const DumpOptions& options, FILE* out, FILE* err);

#endif  // ORVANE_EPGDB_EVENT_DUMP_H_
