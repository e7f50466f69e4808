// End-to-end support: the real orvane binary run in a private mount namespace
// laid out like a receiver (tests/e2e/sandbox.sh), and the local guide web
// site (tests/e2e/guide_site.py) that its downloads reach.
#ifndef ORVANE_TESTS_E2E_SUPPORT_H_
#define ORVANE_TESTS_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "test_support.h"

struct RunResult {
  ChildResult ended;  // how it ended: exited, a signal, killed at its time limit
  int status = -1;    // its exit status; -1 when it did not exit by itself
  std::string out;   // standard output, bytes as written
  std::string err;   // standard error
  long peakKilobytes = -1;  // orvane runs: the largest resident size of orvane and of the
                            // children it waited for (wget); -1 when not measured
};

// Whether peakKilobytes says anything about the program: not under
// AddressSanitizer, whose shadow memory dwarfs the program's own, nor when
// orvane runs under an emulator (ORVANE_RUN_PREFIX), which is measured with it.
bool peakMemoryMeaningful();

// Returns whether sandbox.sh can make its namespace on this machine (root, or
// a user namespace); *why says what is missing when it cannot.
bool sandboxAvailable(std::string* why);

// Whether runs against the local guide site can be made here: the sandbox,
// python3 (the site) and wget. Returns false with the reason otherwise.
bool siteRunsAvailable(std::string* why);

// The files of one run: CASE/etc (/var/etc), CASE/enigma
// (/var/tuxbox/config/enigma), CASE/db (/var/epgdb), CASE/tmp (/tmp) and
// CASE/bin, whose stand-in programs come first on PATH when there are any.
class SandboxCase {
 public:
  SandboxCase();
  std::string dir(const std::string& sub) const { return root_.file(sub); }
  std::string databaseFile() const { return root_.file("db/epg.db"); }
  void writeEnigmaConfig(const std::string& text) const;
  void writeFeedConfig(const std::string& xml) const;
  // An executable script CASE/bin/name, found before the real one on PATH.
  void writeStandIn(const std::string& name, const std::string& script);
  bool hasStandIns() const { return hasStandIns_; }

  std::string tmpSize;  // non-empty: /tmp is an empty tmpfs of this size (e.g. "64k")
  std::string databaseSize;  // non-empty: /var/epgdb is a tmpfs of this size holding a copy
                             // of CASE/db, copied back after the run (a disk that fills)
  bool readOnlyDatabase = false;  // /var/epgdb is mounted read-only
  bool hideZoneDatabase = false;  // /usr/share/zoneinfo is an empty directory
  std::string processZone = "UTC";  // the runs' TZ: the box's own zone
  std::string trustedCertificates;  // non-empty: this directory is /etc/ssl/certs
  std::string hostsFile;            // non-empty: this file is /etc/hosts
  std::vector<std::string> hiddenPrograms;  // programs that cannot be run inside ("openssl")

 private:
  TempDir root_;
  bool hasStandIns_ = false;
};

// Runs `command` inside the case's namespace, with TZ=sandbox.processZone
// (UTC unless a test sets another), and returns what it did. A command still running after timeoutSeconds is killed.
RunResult runInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& command,
                       unsigned timeoutSeconds = 300);

// The same for the orvane binary with these arguments. The binary is the one
// built beside the tests unless ORVANE_BINARY names another (a build for a
// receiver's CPU), which then runs behind the programs that
// ORVANE_RUN_PREFIX names, split at blanks (an emulator: "qemu-s390x").
// The wget it starts is the host's own. ORVANE_BINARY must not lie under
// /tmp or /var, which the sandbox covers.
RunResult runOrvaneInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& args);

// The orvane binary alone, as runOrvaneInSandbox runs it but without the
// memory meter in front: behind its emulator when ORVANE_BINARY names a
// build for another CPU. For a script that signals orvane itself.
std::vector<std::string> orvaneBinaryCommand();

