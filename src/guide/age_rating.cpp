/*
 * Turns an XMLTV rating value into a minimum age. The value is upper-cased with its white space
 * collapsed, then matched whole against a table of labels. Failing that, its first run of digits
 * is read, so "FSK 12", "PG-13" and "-12" give 12, 13 and 12.
 */
#include "guide/age_rating.h"

#include <cctype>

namespace {

struct AgeLabel {
  const char* label;  // upper case, blanks as one
  int age;
};

constexpr AgeLabel kAgeLabels[] = {
    {"U", 0},         {"G", 0},      {"E", 0},     {"TV-Y", 0},   {"TV-G", 0},
    {"AL", 0},        {"TP", 0},     {"ATP", 0},   {"L", 0},      {"BTL", 0},
    {"BO", 0},        {"A", 0},      {"T", 0},     {"TOUS PUBLICS", 0},
    {"ALLE", 0},      {"PG", 8},     {"TV-PG", 8}, {"M/PG", 8},   {"M", 15},
    {"R", 17},        {"TV-MA", 17}, {"NC-17", 18}, {"X", 18},    {"XXX", 18},
    {"AO", 18},       {"R18", 18},   {"ADULTS ONLY", 18},
};

// A number past 21 gives -1 as soon as its digits pass it: "25" fails at its second digit, "100"
// at its third.
constexpr int kHighestAgeRead = 21;

// The value in upper case with white space as one blank, none at the ends.
std::string normalized(const std::string& value) {
  std::string text;
  bool blank = false;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    // A blank is kept only between two words: " fsk", a tab and " 12 " give "FSK 12".
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

int minimumAgeOfRating(const std::string& value) {
  const std::string text = normalized(value);
  for (const AgeLabel& label : kAgeLabels) {
    if (text == label.label) return label.age;
  }
  size_t at = 0;
  while (at < text.size() && !isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == text.size()) return -1;
  int age = 0;
  for (; at < text.size() && isdigit(static_cast<unsigned char>(text[at])); ++at) {
    age = age * 10 + (text[at] - '0');
    if (age > kHighestAgeRead) return -1;
  }
  return age;
}
