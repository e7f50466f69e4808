#include "guide/page_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(PageAddressFor, Placeholders) {
  struct Case {
    const char* address;
    int dayIndex;
    const char* date;
    const char* result;
  } cases[] = {
      {"http://tv.se/(yyyy)-(mm)-(dd)", 0, "20231231", "http://tv.se/2023-12-31"},
      {"http://tv.se/(yyyy)-(mm)-(dd)", 1, "20240101", "http://tv.se/2024-01-01"},
      {"http://tv.se/?d=(nr)&n=(NR)", 0, "20240312", "http://tv.se/?d=0&n=1"},
      {"http://tv.se/?d=(nr)&n=(NR)", 10, "20240322", "http://tv.se/?d=10&n=11"},
      {"http://tv.se/(dd)/(dd).html", 0, "20240312", "http://tv.se/12/12.html"},
      {"(nr)(nr)(NR)(NR)", 2, "20240312", "2233"},
      {"http://tv.se/dag(NR)", 4, "20240312", "http://tv.se/dag5"},
      // Letter case matters and only whole placeholders count.
      {"http://tv.se/(Nr)(nR)(YYYY)(MM)(DD)", 0, "20240312", "http://tv.se/(Nr)(nR)(YYYY)(MM)(DD)"},
      {"http://tv.se/((nr))(yyyy(mm)", 3, "20240312", "http://tv.se/(3)(yyyy03"},
      {"http://tv.se/idag.html", 7, "20240312", "http://tv.se/idag.html"},
      {"", 0, "20240312", ""},
      // A date shorter than its layout gives the parts it has.
      {"(yyyy)-(mm)-(dd)", 0, "202403", "2024-03-"},
      // Everything around the placeholders stays as it is.
      {"http://tv.se/a?b=(dd)&c=%20%s$HOME`id`\"\\ x", 0, "20240312",
       "http://tv.se/a?b=12&c=%20%s$HOME`id`\"\\ x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, pageAddressFor(c.address, c.dayIndex, c.date))
        << c.address << " day " << c.dayIndex << " " << c.date;
  }
}

// Stands in for wget: records each argument vector and, per attempt, leaves
// a page file at the path after "-O" or none.
struct FakeWget {
  std::vector<bool> attemptWritesPage;
  std::vector<std::string> attemptErrors;  // what each attempt writes on standard error
  std::vector<std::vector<std::string>> runs;
  std::vector<unsigned> timeouts;
  std::vector<bool> pageFileBeforeRun;
  std::vector<bool> errorsAsked;  // whether each run was asked for its standard error

  ChildResult run(const std::vector<std::string>& argv, unsigned timeoutSeconds, std::string* errors) {
    errorsAsked.push_back(errors != nullptr);
    std::string pagePath;
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "-O") pagePath = argv[i + 1];
    }
    pageFileBeforeRun.push_back(fileExists(pagePath));
    size_t attempt = runs.size();
    runs.push_back(argv);
    timeouts.push_back(timeoutSeconds);
    if (errors != nullptr && attempt < attemptErrors.size()) *errors = attemptErrors[attempt];
    if (attempt < attemptWritesPage.size() && attemptWritesPage[attempt]) {
      writeFile(pagePath, "<html>page " + std::to_string(attempt + 1) + "</html>");
      return ChildResult::exited(0);
    }
    return ChildResult::exited(4);
  }
};

struct Download {
  std::string output;
  std::vector<unsigned> sleeps;
  FakeWget wget;
  std::string pagePath;
  std::string page;  // "" when no page file is left
  bool pageLeft;
  bool downloaded;  // what downloadPage returned
  std::string failure = "(unset)";  // the reason it gave
};

Download download(const std::string& address, int debugLevel, std::vector<bool> attempts,
                  const char* stalePage = nullptr, std::vector<std::string> errors = {}) {
  TempDir dir;
  CapturedStream out;
  CapturedStream err;
  Download result;
  Platform platform = testPlatform(dir, out.stream(), err.stream(), &result.sleeps);
  if (stalePage != nullptr) writeFile(platform.paths.pageFilePath, stalePage);
  result.wget.attemptWritesPage = attempts;
  result.wget.attemptErrors = errors;
  FakeWget* wget = &result.wget;
  platform.runProgram = [wget](const std::vector<std::string>& argv, unsigned timeout,
                               std::string* errors) { return wget->run(argv, timeout, errors); };
  result.downloaded =
      downloadPage(address, platform.paths.pageFilePath, debugLevel, platform, &result.failure);
  result.output = out.text();
  result.pagePath = platform.paths.pageFilePath;
  result.pageLeft = fileExists(platform.paths.pageFilePath);
  result.page = readFile(platform.paths.pageFilePath);
  return result;
}

