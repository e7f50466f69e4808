#include "run/box_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Bouquets as Enigma writes them: services, a marker, a stream, a
// sub-bouquet, descriptions; and a plain list with CR LF line ends and no
// ':' after the tenth field.
const char kFavourites[] =
    "#NAME Favourites (TV)\n"
    "#SERVICE 1:0:19:1B1F:C4A:1:C00000:0:0:0:\n"
    "#SERVICE 1:0:1:d52:53c:fe00:ffff0000:0:0:0:\n"
    "#SERVICE 1:64:1:0:0:0:0:0:0:0::Sport\n"
    "#DESCRIPTION Sport\n"
    "#SERVICE 4097:0:1:3EB:3:46:E010000:0:0:0:http%3a//tv.example/live.m3u8:SVT HD\n"
    "#SERVICE 1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.sport.tv\" ORDER BY bouquet\n";
const char kSport[] =
    "#NAME Sport\n"
    "#SERVICE 1:0:19:2B66:3F3:1:C00000:0:0:0:\n"
    "#DESCRIPTION Eurosport 1:0:19:2B67:3F3:1:C00000:0:0:0 (the text names another)\n";
const char kPlainList[] = "1:0:16:200:96:2242:EEEE0000:0:0:0\r\n1:0:1:0D53:053C:FE00:FFFF0000:0:0:0\r\n";

TEST(BoxServices, ReferencesThatStandInText) {
  struct Case {
    const char* text;
    long references;
  } cases[] = {
      {kFavourites, 5},
      {kPlainList, 2},
      {"#SERVICE 1:0:19:1B1F:C4A:1:C00000:0:0:", 0},  // a field short
      {"#SERVICE 1:0:19:1B1F:C4A:1:C00000:0:0:0:0:0:0:", 1},
      {"key=1:0:19:1B1F:C4A:1:C00000:0:0:0:", 1},
      {"SVT1:0:19:1B1F:C4A:1:C00000:0:0:0:", 0},  // stuck to a word
      {"ABC1:0:19:1B1F:C4A:1:C00000:0:0:0:", 1},  // all hex: a reference of type ABC1
      {"x1:0:19:1B1F:C4A:1:C00000:0:0:0:", 0},
      {"1_0_19_1B1F_C4A_1_C00000_0_0_0", 0},  // a picon's name, not a reference
      {"1:0:19:1B1F:C4A:1:C00000:0:0:0:\t1:0:19:1B20:C4A:1:C00000:0:0:0", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    BoxServices services;
    EXPECT_EQ(c.references, services.collect(c.text)) << c.text;
  }
}

TEST(BoxServices, AMappedReferenceByItsFirstTenFields) {
  TempDir dir;
  writeFile(dir.file("userbouquet.favourites.tv"), kFavourites);
  writeFile(dir.file("userbouquet.sport.tv"), compressed(kSport, Compression::kXz));
  writeFile(dir.file("userbouquet.radio.radio"), "#SERVICE 1:0:2:3F:3:46:E010000:0:0:0:\n");
  writeFile(dir.file("services.txt"), kPlainList);
  BoxServices services;
  std::vector<std::string> notices;
  std::string problem;
  ASSERT_TRUE(readBoxServices({dir.file("userbouquet.*.tv"), dir.file("services.txt"),
                               dir.file("missing.tv")},
                              &services, &notices, &problem))
      << problem;
  EXPECT_EQ((std::vector<std::string>{"onlyservices: no file matches " + dir.file("missing.tv")}),
            notices);
  struct Case {
    const char* reference;
    bool stored;
  } cases[] = {
      {"1:0:19:1B1F:C4A:1:C00000:0:0:0:", true},
      {"1:0:19:1b1f:0C4A:01:c00000:0:0:0:", true},   // case and leading zeros do not count
      {"1:0:1:0D52:053C:FE00:FFFF0000:0:0:0:", true},  // the bouquet writes d52:53c
      {"1:0:1:D53:53C:FE00:FFFF0000:0:0:0:", true},    // the plain list writes 0D53
      {"1:0:16:200:96:2242:EEEE0000:0:0:0:", true},
      {"1:0:19:2B66:3F3:1:C00000:0:0:0:", true},       // the xz bouquet
      {"1:0:19:2B67:3F3:1:C00000:0:0:0:", true},       // ... its description's text too
      {"4097:0:1:3EB:3:46:E010000:0:0:0:http%3a//other.example/x.m3u8:X", true},
      {"1:0:1:3EB:3:46:E010000:0:0:0:", false},        // the box has it as a stream only
      {"1:0:2:3F:3:46:E010000:0:0:0:", false},         // a radio bouquet, not named
      {"1:0:19:1B20:C4A:1:C00000:0:0:0:", false},
      {"1:0:19:1B1F:C4A:1:C00000:0:0:", false},        // a field short
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored, services.contains(c.reference)) << c.reference;
}

TEST(BoxServices, NoServiceFoundIsAProblem) {
  TempDir dir;
  writeFile(dir.file("empty.tv"), "#NAME Empty\n");
  BoxServices services;
  std::vector<std::string> notices;
  std::string problem;
  EXPECT_FALSE(readBoxServices({dir.file("empty.tv"), dir.file("none.*.tv")}, &services, &notices,
                               &problem));
  EXPECT_EQ("onlyservices: no service reference in " + dir.file("empty.tv") + ", " +
                dir.file("none.*.tv"),
            problem);
  EXPECT_EQ((std::vector<std::string>{"onlyservices: no file matches " + dir.file("none.*.tv")}),
            notices);
  EXPECT_EQ(0u, services.size());
}

}  // namespace
