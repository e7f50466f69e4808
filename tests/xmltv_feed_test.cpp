/*
 * Tests two things. The first is hasDayPlaceholders on address templates. The second is how
 * XmltvSources shares downloads: an address is fetched once, and its file stays while readers
 * announced through expectReader remain. The file goes after the last readerDone, or when the
 * sources object is destroyed. A failed address is not downloaded again by a later documentFor.
 */
#include "run/xmltv_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The cases show which placeholders make an address per-day: the date triple, and "(nr)" in either
// case. A lone "(dd)" counts only in lower case.
TEST(HasDayPlaceholders, Templates) {
  struct Case {
    const char* url;
    bool perDay;
  } cases[] = {
      {"http://x/guide.xml.gz", false},
      {"http://x/guide_(yyyy)(mm)(dd).xml", true},
      {"http://x/day(nr).xml", true},
      {"http://x/day(NR).xml", true},
      {"http://x/(dd).xml", true},
      {"http://x/(DD).xml", false},
  };
  // The address is streamed with a failure so the message names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(c.perDay, hasDayPlaceholders(c.url)) << c.url;
}

// A wget stand-in that writes the address into the output file and records
// every address it was asked for.
struct FakeWget {
  std::vector<std::string> addresses;
  // The address is always the last argument. An address containing "fail" exits with status 8 and
  // writes no file. Any other address writes itself into the path that follows "-O", so readFile
  // can tell which download a path holds.
  ChildResult run(const std::vector<std::string>& argv) {
    const std::string& address = argv.back();
    addresses.push_back(address);
    if (address.find("fail") != std::string::npos) return ChildResult::exited(8);
    // The bound i + 1 < size keeps argv[i + 1] in range when "-O" is the last argument but one.
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "-O") writeFile(argv[i + 1], address);
    }
    return ChildResult::exited(0);
  }
};

TEST(XmltvSources, OneDownloadKeptUntilTheLastReader) {
  TempDir dir;
  CapturedStream out, err;
  Platform platform = testPlatform(dir, out.stream(), err.stream());
  FakeWget wget;
  // The timeout and captured-output arguments are ignored; only argv drives the result.
  platform.runProgram = [&wget](const std::vector<std::string>& argv, unsigned, std::string*) {
    return wget.run(argv);
  };
  std::string first, again, other, failed;
  {
    // The inner scope ends before the checks on other and the directory, so those checks see the
    // state after the sources object is destroyed.
    XmltvSources sources(platform);
    sources.expectReader("http://a/all.xml");
    sources.expectReader("http://a/all.xml");
    sources.expectReader("http://b/fail.xml");
    first = sources.documentFor("http://a/all.xml", 0);
    EXPECT_EQ("http://a/all.xml", readFile(first));
    // Two readers were announced for this address, so the first readerDone leaves one and the file
    // must survive.
    sources.readerDone("http://a/all.xml");
    EXPECT_TRUE(fileExists(first)) << "a second feed still reads it";
    again = sources.documentFor("http://a/all.xml", 0);
    EXPECT_EQ(first, again);
    sources.readerDone("http://a/all.xml");
    EXPECT_FALSE(fileExists(first)) << "the last feed has read it";
    // The download fails, so documentFor gives an empty path rather than a file.
    failed = sources.documentFor("http://b/fail.xml", 0);
    EXPECT_EQ("", failed);
    EXPECT_EQ("", sources.documentFor("http://b/fail.xml", 0)) << "not tried again";
    // A document nobody said they would read stays until the end of the run.
    other = sources.documentFor("http://c/extra.xml", 0);
    EXPECT_TRUE(fileExists(other));
  }
  EXPECT_FALSE(fileExists(other));
  // The directory is the part of first before its last '/'. A nonzero access result means the
  // directory is gone along with its files.
  EXPECT_NE(0, access(first.substr(0, first.rfind('/')).c_str(), F_OK)) << "directory removed";
  // One download each; a failed one has its retry, as a page has.
  EXPECT_EQ((std::vector<std::string>{"http://a/all.xml", "http://b/fail.xml", "http://b/fail.xml",
                                      "http://c/extra.xml"}),
            wget.addresses);
}

}  // namespace
