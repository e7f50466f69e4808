// Whole runs against the local guide site served over TLS, as receivers meet
// guide sites today: a page feed, an XMLTV document and a redirect from http
// to https, each stored exactly as over http; and the line that says why a
// day was not downloaded, for a certificate that no trusted CA signed, a
// page the site does not have and a port where nothing listens.
//
// The site's certificates come from a CA the test makes; each run trusts
// that CA alone (it is the only bundle in its /etc/ssl/certs) and finds the
// site's name in a hosts file of its own. With BusyBox's wget the suite runs
// as Debian builds it: TLS through `openssl s_client`, which checks the
// certificate, when openssl is installed; its own TLS code, which checks
// none, when it is not (EndToEndHttps.BusyBoxOwnTls).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const char kPages[] = "1:0:1:3F1:3F4:1:C00000:0:0:0";
const char kXmltv[] = "1:0:1:3F1:3F4:1:C00000:0:0:1";
const char kOther[] = "1:0:1:7E5:7E6:1:C00000:0:0:0";

// Today's date in UTC, the sandbox's zone, as YYYYMMDD.
std::string todayUtc() {
  const time_t now = time(nullptr);
  struct tm broken;
  gmtime_r(&now, &broken);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &broken);
  return text;
}

class EndToEndHttps : public SiteRunTest {
 protected:
  EndToEndHttps() { siteOverTls = true; }

  // The rows of `service` as the event writer made them, but for the event
  // id (drawn at random): start, stop and the rest of eitData in hex.
  std::vector<std::string> rowsWithoutIds(const std::string& service) const {
    std::vector<std::string> rows;
    for (const StoredRow& row : readRows(sandbox.databaseFile())) {
      if (row.serviceKey != service) continue;
      rows.push_back(std::to_string(row.startTime) + "-" + std::to_string(row.stopTime) + " " +
                     hexBytes(row.eitData.substr(2)));
    }
    return rows;
  }
};

// A page feed and an XMLTV feed over https, and a page feed from a server
// that speaks TLS 1.2 only: the same programmes as over http, stored
// exactly, and nothing on standard error.
TEST_F(EndToEndHttps, PageFeedAndXmltvDocument) {
  sandbox.writeFeedConfig(configXml(
      "2", feedXml("SVT1", kPages, site.httpsUrl("/guide/alone/svt1/(yyyy)(mm)(dd)")) +
               feedXml("SVT1 XMLTV", kXmltv, site.httpsUrl("/xmltvgz/svt1/" + todayUtc() + "/2"),
                       "    <channel>svt1.test</channel>\n") +
               feedXml("TV4", kOther, site.httpsUrl("/guide/alone/tv4/(yyyy)(mm)(dd)", "tls12"))));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_EQ("", run.err);
  std::vector<std::string> dates = fetchDates(run.out, "SVT1");
  ASSERT_EQ(2u, dates.size()) << run.out;
  const std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  expectStored(rows, kPages, expectedEvents("alone", "svt1", dates), 60, 60);
  expectStored(rows, kOther, expectedEvents("alone", "tv4", dates), 60, 60);
  // The document holds the pages' programmes: the same events, stored by
  // the same writer.
  std::vector<std::string> fromPages = rowsWithoutIds(kPages);
  EXPECT_EQ(27u, fromPages.size()) << "two days of 14 programmes, the last without a stop";
  EXPECT_EQ(fromPages, rowsWithoutIds(kXmltv));
  EXPECT_EQ(summaryHeader(10) + summaryLine("SVT1", 10, "2/2", 27, 27, 0, 0, 0) +
                summaryLine("SVT1 XMLTV", 10, "2/2", 27, 27, 0, 0, 0) +
                summaryLine("TV4", 10, "2/2", 27, 27, 0, 0, 0),
            summaryOf(run.out));
  // Both versions were spoken: 1.3 where the server offers it (GNU wget
  // and openssl both take it), 1.2 where it does not. Downloads made at once
  // end their handshakes in any order, so the versions are compared sorted.
  std::vector<std::string> versions;
  std::string handshakes;
  for (const std::string& handshake : site.handshakes()) {
    versions.push_back(handshake.substr(0, handshake.find(' ', handshake.find(' ') + 1)));
    handshakes += handshake + "\n";
  }
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ((std::vector<std::string>{"https TLSv1.3", "https TLSv1.3", "https TLSv1.3",
                                      "tls12 TLSv1.2", "tls12 TLSv1.2"}),
            versions)
      << handshakes;
}