// The same, but the run (with every child) is killed with SIGKILL after
// `milliseconds` unless it ended before.
RunResult runOrvaneInSandboxKilledAfter(const SandboxCase& sandbox,
                                        const std::vector<std::string>& args, long milliseconds);

// An orvane run started in the case's namespace and left running, so that a
// test can do things while it runs (start a second run). The destructor
// kills a run that was not waited for.
class StartedRun {
 public:
  StartedRun(const SandboxCase& sandbox, const std::vector<std::string>& args);
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;
  // Waits for the run, killed with every child after timeoutSeconds, and
  // returns what it did.
  RunResult wait(unsigned timeoutSeconds = 300);

 private:
  TempDir capture_;
  int pid_ = -1;
};

// Whether the clock of orvane's runs can be set (faketime, which preloads a
// library, so a dynamically linked orvane only); false with the reason.
bool canSetTheRunsClock(std::string* why);

// The orvane binary run with its clock started at `clock` ("2024-03-30
// 12:00:00", read in the runs' zone, processZone); needs canSetTheRunsClock.
RunResult runOrvaneAt(SandboxCase* sandbox, const std::string& clock,
                      const std::vector<std::string>& args = {});

// Runs a program outside any namespace and returns what it did.
RunResult runProgram(const std::vector<std::string>& argv, unsigned timeoutSeconds = 60);

// Enigma's configuration with the two settings a run needs.
std::string enigmaConfigText(const std::string& databaseDir = "/var/epgdb",
                             const std::string& timezone =
                                 "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna");

// The guide site as a child process on 127.0.0.1, stopped by the destructor.
class GuideSite {
 public:
  GuideSite() = default;
  ~GuideSite();
  GuideSite(const GuideSite&) = delete;
  GuideSite& operator=(const GuideSite&) = delete;

  // Starts the site and waits (bounded) for its port. With `tls` the site is
  // served over TLS too, for the name kSiteName, on the ports "https",
  // "tls12", "untrusted" and "legacy" (see guide_site.py), with certificates
  // it makes with openssl. Returns false with *why when it did not come up.
  bool start(std::string* why, bool tls = false);
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;
  // "http://guide.test:PORT" followed by `path`: the plain site by name.
  std::string namedUrl(const std::string& path) const;
  // "https://guide.test:PORT" followed by `path`, PORT that of the TLS port
  // named `tlsPort` ("https", "tls12", "untrusted", "legacy"); 0 when not
  // served.
  std::string httpsUrl(const std::string& path, const std::string& tlsPort = "https") const;
  // Lets runs in `sandbox` reach the TLS ports by name and trust the CA of
  // the "https", "tls12" and "legacy" ports, and no other.
  void trustIn(SandboxCase* sandbox) const;
  // Every completed TLS handshake so far, in order: "PORT VERSION SUITE",
  // such as "https TLSv1.3 TLS_AES_256_GCM_SHA384".
  std::vector<std::string> handshakes() const;
  // The raw path of every request so far, in order.
  std::vector<std::string> requests() const;
  // For every request so far, in order: how many requests the site was
  // serving at once as it began, itself included.
  std::vector<int> requestsAtOnce() const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
  std::map<std::string, int> tlsPorts_;
};

// The saved pages of real guide sites, which the project does not keep:
// ../shared/real-pages beside the source tree, a directory of SITE/NAME
// files that the site serves as /real/SITE/NAME. "" when it is not there.
std::string realPagesDirectory();

// The name of the site's TLS ports; each run that reaches them maps it to
// 127.0.0.1 (GuideSite::trustIn).
extern const char kSiteName[];

// What the site says orvane must make of its pages of `layout` and `channel`
// over these consecutive days (DateTexts): the listing file bytes, and the
// programmes that are stored.
std::string expectedListing(const std::string& layout, const std::string& channel,
                            const std::vector<std::string>& dates);

