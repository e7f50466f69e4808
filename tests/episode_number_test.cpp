/*
 * Checks the two readers that turn an episode text into the short "S2 E5" form. xmltv_ns fields
 * count from zero, so "1.4." shows season 2, episode 5. A part shows only when its total is above
 * 1, and a value the reader cannot take, such as four fields or letters, shows nothing.
 */
#include "guide/episode_number.h"

#include <gtest/gtest.h>

namespace {

TEST(EpisodeNumberTest, ReadsXmltvNsCountingFromOne) {
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"1.4.", "S2 E5"},          {"1.4.0", "S2 E5"},       {"1.4.0/1", "S2 E5"},
      {"1.4.0/2", "S2 E5 (1/2)"}, {"1.4.1/2", "S2 E5 (2/2)"}, {" 0 . 12/13 . 0/3", "S1 E13 (1/3)"},
      {".4.", "E5"},              {"0..", "S1"},            {"1/3.4/10.", "S2 E5"},
      {"2 . 9 . 0/1", "S3 E10"},  {"..", ""},               {"", ""},
      {"a.b.c", ""},              {"1.4.0.0", ""},          {"1.4.3/2", "S2 E5"},
      {"1234567890.1.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, episodeOfXmltvNs(c.value)) << c.value;
}

// On-screen markers are brought to the same shape. A text without one, such as "Folge 12", passes
// through with its spaces collapsed, but the 37-byte title shows nothing.
TEST(EpisodeNumberTest, ReadsWhatTheMakersWriteOnScreen) {
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"S02E05", "S2 E5"},   {"S2 E5", "S2 E5"},   {"s2.e5", "S2 E5"},  {"S2-E5", "S2 E5"},
      {"S02 Ep. 05", "S2 E5"}, {"2x05", "S2 E5"},  {"E5", "E5"},        {"Ep. 5", "E5"},
      {"Episode 5", "E5"},   {"episode   12", "E12"}, {"#FFEE", "#FFEE"}, {" Folge  12 ", "Folge 12"},
      {"", ""},              {"S2", "S2"},
      {"A title of more than thirty-two bytes", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, episodeOfOnscreen(c.value)) << c.value;
}

}  // namespace
