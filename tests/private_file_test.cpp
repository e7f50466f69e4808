#include "base/private_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

TEST(DirectoryOf, ThePathBeforeItsLastSlash) {
  EXPECT_EQ("/tmp", directoryOf("/tmp/1.epg"));
  EXPECT_EQ("", directoryOf("/1.epg"));
  EXPECT_EQ(".", directoryOf("1.epg"));
  EXPECT_EQ("a/b", directoryOf("a/b/"));
}

// What killed runs left beside the page file goes; nothing else does.
TEST(RemoveLeftWorkDirectories, OnlyThePrivateDirectoriesOfKilledRuns) {
  TempDir dir;
  auto made = [&dir](const std::string& name) {
    std::string path = dir.file(name);
    EXPECT_EQ(0, mkdir(path.c_str(), 0700)) << name;
    return path;
  };
  // Left by killed downloads: a page, a document, an empty directory.
  writeFile(made("orvane.Ab3dE9") + "/1.epg", "half a page");
  writeFile(made("orvane-xmltv.Qz0x1Y") + "/1.xmltv", "<tv>");
  made("orvane.zzzzzz");
  // Not theirs to remove.
  writeFile(dir.file("victim"), "precious\n");
  writeFile(dir.file("orvane.lock"), "");
  made("orvane.short");                                    // not six characters
  chmod(made("orvane.open00").c_str(), 0755);              // others may enter: not mkdtemp's
  writeFile(made("orvane.nested") + "/keep", "kept\n");    // a directory inside
  mkdir((dir.file("orvane.nested") + "/inner").c_str(), 0700);
  ASSERT_EQ(0, symlink(dir.path().c_str(), dir.file("orvane.link00").c_str()));
  ASSERT_EQ(0, symlink(dir.file("victim").c_str(), (dir.file("orvane.zzzzzz") + "/1.epg").c_str()));
  made("other.Ab3dE9");

  EXPECT_EQ(2, removeLeftWorkDirectories(dir.path(), "orvane."));
  EXPECT_EQ(1, removeLeftWorkDirectories(dir.path(), "orvane-xmltv."));
  for (const char* gone : {"orvane.Ab3dE9", "orvane.zzzzzz", "orvane-xmltv.Qz0x1Y"}) {
    EXPECT_FALSE(fileExists(dir.file(gone))) << gone;
  }
  for (const char* kept : {"orvane.lock", "orvane.short", "orvane.open00", "orvane.nested/keep",
                           "orvane.link00", "other.Ab3dE9"}) {
    EXPECT_TRUE(fileExists(dir.file(kept))) << kept;
  }
  // A link inside is removed itself, never followed.
  EXPECT_EQ("precious\n", readFile(dir.file("victim")));
  EXPECT_EQ(0, removeLeftWorkDirectories(dir.file("missing"), "orvane."));
}

}  // namespace
