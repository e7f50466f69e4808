#include "guide/xmltv_time.h"

#include "base/calendar.h"

namespace {

bool readDigits(const char* text, size_t count, int64_t* value) {
  *value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// The zone abbreviations that guides write after a time instead of an
// offset, with their offsets in minutes. Each one names a single offset
// (BST is British Summer Time, CST North American Central Standard Time),
// as the guides that use them mean them.
struct ZoneAbbreviation {
  const char* name;
  int minutes;
};
constexpr ZoneAbbreviation kZoneAbbreviations[] = {
    {"UTC", 0},     {"GMT", 0},     {"Z", 0},       {"WET", 0},     {"BST", 60},
    {"WEST", 60},   {"CET", 60},    {"CEST", 120},  {"EET", 120},   {"EEST", 180},
    {"EST", -300},  {"EDT", -240},  {"CST", -360},  {"CDT", -300},  {"MST", -420},
    {"MDT", -360},  {"PST", -480},  {"PDT", -420},
};

// Reads the zone part of an XMLTV time: "+hhmm", "-hhmm" or an
// abbreviation. Returns true with *minutes east of UTC.
bool readZoneOffset(const std::string& zone, int64_t* minutes) {
  for (const ZoneAbbreviation& abbreviation : kZoneAbbreviations) {
    if (zone == abbreviation.name) {
      *minutes = abbreviation.minutes;
      return true;
    }
  }
  long offset = 0;
  if (!readOffsetMinutes(zone, OffsetForm::kStrict, &offset)) return false;
  *minutes = offset;
  return true;
}

}  // namespace

bool parseXmltvTime(const std::string& text, const TimeZone& defaultZone, int64_t* seconds) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits != 12 && digits != 14) return false;
  int64_t year, month, day, hour, minute, second = 0;
  const char* t = text.c_str();
  readDigits(t, 4, &year);
  readDigits(t + 4, 2, &month);
  readDigits(t + 6, 2, &day);
  readDigits(t + 8, 2, &hour);
  readDigits(t + 10, 2, &minute);
  if (digits == 14) readDigits(t + 12, 2, &second);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  size_t at = digits;
  while (at < text.size() && text[at] == ' ') ++at;
  std::string zone = text.substr(at);
  const CalendarFields fields = {static_cast<long>(year), static_cast<long>(month),
                                 static_cast<long>(day),  static_cast<long>(hour),
                                 static_cast<long>(minute), static_cast<long>(second)};
  if (zone.empty()) {
    // A wall-clock time of the feed's zone, with the offset in force then.
    *seconds = instantOfWallClock(defaultZone, fields);
    return true;
  }
  int64_t offset = 0;
  if (!readZoneOffset(zone, &offset)) return false;
  *seconds = instantOfFields(fields) - offset * 60;
  return true;
}

