// One run over saved pages of real guide sites that nobody here wrote (many
// countries and scripts, most in neither layout the scraper reads), each
// page a feed of its own. Whatever a page gives, the run ends as a run ends
// and every event it stores is sound: its record keeps its layout, a page's
// programme starts and stops on a whole minute, and its texts are readable.
// The pages are not part of the tree: the test reads them where they are
// kept beside it (realPagesDirectory) and is skipped where they are not.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// Every SITE/NAME file under the directory, in order.
std::vector<std::string> pagesUnder(const std::string& directory) {
  auto namesIn = [](const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> pages;
  for (const std::string& site : namesIn(directory)) {
    struct stat status;
    if (stat((directory + "/" + site).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    for (const std::string& name : namesIn(directory + "/" + site)) pages.push_back(site + "/" + name);
  }
  return pages;
}

// What makes a stored text (its bytes after the table byte) unreadable, ""
// when nothing does: a control byte (a line end among them) or a character
// reference left as the page wrote it.
std::string unreadable(const std::string& text) {
  for (unsigned char byte : text) {
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      return "control byte " + hexBytes(std::string(1, static_cast<char>(byte)));
    }
  }
  for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
    size_t end = at + 1;
    if (end < text.size() && text[end] == '#') ++end;
    size_t name = end;
    while (end < text.size() && isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const bool numeric = text.compare(at, 2, "&#") == 0 && end > name;
    if (numeric || (end > name && end < text.size() && text[end] == ';')) {
      return "reference " + text.substr(at, end + 1 - at);
    }
  }
  return "";
}

class RealPages : public SiteRunTest {};

TEST_F(RealPages, EveryEventOfARunOverThemIsSound) {
  const std::string directory = realPagesDirectory();
  if (directory.empty()) GTEST_SKIP() << "no real pages beside the source tree (../shared/real-pages)";
  const std::vector<std::string> pages = pagesUnder(directory);
  ASSERT_FALSE(pages.empty()) << directory;

  std::string feeds;
  for (size_t i = 0; i < pages.size(); ++i) {
    feeds += feedXml("P" + std::to_string(i), "1:0:1:" + std::to_string(i + 1) + ":1:1:C00000:0:0:0",
                     site.url("/real/" + pages[i]));
  }
  sandbox.writeFeedConfig(configXml("1", feeds));
  const RunResult run = runOrvaneInSandbox(sandbox, {});
  // Pages that give no programme make a run with failures.
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status << "\n" << summaryOf(run.out);
  EXPECT_EQ("", run.err);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(1u, fetchDates(run.out, "P" + std::to_string(i)).size()) << pages[i];
  }

  const std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
  size_t services = 0;
  std::string lastService;
  for (const StoredRow& row : rows) {
    const size_t page = std::stoul(row.serviceKey.substr(6)) - 1;
    const std::string label = (page < pages.size() ? pages[page] : row.serviceKey) + " at " +
                              std::to_string(row.startTime);
    services += row.serviceKey != lastService;
    lastService = row.serviceKey;
    const CheckedRecord event = checkRecord(row.eitData);
    ASSERT_EQ("", event.problem) << label;
    // A page's clock has no seconds: nor have the start, the duration and
    // the columns (the receiver's offset is whole hours).
    EXPECT_EQ(0, event.startTime[4]) << label << " " << hexBytes(event.startTime);
    EXPECT_EQ(0, event.duration[2]) << label << " " << hexBytes(event.duration);
    EXPECT_EQ(0, row.startTime % 60) << label;
    EXPECT_EQ(0, row.stopTime % 60) << label;
    for (const std::string* text : {&event.name, &event.shortText, &event.longText}) {
      EXPECT_EQ("", unreadable(*text)) << label << ": " << *text;
    }
  }
  // Pages of the two layouts give programmes: the checks above looked at
  // something.
  EXPECT_GT(services, 0u);
  RecordProperty("pages", static_cast<int>(pages.size()));
  RecordProperty("services with events", static_cast<int>(services));
  RecordProperty("events", static_cast<int>(rows.size()));
}

}  // namespace
