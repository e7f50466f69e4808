/*
 * formatText formats printf-style into a fixed area, cutting output at 1023 characters; a NUL
 * written by %c ends the text at once.
 */
#include "epgdb/statement_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatementTextTest, FormatsTextIntoAFixedArea) {
  EXPECT_EQ("key='1:0:1' at 42", formatText("key='%s' at %d", "1:0:1", 42));
  EXPECT_EQ(std::string(1023, 'a'), formatText("%s", std::string(5000, 'a').c_str()));
  EXPECT_EQ("", formatText("%c", 0));
}

}  // namespace