const char kAddress[] = "http://tv.se/idag";

TEST(DownloadPage, Attempts) {
  struct Case {
    const char* name;
    std::vector<bool> attempts;
    const char* stalePage;
    size_t runs;
    std::vector<unsigned> sleeps;
    const char* output;
    const char* page;
  } cases[] = {
      {"first succeeds", {true}, nullptr, 1, {}, "", "<html>page 1</html>"},
      {"second succeeds", {false, true}, nullptr, 2, {2}, "Try one more time...\n",
       "<html>page 2</html>"},
      {"both fail", {false, false}, nullptr, 2, {2}, "Try one more time...\n", ""},
      // A page of an earlier day never passes for today's download.
      {"stale page removed", {false, false}, "yesterday", 2, {2}, "Try one more time...\n", ""},
      {"stale page replaced", {true}, "yesterday", 1, {}, "", "<html>page 1</html>"},
  };
  for (const Case& c : cases) {
    Download d = download(kAddress, 0, c.attempts, c.stalePage);
    EXPECT_EQ(c.runs, d.wget.runs.size()) << c.name;
    EXPECT_EQ(c.sleeps, d.sleeps) << c.name;
    EXPECT_EQ(c.output, d.output) << c.name;
    EXPECT_EQ(c.page, d.page) << c.name;
    EXPECT_EQ(std::string(c.page) != "", d.pageLeft) << c.name;
    // The fake wget succeeds exactly when it leaves a page.
    EXPECT_EQ(std::string(c.page) != "", d.downloaded) << c.name;
    EXPECT_EQ(std::vector<bool>(c.runs, false), d.wget.pageFileBeforeRun) << c.name;
    // wget's standard error is always taken: it never reaches the run's.
    EXPECT_EQ(std::vector<bool>(c.runs, true), d.wget.errorsAsked) << c.name;
    for (unsigned timeout : d.wget.timeouts) EXPECT_EQ(kDownloadAttemptSeconds, timeout) << c.name;
    if (c.runs == 2) {
      EXPECT_EQ(d.wget.runs[0][5], d.wget.runs[1][5]) << c.name;
    }
  }
}

TEST(DownloadPage, AnyPageFileEndsTheDownload) {
  // wget leaves an empty file behind when it gets nothing; that is a page
  // file all the same, and the scraper finds it empty.
  TempDir dir;
  CapturedStream out;
  CapturedStream err;
  std::vector<unsigned> sleeps;
  Platform platform = testPlatform(dir, out.stream(), err.stream(), &sleeps);
  int runs = 0;
  platform.runProgram = [&](const std::vector<std::string>& argv, unsigned, std::string*) {
    ++runs;
    writeFile(argv[3], "");
    return ChildResult::exited(4);
  };
  // ... but wget's failure says the page was not downloaded.
  EXPECT_FALSE(downloadPage(kAddress, platform.paths.pageFilePath, 0, platform));
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ("", out.text());
}

