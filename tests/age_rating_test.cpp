/*
 * Checks minimumAgeOfRating against a table of rating texts: ages written inside labels, labels
 * that stand for a fixed age, and texts that give -1.
 */
#include "guide/age_rating.h"

#include <gtest/gtest.h>

namespace {

TEST(AgeRatingTest, ReadsTheAgeOfTheSystemsGuidesWrite) {
  struct Case {
    const char* value;
    int age;  // -1: gives no age
  } cases[] = {
      // The age in the label.
      {"12", 12},       {"FSK 12", 12},  {"FSK12", 12},   {"ab 12", 12},    {"12+", 12},
      {"-12", 12},      {"+16", 16},     {"PG-13", 13},   {"TV-14", 14},    {"TV-Y7", 7},
      {"MA15+", 15},    {"R18+", 18},    {"VM14", 14},    {"K-12", 12},     {"12A", 12},
      {"od 12 lat", 12}, {" 16 ", 16},   {"0", 0},        {"FSK 0", 0},     {"18", 18},
      {"21", 21},
      // A label alone.
      {"U", 0},         {"tv-g", 0},     {"Tous publics", 0}, {"AL", 0},    {"Btl", 0},
      {"PG", 8},        {"TV-PG", 8},    {"M", 15},       {"R", 17},        {"TV-MA", 17},
      {"NC-17", 18},    {"X", 18},       {"Adults  only", 18},
      // No age.
      {"", -1},         {"Unrated", -1}, {"NR", -1},      {"22", -1},       {"1995", -1},
      {"PG 2000", -1},
  };
  for (const Case& c : cases) {
    // The rating text is streamed on failure, so a broken row names itself. The table pins a
    // boundary: "21" is an age, but "22" is not.
    EXPECT_EQ(c.age, minimumAgeOfRating(c.value)) << c.value;
  }
}

}  // namespace
