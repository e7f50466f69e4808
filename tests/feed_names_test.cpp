/*
 * Tests that readFeedNames reads an orvane.xml into a map from service key to feed name, returning
 * false with a problem text when the file is missing, is not XML or has another root. Each case
 * writes its file into a fresh temporary directory, or writes none, then checks the result, the
 * map and the problem text.
 */
#include "run/feed_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace {

// The first case shows that a feed without a skey is left out, and that a key given twice keeps
// its first name ("SVT1 ..." rather than "Second").
TEST(ReadFeedNames, NamesByServiceKey) {
  struct Case {
    const char* label;
    const char* file;  // nullptr: no file
    bool ok;
    std::map<std::string, std::string> names;
    // An empty expected problem matches any text, because find("") returns 0 and never npos.
    const char* problem;
  } cases[] = {
      {"two feeds, one without a key, a key twice",
       "<orvane><global><group>1</group><days>1</days><timezone>+01:00</timezone></global>"
       "<feed><name>SVT1 \xE5</name><skey>1:0:1:3EB:</skey><url>http://a/?x=1&y=2</url></feed>"
       "<feed><name>Nameless key</name><url>u</url></feed>"
       "<feed><name>Second</name><skey>1:0:1:3EB:</skey></feed>"
       "<feed><name>TV4</name><skey>1:0:1:3EC:</skey><channel>TV4.se</channel></feed></orvane>",
       true, {{"1:0:1:3EB:", "SVT1 \xE5"}, {"1:0:1:3EC:", "TV4"}}, ""},
      {"no global values", "<orvane><feed><name>A</name><skey>k</skey></feed></orvane>", true,
       {{"k", "A"}}, ""},
      {"missing file", nullptr, false, {}, "missing"},
      {"not XML", "<orvane>", false, {}, "Configfile parse error 1"},
      {"foreign root", "<tv/>", false, {}, "Invalid configfile"},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, so a file written by an earlier case cannot turn up in the
    // missing-file case.
    TempDir dir;
    if (c.file != nullptr) writeFile(dir.file("orvane.xml"), c.file);
    std::map<std::string, std::string> names;
    std::string problem;
    EXPECT_EQ(c.ok, readFeedNames(dir.file("orvane.xml"), &names, &problem)) << c.label;
    EXPECT_EQ(c.names, names) << c.label;
    EXPECT_NE(std::string::npos, problem.find(c.problem)) << c.label << ": " << problem;
  }
}

}  // namespace
