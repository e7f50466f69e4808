/*
 * Turns an XMLTV <episode-num> value into the short "S2 E5" form. Both readers rest on readNumber,
 * which reports -1 for no digits, and on seasonAndEpisode, which writes whichever of season and
 * episode is not -1. The xmltv_ns reader splits the value at dots into at most three fields and
 * adds one to each zero-based number. The onscreen reader collapses blanks, upper-cases the text
 * and tries three patterns in turn, keeping the text itself when none matches.
 */
#include "guide/episode_number.h"

#include <cctype>

namespace {

constexpr size_t kLongestOnscreenText = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the digits at *at (at most 9 of them, so the value fits). Returns
// the number, -1 when there is none there.
long readNumber(const std::string& text, size_t* at) {
  // The value stays -1 until a first digit, so "" gives -1 while "05" gives 5; a tenth digit also
  // gives -1, with *at stopped inside the digits.
  long value = -1;
  size_t digits = 0;
  while (*at < text.size() && isDigit(text[*at])) {
    if (++digits > 9) return -1;
    value = (value < 0 ? 0 : value * 10) + (text[*at] - '0');
    ++*at;
  }
  return value;
}

void skipBlanks(const std::string& text, size_t* at) {
  while (*at < text.size() && isBlank(text[*at])) ++*at;
}

// One field of an xmltv_ns value: its number and its total, -1 when absent.
struct NsField {
  long number = -1;
  long total = -1;
  bool read = true;  // false: the field holds something else than "X/Y"
};

// " 12/13 " reads as number 12, total 13; an empty field leaves both at -1 and still counts as
// read, while any byte left over clears read and makes the whole value unreadable.
NsField readNsField(const std::string& field) {
  NsField read;
  size_t at = 0;
  skipBlanks(field, &at);
  read.number = readNumber(field, &at);
  skipBlanks(field, &at);
  if (at < field.size() && field[at] == '/') {
    ++at;
    skipBlanks(field, &at);
    read.total = readNumber(field, &at);
    skipBlanks(field, &at);
  }
  if (at != field.size()) read.read = false;
  return read;
}

std::string seasonAndEpisode(long season, long episode) {
  std::string text;
  if (season >= 0) text = "S" + std::to_string(season);
  if (episode >= 0) text += (text.empty() ? "E" : " E") + std::to_string(episode);
  return text;
}

std::string upper(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return result;
}

// Reads "E5", "EP5", "EP. 5", "EPISODE 5" at *at; returns the number or -1.
long readEpisodeMark(const std::string& text, size_t* at) {
  // A mark counts only when digits follow it after blanks, else the next mark is tried: in "EP. 5"
  // the mark "EP" meets '.', so "EP." must be listed for that form.
  static const char* const kMarks[] = {"EPISODE", "EP.", "EP", "E"};
  for (const char* mark : kMarks) {
    const std::string word = mark;
    if (text.compare(*at, word.size(), word) != 0) continue;
    size_t after = *at + word.size();
    skipBlanks(text, &after);
    const long number = readNumber(text, &after);
    if (number < 0) continue;
    *at = after;
    return number;
  }
  return -1;
}

}  // namespace

std::string episodeOfXmltvNs(const std::string& value) {
  NsField fields[3];
  size_t begin = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = value.find('.', begin);
    const bool last = i == 2;
    if (dot == std::string::npos) dot = value.size();
    if (last && dot != value.size()) return "";  // a fourth field: not xmltv_ns
    fields[i] = readNsField(value.substr(begin, dot - begin));
    if (!fields[i].read) return "";
    if (dot == value.size()) break;
    begin = dot + 1;
  }
  // Fields are zero-based, so "1.4.0/2" gives season 2 and episode 5; a missing or empty field
  // stays -1 and is left out.
  const long season = fields[0].number >= 0 ? fields[0].number + 1 : -1;
  const long episode = fields[1].number >= 0 ? fields[1].number + 1 : -1;
  std::string text = seasonAndEpisode(season, episode);
  if (text.empty()) return "";
  const NsField& part = fields[2];
  // "0/2" adds " (1/2)"; "0/1" or "3/2" add nothing.
  if (part.number >= 0 && part.total > 1 && part.number < part.total) {
    text += " (" + std::to_string(part.number + 1) + "/" + std::to_string(part.total) + ")";
  }
  return text;
}

std::string episodeOfOnscreen(const std::string& value) {
  std::string written;
  for (char c : value) {
    if (isBlank(c)) {
      if (!written.empty() && written.back() != ' ') written += ' ';
    } else {
      written += c;
    }
  }
  if (!written.empty() && written.back() == ' ') written.pop_back();
  const std::string text = upper(written);
  size_t at = 0;
  // "S2 E5", "S02E05", "S2.E5", "S2-E5"
  if (!text.empty() && text[0] == 'S') {
    at = 1;
    skipBlanks(text, &at);
    const long season = readNumber(text, &at);
    while (at < text.size() && (isBlank(text[at]) || text[at] == '.' || text[at] == '-' ||
                                text[at] == ':' || text[at] == ',')) {
      ++at;
    }
    const long episode = season >= 0 ? readEpisodeMark(text, &at) : -1;
    // A match counts only when it uses the whole text, so "S2E5 part" falls through to the later
    // patterns.
    if (episode >= 0 && at == text.size()) return seasonAndEpisode(season, episode);
  }
  // "2x05"
  at = 0;
  const long season = readNumber(text, &at);
  if (season >= 0 && at < text.size() && text[at] == 'X') {
    ++at;
    const long episode = readNumber(text, &at);
    if (episode >= 0 && at == text.size()) return seasonAndEpisode(season, episode);
  }
  // "E5", "Ep. 5", "Episode 5"
  at = 0;
  const long episode = readEpisodeMark(text, &at);
  if (episode >= 0 && at == text.size()) return seasonAndEpisode(-1, episode);
  // The text kept is the collapsed one, not the upper-cased copy used for matching.
  return written.size() <= kLongestOnscreenText ? written : "";
}
