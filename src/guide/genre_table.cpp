/*
 * Maps a guide's free category texts to content genre bytes. A GenreTable starts from each genre's
 * name in kContentGenres, plus a shorter form for general entries, then the shipped word lines;
 * addLines and addFile add or remove words from "genre = word | word" lines. Every key and every
 * text looked up passes through normalizeCategory, so case, Unicode form and blanks do not matter.
 * lookUpText tries the whole text, then each part between separators, merging parts with
 * combineGenres; genreOf remembers answers per raw text.
 */
#include "guide/genre_table.h"

#include <utf8proc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "epgdb/content_genres.h"
#include "guide/xml_stream.h"

namespace {

// How many category texts a table remembers its answer for: guides use a
// few hundred; a document of ever new texts must not make a run grow.
constexpr size_t kMaxRememberedTexts = 16384;

bool isPartSeparator(char c) {
  return c == '/' || c == ',' || c == ';' || c == '|' || c == '&';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string foldCase(const std::string& text) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_LUMP |
                                     UTF8PROC_STABLE));
  // utf8proc_map returns a negative length on failure, such as bytes that are not UTF-8; only
  // ASCII letters are then lowered.
  if (length < 0) {
    std::string ascii = text;
    for (char& c : ascii) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ascii;
  }
  std::string result(reinterpret_cast<const char*>(folded), static_cast<size_t>(length));
  free(folded);
  return result;
}

// Reads "0x11", "11" or "none" (-1 then). Returns false for anything else
// and for a byte the standard names no genre.
bool readGenre(const std::string& text, int* genre) {
  if (normalizeCategory(text) == "none") {
    *genre = -1;
    return true;
  }
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  if (digits.size() != 2 || !isxdigit(static_cast<unsigned char>(digits[0])) ||
      !isxdigit(static_cast<unsigned char>(digits[1]))) {
    return false;
  }
  // Exactly two hex digits remain here, so the value lies from 0x00 to 0xFF; "0x1" or "111" were
  // refused above.
  const int value = static_cast<int>(strtol(digits.c_str(), nullptr, 16));
  if (genreName(value) == nullptr) return false;
  *genre = value;
  return true;
}

}  // namespace

std::string normalizeCategory(const std::string& text) {
  const std::string folded = foldCase(text);
  std::string normal;
  normal.reserve(folded.size());
  bool blank = false;
  for (char c : folded) {
    if (isBlank(c)) {
      blank = true;
      continue;
    }
    const bool separator = isPartSeparator(c);
    // A blank run becomes one space only between two word bytes: "Movie / Drama" and "movie/drama"
    // give the same key, and leading and trailing blanks vanish.
    if (blank && !normal.empty() && !separator && !isPartSeparator(normal.back())) normal += ' ';
    blank = false;
    normal += c;
  }
  return normal;
}

unsigned combineGenres(unsigned chosen, int next) {
  if (next <= 0) return chosen;
  if (chosen == 0) return static_cast<unsigned>(next);
  const bool sameGroup = (chosen >> 4) == (static_cast<unsigned>(next) >> 4);
  // Within one group a general entry (low nibble 0) gives way to a specific one: 0x10 then 0x14
  // gives 0x14, 0x14 then 0x10 keeps 0x14; across groups the first wins, so 0x10 then 0x20 keeps
  // 0x10.
  if (sameGroup && (chosen & 0x0F) == 0) return static_cast<unsigned>(next);
  return chosen;
}

GenreTable::GenreTable() {
  for (size_t i = 0; i < kContentGenreCount; ++i) {
    const ContentGenre& genre = kContentGenres[i];
    std::string name = genre.name;
    addWord(name, genre.nibbles);
    // The group's own name, for the general entry: "movie/drama".
    const char* kGeneral = " (general)";
    const char* kGeneralLast = ", general)";
    // A name ending " (general)" is also added without those words; one ending ", general)" loses
    // them but keeps its closing ')'.
    if (name.size() > strlen(kGeneral) &&
        name.compare(name.size() - strlen(kGeneral), std::string::npos, kGeneral) == 0) {
      addWord(name.substr(0, name.size() - strlen(kGeneral)), genre.nibbles);
    } else if (name.size() > strlen(kGeneralLast) &&
               name.compare(name.size() - strlen(kGeneralLast), std::string::npos,
                            kGeneralLast) == 0) {
      addWord(name.substr(0, name.size() - strlen(kGeneralLast)) + ")", genre.nibbles);
    }
  }
  std::vector<std::string> notices;
  // Notices about the shipped lines are gathered and dropped.
  addLines(kShippedGenreWords, "Shipped genres", &notices);
}

