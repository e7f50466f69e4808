#include "guide/genre_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epgdb/content_genres.h"
#include "test_support.h"

namespace {

TEST(GenreTableTest, KnowsTheGuidesWordsInTheirLanguages) {
  GenreTable table;
  struct Case {
    const char* category;
    int genre;  // -1: not known
  } cases[] = {
      // The standard's names and its group names.
      {"detective/thriller", 0x11},
      {"movie/drama (general)", 0x10},
      {"Movie / Drama", 0x10},
      {"arts/culture (without music)", 0x70},
      {"sports (general)", 0x40},
      // Words guides write, in case and white space of any kind.
      {"Krimi", 0x11},
      {"KRIMI", 0x11},
      {"  Science\tFiction ", 0x13},
      {"Dokumentär", 0x23},
      {"DOKUMENTÄR", 0x23},
      {"Nachrichten", 0x20},
      {"Série", 0x10},
      {"Séries", 0x10},
      {"Dibujos animados", 0x55},
      {"Piłka nożna", 0x43},
      {"PIŁKA NOŻNA", 0x43},
      {"Natuur", 0x91},
      {"Telegiornale", 0x20},
      {"Sitcom", 0x14},
      {"Fußball", 0x43},
      {"FUSSBALL", 0x43},
      {"Talk", 0x33},
      // Whole first, then by its parts; a later part of the same group
      // makes a general genre specific, one of another group does not.
      {"Action & Adventure", 0x12},
      {"Sport, Football", 0x43},
      {"Sport / Fußball / Bundesliga", 0x43},
      {"Film / Comedy", 0x14},
      {"Film / Drama", 0x10},
      {"News / Sport", 0x20},
      {"Unknown / Krimi", 0x11},
      {"Kids; Cartoon", 0x55},
      {"Comedy | Drama", 0x14},
      // Not known.
      {"Sonstiges", -1},
      {"", -1},
      {"/", -1},
      {"Krimis", -1},
      {"\xFF\xFE", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.genre, table.genreOf(c.category)) << c.category;
    // The answer kept for the text is the same.
    EXPECT_EQ(c.genre, table.genreOf(c.category)) << c.category;
  }
}

// Every word the table ships maps to a genre the standard names, each word
// to one genre, and every named genre has words besides its own name but
// the two the guides never write.
TEST(GenreTableTest, TheShippedWordsAreWellFormed) {
  std::vector<std::string> notices;
  GenreTable table;
  table.addLines(kShippedGenreWords, "Shipped", &notices);
  EXPECT_TRUE(notices.empty()) << (notices.empty() ? "" : notices[0]);
  for (size_t i = 0; i < kContentGenreCount; ++i) {
    EXPECT_EQ(kContentGenres[i].nibbles, table.genreOf(kContentGenres[i].name))
        << kContentGenres[i].name;
  }
}

TEST(GenreTableTest, AnOwnersFileExtendsAndOverrides) {
  TempDir dir;
  const std::string path = dir.path() + "/genres.txt";
  writeFile(path,
            "# my guide's words\n"
            "0x11 = Tatort | Polizeiruf 110   # comment\n"
            "\n"
            "  14 = Krimi  \n"            // a shipped word given another genre
            "none = Series | Dokumentär\n" // shipped words forgotten
            "0x1C = Odd\n"                 // a byte the standard does not name
            "Krimi = 0x11\n"               // the wrong way round
            "0x22 =\n"
            "just words\n");
  GenreTable table;
  std::vector<std::string> notices;
  EXPECT_TRUE(table.addFile(path, &notices));
  EXPECT_EQ(0x11, table.genreOf("tatort"));
  EXPECT_EQ(0x11, table.genreOf("Polizeiruf  110"));
  EXPECT_EQ(0x14, table.genreOf("Krimi"));
  EXPECT_EQ(-1, table.genreOf("Series"));
  EXPECT_EQ(-1, table.genreOf("dokumentär"));
  EXPECT_EQ(0x23, table.genreOf("Documentary"));
  EXPECT_EQ(-1, table.genreOf("Odd"));
  const std::vector<std::string> expected = {
      "Genres file " + path + " line 6: '0x1C = Odd' is not a genre and its words (such as 0x11 "
      "= Krimi | Thriller), passed over",
      "Genres file " + path + " line 7: 'Krimi = 0x11' is not a genre and its words (such as "
      "0x11 = Krimi | Thriller), passed over",
      "Genres file " + path + " line 8: '0x22 =' is not a genre and its words (such as 0x11 = "
      "Krimi | Thriller), passed over",
      "Genres file " + path + " line 9: 'just words' is not a genre and its words (such as "
      "0x11 = Krimi | Thriller), passed over",
  };
  EXPECT_EQ(expected, notices);

  // A file that cannot be read leaves the shipped table.
  GenreTable missing;
  notices.clear();
  EXPECT_FALSE(missing.addFile(dir.path() + "/none.txt", &notices));
  ASSERT_EQ(1u, notices.size());
  EXPECT_EQ("Genres file " + dir.path() +
                "/none.txt: cannot be read (No such file or directory), the shipped genres used",
            notices[0]);
  EXPECT_EQ(0x11, missing.genreOf("Krimi"));
  notices.clear();
  EXPECT_FALSE(missing.addFile(dir.path(), &notices));
  EXPECT_EQ(1u, notices.size());
}

TEST(GenreTableTest, CombinesAProgrammesCategoriesInOrder) {
  struct Case {
    unsigned chosen;
    int next;
    unsigned result;
  } cases[] = {
      {0, -1, 0},       {0, 0x11, 0x11},  {0x11, 0x14, 0x11}, {0x40, 0x43, 0x43},
      {0x43, 0x40, 0x43}, {0x43, 0x44, 0x43}, {0x20, 0x43, 0x20}, {0x40, -1, 0x40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, combineGenres(c.chosen, c.next)) << c.chosen << " " << c.next;
  }
}

}  // namespace
