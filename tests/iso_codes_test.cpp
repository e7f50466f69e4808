/*
 * Tests that readLanguageCode turns a two- or three-letter language text, or a locale name, into a
 * lowercase three-letter code, and that readCountryCode turns a two- or three-letter country text
 * into three uppercase letters. Both leave their output untouched when they refuse. A third test
 * runs only where Debian's iso-codes JSON lists are installed, and checks the two-letter codes in
 * them against the lists' three-letter codes.
 */
#include "base/iso_codes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "test_support.h"

namespace {

// Only the part before "_" or "-" counts, so "en_GB.UTF-8" gives "eng". A bare "de_" is refused.
// Two letters give the bibliographic code ("de" gives "ger"), yet "deu" is kept as it is.
TEST(IsoCodesTest, ReadsALanguageInTheFormEnigmaMatches) {
  struct Case {
    const char* text;
    const char* code;  // "" for refused
  } cases[] = {
      {"swe", "swe"},   {"GER", "ger"},    {"deu", "deu"},   {"sv", "swe"},
      {"de", "ger"},    {"DE", "ger"},     {"fr_FR", "fre"}, {"nl-BE", "dut"},
      {"cs", "cze"},    {"el", "gre"},     {"pt-BR", "por"}, {"en_GB.UTF-8", "eng"},
      {"no", "nor"},    {"nb", "nor"},     {"nn_NO", "nor"}, {"pl", "pol"},
      {"", ""},         {"d", ""},         {"xx", ""},       {"de_", ""},
      {"deut", ""},     {"d1e", ""},       {" de", ""},      {"\xC3\xA4sv", ""},
  };
  for (const Case& c : cases) {
    // The output is seeded, so a refusal that still writes to it is caught.
    std::string code = "unchanged";
    const bool read = readLanguageCode(c.text, &code);
    EXPECT_EQ(*c.code != '\0', read) << c.text;
    EXPECT_EQ(read ? c.code : "unchanged", code) << c.text;
  }
}

TEST(IsoCodesTest, ReadsACountryAsItsThreeLetters) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"SWE", "SWE"}, {"deu", "DEU"}, {"SE", "SWE"}, {"de", "DEU"}, {"GB", "GBR"},
      {"NL", "NLD"},  {"XX", ""},     {"", ""},      {"S", ""},     {"SWED", ""},
      {"S-E", ""},
  };
  for (const Case& c : cases) {
    std::string code = "unchanged";
    // A lowercase "deu" comes back as "DEU".
    const bool read = readCountryCode(c.text, &code);
    EXPECT_EQ(*c.code != '\0', read) << c.text;
    EXPECT_EQ(read ? c.code : "unchanged", code) << c.text;
  }
}

// Every two-letter code of Debian's lists reads as the list's three-letter
// code (the bibliographic one for languages), so the tables made from them
// are whole and right.
TEST(IsoCodesTest, TheTablesAreDebiansLists) {
  const std::string languages = "/usr/share/iso-codes/json/iso_639-2.json";
  const std::string countries = "/usr/share/iso-codes/json/iso_3166-1.json";
  // The test skips rather than fails on systems without the lists.
  if (access(languages.c_str(), R_OK) != 0 || access(countries.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "Debian's iso-codes lists are not installed";
  }
  // This matches each innermost brace-delimited object, one list entry at a time.
  const std::regex entry("\\{[^{}]*\\}");
  auto field = [](const std::string& object, const char* name) {
    std::smatch match;
    // This needs the colon followed by exactly one space. A missing field yields the empty string.
    const std::regex pattern(std::string("\"") + name + "\": \"([^\"]*)\"");
    return std::regex_search(object, match, pattern) ? match[1].str() : std::string();
  };
  int checked = 0;
  const std::string languageList = readFile(languages);
  for (std::sregex_iterator it(languageList.begin(), languageList.end(), entry), end; it != end;
       ++it) {
    const std::string object = it->str();
    const std::string two = field(object, "alpha_2");
    // "nb", "nn" and "no" all read as "nor" in the first test, so the lists' own codes for them
    // are not expected here.
    if (two.empty() || two == "nb" || two == "nn" || two == "no") continue;
    std::string expected = field(object, "bibliographic");
    // The bibliographic code comes first and alpha_3 is the fallback. For "de" that gives "ger",
    // not "deu".
    if (expected.empty()) expected = field(object, "alpha_3");
    std::string code;
    EXPECT_TRUE(readLanguageCode(two, &code)) << two;
    EXPECT_EQ(expected, code) << two;
    ++checked;
  }
  const std::string countryList = readFile(countries);
  for (std::sregex_iterator it(countryList.begin(), countryList.end(), entry), end; it != end;
       ++it) {
    const std::string object = it->str();
    std::string code;
    // No country entry is skipped: an object without alpha_2 would fail here, since an empty text
    // is refused.
    EXPECT_TRUE(readCountryCode(field(object, "alpha_2"), &code)) << object;
    EXPECT_EQ(field(object, "alpha_3"), code) << object;
    ++checked;
  }
  // This guards against the regex matching nothing, which would let both loops pass with no checks
  // made.
  EXPECT_GT(checked, 400);
}

}  // namespace