void GenreTable::addWord(const std::string& word, int genre) {
  const std::string key = normalizeCategory(word);
  if (key.empty()) return;
  // A negative genre comes from "none" and removes the word, so a later file can take back a
  // shipped word.
  if (genre < 0) {
    words_.erase(key);
  } else {
    words_[key] = static_cast<unsigned char>(genre);
  }
}

void GenreTable::addLines(const std::string& text, const std::string& origin,
                          std::vector<std::string>* notices) {
  // Remembered answers are forgotten first, since the words added here can change any of them.
  answers_.clear();
  size_t begin = 0;
  long lineNumber = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    ++lineNumber;
    // A "#" after a blank starts a comment, as one at the line's start does.
    for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1)) {
      // Only a '#' at the start or after a blank cuts the line; one inside a word stays.
      if (hash == 0 || isBlank(line[hash - 1])) {
        line.erase(hash);
        break;
      }
    }
    trimXmlSpace(&line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    int genre = 0;
    std::string genreText = line.substr(0, equals == std::string::npos ? 0 : equals);
    std::string words = equals == std::string::npos ? "" : line.substr(equals + 1);
    trimXmlSpace(&genreText);
    trimXmlSpace(&words);
    // A line without '=', with a genre readGenre refuses, or with no words is reported with its
    // 1-based number and skipped; the other lines still apply.
    if (equals == std::string::npos || !readGenre(genreText, &genre) || words.empty()) {
      notices->push_back(origin + " line " + std::to_string(lineNumber) + ": '" + line +
                         "' is not a genre and its words (such as 0x11 = Krimi | Thriller), "
                         "passed over");
      continue;
    }
    size_t at = 0;
    // The <= also reads the piece after the last '|'; empty pieces, as from a trailing '|', are
    // skipped by addWord.
    while (at <= words.size()) {
      size_t bar = words.find('|', at);
      if (bar == std::string::npos) bar = words.size();
      addWord(words.substr(at, bar - at), genre);
      at = bar + 1;
    }
  }
}

bool GenreTable::addFile(const std::string& path, std::vector<std::string>* notices) {
  FILE* file = fopen(path.c_str(), "rb");
  std::string text;
  bool read = file != nullptr;
  // errno is taken right after fopen, before fread or fclose can change it.
  int error = errno;
  if (read) {
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    read = ferror(file) == 0;
    error = errno;
    fclose(file);
  }
  if (!read) {
    notices->push_back("Genres file " + path + ": cannot be read (" + strerror(error) +
                       "), the shipped genres used");
    // On failure the table keeps the words it had.
    return false;
  }
  addLines(text, "Genres file " + path, notices);
  return true;
}

int GenreTable::lookUpText(const std::string& category) const {
  const std::string normal = normalizeCategory(category);
  auto whole = words_.find(normal);
  if (whole != words_.end()) return whole->second;
  unsigned chosen = 0;
  size_t at = 0;
  while (at < normal.size()) {
    size_t end = at;
    while (end < normal.size() && !isPartSeparator(normal[end])) ++end;
    // Parts have no blanks at their edges, as normalizeCategory dropped blanks next to separators;
    // an empty part, as in "a//b", matches no key.
    auto part = words_.find(normal.substr(at, end - at));
    if (part != words_.end()) chosen = combineGenres(chosen, part->second);
    at = end + 1;
  }
  // No part matched leaves chosen at 0, which is answered as -1.
  return chosen == 0 ? -1 : static_cast<int>(chosen);
}

int GenreTable::genreOf(const std::string& category) {
  auto known = answers_.find(category);
  if (known != answers_.end()) return known->second;
  const int genre = lookUpText(category);
  // Past kMaxRememberedTexts an answer is computed each time but not stored; -1 answers are
  // remembered too.
  if (answers_.size() < kMaxRememberedTexts) answers_.emplace(category, genre);
  return genre;
}