struct ExpectedEvent {
  std::string start;      // GuideTimestamp in the page's time
  std::string stop;
  std::string name;       // the texts exactly as they are stored
  std::string shortText;
  std::string longText;
};
std::vector<ExpectedEvent> expectedEvents(const std::string& layout, const std::string& channel,
                                          const std::vector<std::string>& dates);

// Whether the wget on PATH is BusyBox's, as on the receivers. The end-to-end
// suite runs once with GNU wget and once with a directory holding a link
// named wget to busybox first on PATH (scripts/test-busybox-wget.sh).
bool wgetIsBusyBox();

// The reason orvane gives for a day that the local site answered with an
// error status, such as "404 Not Found": BusyBox's wget names the status the
// site sent (HTTP/1.0), GNU wget under -q only ends with status 8.
std::string serverErrorReason(const std::string& status);

// The path of a program on PATH, "" when there is none.
std::string findOnPath(const std::string& name);

// Configuration texts: one <feed> element, and a whole orvane.xml with the
// global group 1, these days and the zone +01:00.
std::string feedXml(const std::string& name, const std::string& skey, const std::string& url,
                    const std::string& more = "");
std::string configXml(const std::string& days, const std::string& feeds);

// The dates of a feed's "Fetch NAME Date:YYYYMMDD" lines, in order.
std::vector<std::string> fetchDates(const std::string& out, const std::string& feed);

size_t countOf(const std::string& text, const std::string& part);

// The run's closing summary as orvane prints it: the title and column
// heading for feed names up to `nameWidth` bytes, and one feed's line.
std::string summaryHeader(size_t nameWidth = 4);
std::string summaryLine(const std::string& name, size_t nameWidth, const std::string& days,
                        long read, long stored, long alreadyStored, long replaced, long notStored);

// The run's summary from its "Summary" line on, "" when it has none.
std::string summaryOf(const std::string& out);

// Seconds of a GuideTimestamp read as UTC (the runs have TZ=UTC).
long utcSeconds(const std::string& timestamp);

// Every row of `service` against the programmes the pages hold: the page
// times are in the feed's zone, eitData carries them in UTC, and the integer
// columns in the receiver's zone (read as UTC, the runs' TZ).
void expectStored(const std::vector<StoredRow>& allRows, const std::string& service,
                  const std::vector<ExpectedEvent>& expected, long feedMinutes,
                  long receiverMinutes);

// The same for a feed whose offset follows its page times: feedMinutesAt
// gives the offset in minutes at each start and stop as the page has it.
void expectStoredInZone(const std::vector<StoredRow>& allRows, const std::string& service,
                        const std::vector<ExpectedEvent>& expected,
                        const std::function<long(const std::string&)>& feedMinutesAt,
                        long receiverMinutes);

// A test of runs against the local guide site: skipped with the reason where
// the sandbox, python3 or wget are missing (or openssl, for a site over
// TLS); otherwise the site runs and the sandbox holds Enigma's settings
// before the test body starts. A test that sets siteOverTls in its
// constructor has the site served over TLS too, trusted in the sandbox.
class SiteRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!siteRunsAvailable(&why)) GTEST_SKIP() << why;
    if (siteOverTls && findOnPath("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(site.start(&why, siteOverTls)) << why;
    if (siteOverTls) site.trustIn(&sandbox);
    sandbox.writeEnigmaConfig(enigmaConfigText());
  }

  // A feed of clock-alone pages whose days follow `plan` ("ok,404,ok"; see
  // the site's /plan/ pages), with `more` elements.
  std::string planFeed(const std::string& name, const std::string& skey, const std::string& plan,
                       const std::string& channel, const std::string& more = "") const {
    return feedXml(name, skey, site.url("/plan/" + plan + "/(nr)/" + channel + "/(yyyy)(mm)(dd)"),
                   more);
  }

  bool siteOverTls = false;
  SandboxCase sandbox;
  GuideSite site;
};

#endif  // ORVANE_TESTS_E2E_SUPPORT_H_