// A site that sends its http address on to https (as most do now): the
// redirect is followed, whatever the wget, and the page stored.
TEST_F(EndToEndHttps, RedirectFromHttpToHttps) {
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("SVT1", kPages, site.namedUrl("/redirect/https/guide/alone/svt1/(yyyy)(mm)(dd)"))));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_EQ("", run.err);
  std::vector<std::string> dates = fetchDates(run.out, "SVT1");
  ASSERT_EQ(1u, dates.size()) << run.out;
  expectStored(readRows(sandbox.databaseFile()), kPages, expectedEvents("alone", "svt1", dates), 60,
               60);
  EXPECT_EQ((std::vector<std::string>{"/redirect/https/guide/alone/svt1/" + dates[0],
                                      "/guide/alone/svt1/" + dates[0]}),
            site.requests());
}

// Why a day was not downloaded, end to end: a TLS fault (a certificate that
// no trusted CA signed), a 404 over https and a port where nothing listens.
// At debug level 1 each failed attempt says it too, before its day's line.
TEST_F(EndToEndHttps, WhyADayWasNotDownloaded) {
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Fremmed", kPages,
                   site.httpsUrl("/guide/alone/svt1/(yyyy)(mm)(dd)", "untrusted")) +
               feedXml("Saknas", kOther, site.httpsUrl("/fault/404")) +
               // Port 1: nothing listens there.
               feedXml("Stangd", kXmltv, "https://" + std::string(kSiteName) + ":1/guide")));
  RunResult run = runOrvaneInSandbox(sandbox, {"-debug", "1"});
  EXPECT_EQ(3, run.status) << run.out;
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(readRows(sandbox.databaseFile()).empty());

  // GNU wget under -q says nothing and ends with a status that tells the
  // kind of fault. BusyBox's wget names it, but through openssl, which it
  // does not let speak, every failed TLS connection is a reset.
  struct Feed {
    const char* name;
    std::string reason;
  } feeds[] = {
      {"Fremmed", wgetIsBusyBox()
                      ? "wget: error getting response: Connection reset by peer"
                      : "wget exit status 5: the site's certificate is not trusted (CA certificates "
                        "missing or out of date, the receiver's clock wrong, or a bad certificate)"},
      {"Saknas", serverErrorReason("404 Not Found")},
      {"Stangd", wgetIsBusyBox() ? "wget: error getting response: Connection reset by peer"
                                 : "wget exit status 4: network failure: no such host, no "
                                   "connection, or no TLS handshake"},
  };
  const std::string summary = summaryOf(run.out);
  for (const Feed& feed : feeds) {
    const std::vector<std::string> dates = fetchDates(run.out, feed.name);
    ASSERT_EQ(1u, dates.size()) << feed.name << "\n" << run.out;
    const std::string name = feed.name;
    EXPECT_NE(std::string::npos, summary.find(name + ": not downloaded " + dates[0] + "\n" + name +
                                              ": download failed: " + feed.reason + "\n"))
        << summary;
    // BusyBox's wget leaves no file and is tried again; GNU wget leaves an
    // empty one and is not.
    const std::string attempt = "Download failed: " + feed.reason + "\n";
    const std::string fetch = "Fetch " + name + " Date:" + dates[0] + "\n";
    const std::string attempts =
        wgetIsBusyBox() ? attempt + "Try one more time...\n" + attempt + fetch : attempt + fetch;
    EXPECT_NE(std::string::npos, run.out.find(attempts)) << name << "\n" << run.out;
  }
}

// BusyBox's own TLS code, which a BusyBox wget uses when it finds no openssl
// to run (as on most receivers): TLS 1.2 only, and no signature algorithms
// named in its hello, so a server that will not sign with SHA-1 (OpenSSL 3
// at its default level, the site's "https" port) ends the handshake; one
// that still does (the "legacy" port) serves the page.
TEST_F(EndToEndHttps, BusyBoxOwnTls) {
  if (!wgetIsBusyBox()) GTEST_SKIP() << "BusyBox's own TLS code: only with BusyBox's wget";
  sandbox.hiddenPrograms = {"openssl"};
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Modern", kOther, site.httpsUrl("/guide/alone/modern/(yyyy)(mm)(dd)")) +
               feedXml("Legacy", kPages,
                       site.httpsUrl("/guide/alone/svt1/(yyyy)(mm)(dd)", "legacy"))));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(3, run.status) << run.out;
  EXPECT_EQ("", run.err);
  const std::vector<std::string> modern = fetchDates(run.out, "Modern");
  ASSERT_EQ(1u, modern.size()) << run.out;
  EXPECT_NE(std::string::npos,
            summaryOf(run.out).find("Modern: not downloaded " + modern[0] +
                                    "\nModern: download failed: wget: TLS error from peer (alert "
                                    "code 40): handshake failure\n"))
      << summaryOf(run.out);
  const std::vector<std::string> legacy = fetchDates(run.out, "Legacy");
  ASSERT_EQ(1u, legacy.size()) << run.out;
  expectStored(readRows(sandbox.databaseFile()), kPages, expectedEvents("alone", "svt1", legacy),
               60, 60);
}

}  // namespace