// How wget ended says what a page it left is worth: only success is a
// downloaded page; an error answer (8), a network failure (4), a signal or
// the attempt's limit leave at most part of one.
TEST(DownloadPage, OnlyWgetsSuccessIsADownloadedPage) {
  struct Case {
    ChildResult wget;
    bool downloaded;
    const char* failure;
  } cases[] = {
      {ChildResult::exited(0), true, ""},
      {ChildResult::exited(4), false,
       "wget exit status 4: network failure: no such host, no connection, or no TLS handshake"},
      {ChildResult::exited(8), false,
       "wget exit status 8: the server answered with an error, such as 404 Not Found"},
      {ChildResult::exited(255), false, "wget exit status 255"},
      {ChildResult::signalled(15), false, "wget was ended by signal 15"},
      {ChildResult::timedOut(), false, "no complete page within 60 s: wget was stopped"},
      {ChildResult::notStarted(), false, "wget could not be started (not installed, or not on PATH)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CapturedStream out;
    CapturedStream err;
    std::vector<unsigned> sleeps;
    Platform platform = testPlatform(dir, out.stream(), err.stream(), &sleeps);
    platform.runProgram = [&](const std::vector<std::string>& argv, unsigned, std::string*) {
      writeFile(argv[3], "<html>part</html>");
      return c.wget;
    };
    std::string failure;
    EXPECT_EQ(c.downloaded,
              downloadPage(kAddress, platform.paths.pageFilePath, 0, platform, &failure))
        << c.failure;
    EXPECT_EQ(c.failure, failure);
    EXPECT_EQ("<html>part</html>", readFile(platform.paths.pageFilePath)) << c.failure;
  }
}

// Why the page did not come: the last attempt's reason is handed back, and
// from debug level 1 each failed attempt's reason follows it.
TEST(DownloadPage, FailureReason) {
  struct Case {
    const char* label;
    int debugLevel;
    std::vector<bool> attempts;
    std::vector<std::string> errors;
    const char* output;
    const char* failure;
  } cases[] = {
      {"BusyBox's words, each attempt's own", 1, {false, false},
       {"wget: bad address 'tv.se'\n", "wget: server returned error: HTTP/1.1 404 Not Found\n"},
       "Webpage: http://tv.se/idag\n"
       "Download failed: wget: bad address 'tv.se'\n"
       "Try one more time...\n"
       "Download failed: wget: server returned error: HTTP/1.1 404 Not Found\n",
       "wget: server returned error: HTTP/1.1 404 Not Found"},
      {"at debug level 0 only handed back", 0, {false, false},
       {"wget: bad address 'tv.se'\n", "wget: bad address 'tv.se'\n"}, "Try one more time...\n",
       "wget: bad address 'tv.se'"},
      {"the retry succeeds", 1, {false, true}, {"wget: bad address 'tv.se'\n"},
       "Webpage: http://tv.se/idag\n"
       "Download failed: wget: bad address 'tv.se'\n"
       "Try one more time...\n",
       "(unset)"},
      {"the first succeeds", 1, {true}, {"wget: note: TLS certificate validation not implemented\n"},
       "Webpage: http://tv.se/idag\n", "(unset)"},
  };
  for (const Case& c : cases) {
    Download d = download(kAddress, c.debugLevel, c.attempts, nullptr, c.errors);
    EXPECT_EQ(c.output, d.output) << c.label;
    EXPECT_EQ(c.failure, d.failure) << c.label;
  }
}

// A page that never reaches its place is not downloaded either, whatever
// wget said, and the reason says what kept it: no directory for the
// download (wget is never run), or no page left by a wget that succeeded.
TEST(DownloadPage, PageNotInPlace) {
  struct Case {
    const char* pageFile;
    int wgetRuns;
    const char* failure;  // after the directory of the page file
  } cases[] = {
      {"gone/1.epg", 0, "cannot make a download directory in DIR/gone: No such file or directory"},
      {"1.epg", 2, "wget reported success but left no readable page"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CapturedStream out;
    CapturedStream err;
    std::vector<unsigned> sleeps;
    Platform platform = testPlatform(dir, out.stream(), err.stream(), &sleeps);
    platform.paths.pageFilePath = dir.file(c.pageFile);
    int runs = 0;
    platform.runProgram = [&](const std::vector<std::string>&, unsigned, std::string*) {
      ++runs;
      return ChildResult::exited(0);
    };
    std::string failure;
    EXPECT_FALSE(downloadPage(kAddress, platform.paths.pageFilePath, 0, platform, &failure))
        << c.pageFile;
    EXPECT_EQ(c.wgetRuns, runs) << c.pageFile;
    std::string expected = c.failure;
    if (expected.find("DIR") != std::string::npos) expected.replace(expected.find("DIR"), 3, dir.path());
    EXPECT_EQ(expected, failure) << c.pageFile;
    EXPECT_EQ("Try one more time...\n", out.text()) << c.pageFile;
  }
}

TEST(DownloadPage, AddressLineAtDebugLevelOne) {
  struct Case {
    int debugLevel;
    std::vector<bool> attempts;
    const char* output;
  } cases[] = {
      {0, {true}, ""},
      {-1, {true}, ""},
      {1, {true}, "Webpage: http://tv.se/?q=%s%n%d&x=100%\n"},
      {4, {true}, "Webpage: http://tv.se/?q=%s%n%d&x=100%\n"},
      {1, {false, false},
       "Webpage: http://tv.se/?q=%s%n%d&x=100%\n"
       "Download failed: wget exit status 4: network failure: no such host, no connection, or no "
       "TLS handshake\n"
       "Try one more time...\n"
       "Download failed: wget exit status 4: network failure: no such host, no connection, or no "
       "TLS handshake\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.output, download("http://tv.se/?q=%s%n%d&x=100%", c.debugLevel, c.attempts).output)
        << "debug " << c.debugLevel << " attempts " << c.attempts.size();
  }
}

TEST(DownloadPage, AddressReachesWgetAsOneArgument) {
  // Only -q, -O and "--" before the address: BusyBox's wget knows no more.
  // The bytes that may not stand in a request line reach it encoded.
  struct Case {
    const char* address;
    const char* argument;
  } cases[] = {
      {"http://tv.se/tabla?dag=1&kanal=svt1", "http://tv.se/tabla?dag=1&kanal=svt1"},
      {"http://tv.se/a b/\"x\"$HOME`id`\\;rm -rf x|y>z<w*'q'%20",
       "http://tv.se/a%20b/%22x%22$HOME%60id%60%5C;rm%20-rf%20x%7Cy%3Ez%3Cw*'q'%20"},
      {"-O/etc/passwd", "-O/etc/passwd"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const char* address = c.address;
    Download d = download(address, 0, {false, false});
    ASSERT_EQ(2u, d.wget.runs.size()) << address;
    for (const std::vector<std::string>& run : d.wget.runs) {
      ASSERT_EQ(6u, run.size()) << address;
      // The output lies in a directory of the attempt's own beside the page
      // file, gone again afterwards.
      std::string output = run[3];
      std::string directory = d.pagePath.substr(0, d.pagePath.rfind('/')) + "/orvane.";
      EXPECT_EQ(directory, output.substr(0, directory.size())) << address;
      EXPECT_EQ("/1.epg", output.substr(output.rfind('/'))) << address;
      EXPECT_FALSE(fileExists(output.substr(0, output.rfind('/')))) << address;
      std::vector<std::string> expected = {"wget", "-q", "-O", output, "--", c.argument};
      EXPECT_EQ(expected, run) << address;
    }
  }
}

TEST(EncodeRequestAddress, BytesThatMayNotStandInARequestLine) {
  struct Case {
    std::string address;
    std::string encoded;
  } cases[] = {
      {"http://tv.se/tabla?dag=1&kanal=svt1", "http://tv.se/tabla?dag=1&kanal=svt1"},
      {"", ""},
      // A blank, the quote and a Latin-1 or UTF-8 letter are encoded.
      {"http://tv.se/a b", "http://tv.se/a%20b"},
      {"http://tv.se/\"x\"", "http://tv.se/%22x%22"},
      {"http://tv.se/sm\xE5land", "http://tv.se/sm%E5land"},
      {"http://tv.se/sm\xC3\xA5land", "http://tv.se/sm%C3%A5land"},
      // Each of the other marks that may not stand in a request line.
      {"<>\\^`{|}", "%3C%3E%5C%5E%60%7B%7C%7D"},
      // Control bytes, NUL, DEL and the highest byte.
      {std::string("a\x01\t\n\r\x1F\x20\x7F\xFF", 9) + std::string(1, '\0') + "b",
       "a%01%09%0A%0D%1F%20%7F%FF%00b"},
      // What may stand in a request line stays, an escape already written
      // and a lone "%" included: nothing is encoded twice.
      {"http://tv.se/%41%20%e5?a=$(b)&c='d'*+,;=!~_-.:@[]#%",
       "http://tv.se/%41%20%e5?a=$(b)&c='d'*+,;=!~_-.:@[]#%"},
      {"-O/etc/passwd", "-O/etc/passwd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(c.encoded), hexBytes(encodeRequestAddress(c.address))) << hexBytes(c.address);
  }
}

// The address is encoded for wget only: the "Webpage: " line shows it as the
// feed wrote it.
TEST(DownloadPage, AddressLineShowsTheAddressAsWritten) {
  struct Case {
    const char* address;
    const char* argument;
  } cases[] = {
      {"http://tv.se/sm\xE5land dag", "http://tv.se/sm%E5land%20dag"},
      {"http://tv.se/\"tabla\"?d={1}", "http://tv.se/%22tabla%22?d=%7B1%7D"},
  };
  for (const Case& c : cases) {
    Download d = download(c.address, 1, {true});
    EXPECT_EQ(std::string("Webpage: ") + c.address + "\n", d.output) << c.address;
    ASSERT_EQ(1u, d.wget.runs.size()) << c.address;
    EXPECT_EQ(c.argument, d.wget.runs[0].back()) << c.address;
  }
}

}  // namespace
