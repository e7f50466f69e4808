/*
 * Supports end-to-end tests: it runs programs as child processes with their output captured to
 * files and a time bound, runs orvane inside a private-mount sandbox made by sandbox.sh, drives a
 * Python guide site, and checks stored database rows against the events that site says it served.
 * A run flows through sandboxCommand (options, root, then the command), orvaneCommand (memory
 * meter first), spawn, waitBounded (reaps or kills the process group) and capturedResult, which
 * reads the out, err and peak files back. Environment probes cache their answers in statics for
 * the process lifetime. GuideSite must be started before its URLs carry a port, and its logs are
 * files in its own temporary directory.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>

#include "epgdb/event_codec.h"

namespace {

const char kSandboxScript[] = ORVANE_SOURCE_DIR "/tests/e2e/sandbox.sh";
const char kSiteScript[] = ORVANE_SOURCE_DIR "/tests/e2e/guide_site.py";

// Splits the delay into whole seconds and nanoseconds: 1500 ms gives {1, 500000000}.
void pause(long milliseconds) {
  struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  nanosleep(&delay, nullptr);
}

// Forks and execs argv with stdout and stderr into the given files; `env`
// entries ("NAME=value") are added to the child's environment. Returns the
// child's pid (leader of its own process group), or -1.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& outPath, const std::string& errPath,
          const std::string& peakPath = "") {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Flushing before fork keeps stdio buffers from being written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Leading a new process group lets waitBounded and GuideSite::stop signal the child and all of
  // its descendants with kill(-pid).
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Exit status 126 marks a capture file that could not be opened; 127 below marks a failed exec.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // The child sees the peak file as descriptor 3; when open already returned 3 there is nothing to
  // move.
  if (!peakPath.empty()) {
    int peak = open(peakPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (peak < 0) _exit(126);
    if (peak != 3) {
      dup2(peak, 3);
      close(peak);
    }
  }
  // The pointers handed to putenv stay valid because the child's copy of env lives until exec
  // replaces the process.
  for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for the child, killing its process group after `milliseconds`.
// Returns how it ended: kTimedOut when it was killed there.
ChildResult waitBounded(int pid, long milliseconds) {
  int status = 0;
  // waited counts 5 ms steps, not clock time, so the real wait can run longer; with milliseconds 0
  // the child gets one poll and is then killed.
  for (long waited = 0;; waited += 5) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return childResultOfWaitStatus(status);
    // A failed waitpid, for example on a pid that is not this process's child, is reported as
    // notStarted.
    if (done < 0) return ChildResult::notStarted();
    if (waited >= milliseconds) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      // A killed run has ended only when none of its processes is left: one
      // that waits for the disk (orvane in an fsync of its commit) dies only
      // when the disk is done, and holds its database locks until then.
      for (int tries = 0; tries < 2000 && kill(-pid, 0) == 0; ++tries) pause(5);
      return ChildResult::timedOut();
    }
    pause(5);
  }
}

// Starts argv with its streams going to files in `capture`. Returns its pid.
int startCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const TempDir& capture) {
  return spawn(argv, env, capture.file("out"), capture.file("err"), capture.file("peak"));
}

// What a run started by startCaptured did, once it ended as `ended` says.
RunResult capturedResult(const TempDir& capture, const ChildResult& ended) {
  RunResult result;
  result.ended = ended;
  // status is set only for a normal exit; a signal or timeout leaves the RunResult default.
  if (ended.ending == ChildResult::kExited) result.status = ended.number;
  result.out = readFile(capture.file("out"));
  result.err = readFile(capture.file("err"));
  std::string peak = readFile(capture.file("peak"));
  // The peak file holds a number as text; when it is empty peakKilobytes keeps its default.
  if (!peak.empty()) result.peakKilobytes = atol(peak.c_str());
  return result;
}

// Each run gets a fresh capture directory; a failed fork returns an empty RunResult, while a
// failed exec shows up as exit status 127.
RunResult runWithEnv(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     long milliseconds) {
  TempDir capture;
  int pid = startCaptured(argv, env, capture);
  if (pid < 0) return RunResult();
  return capturedResult(capture, waitBounded(pid, milliseconds));
}

// A final newline adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives {"a", "",
// "b"}.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Takes two hex digits per byte, so "4142" gives "AB"; a lone trailing digit is ignored.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return bytes;
}

std::vector<std::string> siteArgs(const char* mode, const std::string& layout,
                                  const std::string& channel,
                                  const std::vector<std::string>& dates) {
  // The script reads its arguments as mode, layout, channel, then any number of dates.
  std::vector<std::string> argv = {"python3", kSiteScript, mode, layout, channel};
  argv.insert(argv.end(), dates.begin(), dates.end());
  return argv;
}

// Packs two decimal digits into one byte, one per nibble: 59 becomes 0x59. Only 0 to 99 fit.
unsigned char bcd(int value) { return static_cast<unsigned char>((value / 10) * 16 + value % 10); }

// Builds five bytes: a 16-bit day number, high byte first, then BCD hours, minutes and seconds
// within the day. For 90061 seconds the day count is 1 and the last three bytes are 01 01 01.
std::string dvbStartHex(long seconds) {
  unsigned mjd = 40587 + static_cast<unsigned>(seconds / 86400);
  long inDay = seconds % 86400;
  unsigned char bytes[5] = {static_cast<unsigned char>(mjd >> 8), static_cast<unsigned char>(mjd),
                            bcd(inDay / 3600), bcd(inDay / 60 % 60), bcd(inDay % 60)};
  return hexBytes(bytes, 5);
}

// Three BCD bytes for hours, minutes and seconds: 5400 seconds gives 01 30 00.
std::string durationHex(long seconds) {
  unsigned char bytes[3] = {bcd(seconds / 3600), bcd(seconds / 60 % 60), bcd(seconds % 60)};
  return hexBytes(bytes, 3);
}

}  // namespace

// The first call probes sandbox.sh -c with a 30-second bound and caches the outcome; every later
// call reuses it. why is always written, and is empty when the sandbox works.
bool sandboxAvailable(std::string* why) {
  static int known = -1;
  static std::string reason;
  if (known < 0) {
    RunResult check = runProgram({"bash", kSandboxScript, "-c"}, 30);
    known = check.status == 0;
    if (!known) {
      reason = "cannot make a private mount namespace here (needs root or user namespaces): " +
               check.err;
    }
  }
  *why = reason;
  return known == 1;
}

SandboxCase::SandboxCase() {
  // Lays out the sandbox root with the subdirectories that sandboxCommand and the write helpers
  // refer to.
  for (const char* sub : {"etc", "enigma", "db", "tmp", "bin"}) {
    mkdir(root_.file(sub).c_str(), 0755);
  }
}

void SandboxCase::writeEnigmaConfig(const std::string& text) const {
  writeFile(dir("enigma/config"), text);
}

void SandboxCase::writeFeedConfig(const std::string& xml) const {
  writeFile(dir("etc/orvane.xml"), xml);
}

void SandboxCase::writeStandIn(const std::string& name, const std::string& script) {
  std::string path = dir("bin") + "/" + name;
  writeFile(path, script);
  chmod(path.c_str(), 0755);
  hasStandIns_ = true;
}

namespace {

// The environment of every sandboxed command.
std::vector<std::string> sandboxEnv(const SandboxCase& sandbox) {
  return {"TZ=" + sandbox.processZone, "LC_ALL=C"};
}

// sandbox.sh with the case's options, running `command`.
std::vector<std::string> sandboxCommand(const SandboxCase& sandbox,
                                        const std::vector<std::string>& command) {
  // Options go before the sandbox root and "--"; everything after "--" is the command to run
  // inside.
  std::vector<std::string> argv = {"bash", kSandboxScript};
  if (sandbox.hasStandIns()) {
    argv.push_back("-p");
    argv.push_back(sandbox.dir("bin"));
  }
  if (!sandbox.tmpSize.empty()) {
    argv.push_back("-t");
    argv.push_back(sandbox.tmpSize);
  }
  if (!sandbox.databaseSize.empty()) {
    argv.push_back("-D");
    argv.push_back(sandbox.databaseSize);
  }
  if (sandbox.readOnlyDatabase) argv.push_back("-r");
  if (sandbox.hideZoneDatabase) argv.push_back("-z");
  if (!sandbox.trustedCertificates.empty()) {
    argv.push_back("-s");
    argv.push_back(sandbox.trustedCertificates);
  }
  if (!sandbox.hostsFile.empty()) {
    argv.push_back("-H");
    argv.push_back(sandbox.hostsFile);
  }
  // Each hidden program needs its own -x option.
  for (const std::string& program : sandbox.hiddenPrograms) {
    argv.push_back("-x");
    argv.push_back(program);
  }
  argv.push_back(sandbox.dir(""));
  argv.push_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

RunResult runInSandboxFor(const SandboxCase& sandbox, const std::vector<std::string>& command,
                          long milliseconds) {
  return runWithEnv(sandboxCommand(sandbox, command), sandboxEnv(sandbox), milliseconds);
}

// The words of ORVANE_RUN_PREFIX, split at blanks; none when it is unset.
std::vector<std::string> runPrefix() {
  std::vector<std::string> words;
  const char* prefix = getenv("ORVANE_RUN_PREFIX");
  std::string text = prefix ? prefix : "";
  size_t begin = 0;
  // Words are split at single spaces, and runs of spaces yield no empty words: "qemu-arm  -L /x"
  // gives {"qemu-arm", "-L", "/x"}.
  while (begin < text.size()) {
    size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) words.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return words;
}

std::vector<std::string> orvaneCommand(const std::vector<std::string>& args) {
  // orvane lies beside the memory meter, which finds it there; another
  // binary is named by its path, behind its emulator when there is one.
  std::vector<std::string> command = {PEAK_MEMORY_BINARY};
  const char* binary = getenv("ORVANE_BINARY");
  if (binary != nullptr && binary[0] != '\0') {
    const std::vector<std::string> own = orvaneBinaryCommand();
    command.insert(command.end(), own.begin(), own.end());
  } else {
    command.push_back("orvane");
  }
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace

// Without ORVANE_BINARY the command is the built orvane alone. Otherwise each prefix word without
// a slash is looked up on PATH and used as that full path when found, or as given when not, and
// the chosen binary comes last.
std::vector<std::string> orvaneBinaryCommand() {
  std::vector<std::string> command;
  const char* binary = getenv("ORVANE_BINARY");
  if (binary == nullptr || binary[0] == '\0') return {ORVANE_BINARY};
  for (const std::string& word : runPrefix()) {
    std::string path = word.find('/') == std::string::npos ? findOnPath(word) : word;
    command.push_back(path.empty() ? word : path);
  }
  command.push_back(binary);
  return command;
}

// The meter starts the first word after it, so with a prefix and ORVANE_BINARY both set it
// measures the prefix program. AddressSanitizer builds, detected through GCC's macro or clang's
// __has_feature, also give no usable peak.
bool peakMemoryMeaningful() {
  if (!runPrefix().empty() && getenv("ORVANE_BINARY") != nullptr) return false;
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

RunResult runInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& command,
                       unsigned timeoutSeconds) {
  // The 1000L factor makes the millisecond product a long rather than an unsigned int.
  return runInSandboxFor(sandbox, command, timeoutSeconds * 1000L);
}

RunResult runOrvaneInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& args) {
  return runInSandbox(sandbox, orvaneCommand(args));
}

RunResult runOrvaneInSandboxKilledAfter(const SandboxCase& sandbox,
                                        const std::vector<std::string>& args, long milliseconds) {
  return runInSandboxFor(sandbox, orvaneCommand(args), milliseconds);
}

// Starts orvane in the sandbox without waiting for it; pid_ stays negative when the fork fails.
StartedRun::StartedRun(const SandboxCase& sandbox, const std::vector<std::string>& args) {
  pid_ = startCaptured(sandboxCommand(sandbox, orvaneCommand(args)), sandboxEnv(sandbox),
                       capture_);
}

StartedRun::~StartedRun() {
  // A zero bound kills the group at once when the run is still going, then reaps it, so no process
  // outlives the object.
  if (pid_ > 0) waitBounded(pid_, 0);
}

RunResult StartedRun::wait(unsigned timeoutSeconds) {
  if (pid_ <= 0) return RunResult();
  const ChildResult ended = waitBounded(pid_, timeoutSeconds * 1000L);
  // Clearing pid_ makes a second wait return an empty result and keeps the destructor from waiting
  // again.
  pid_ = -1;
  return capturedResult(capture_, ended);
}

bool canSetTheRunsClock(std::string* why) {
  if (findOnPath("faketime").empty()) {
    *why = "faketime is not installed";
    return false;
  }
  // faketime works by preloading a library, which only a dynamically linked program loads; a
  // non-zero ldd status is taken as static linking.
  if (runProgram({"ldd", ORVANE_BINARY}).status != 0) {
    *why = "orvane is linked statically: faketime cannot set its clock";
    return false;
  }
  return true;
}

RunResult runOrvaneAt(SandboxCase* sandbox, const std::string& clock,
                      const std::vector<std::string>& args) {
  // faketime names orvane as an argument, which the sandbox does not carry
  // over when the build lies under /tmp or /var (it lays its own over them):
  // a copy among the case's stand-ins is found on its PATH instead. ASan
  // wants to be the first library loaded; faketime's is preloaded before
  // it, which is harmless here.
  if (!fileExists(sandbox->dir("bin") + "/orvane")) {
    // The copy is written only once per case; later calls reuse it.
    sandbox->writeStandIn("orvane", readFile(ORVANE_BINARY));
  }
  // The clock string is faketime's first argument, and orvane is then looked up on the sandbox's
  // PATH.
  std::vector<std::string> command = {"env", "ASAN_OPTIONS=verify_asan_link_order=0", "faketime",
                                      clock, "orvane"};
  command.insert(command.end(), args.begin(), args.end());
  return runInSandbox(*sandbox, command);
}

RunResult runProgram(const std::vector<std::string>& argv, unsigned timeoutSeconds) {
  return runWithEnv(argv, {}, timeoutSeconds * 1000L);
}

std::string enigmaConfigText(const std::string& databaseDir, const std::string& timezone) {
  return "s:/elitedvb/network/hostname=dreambox\n"
         "s:/enigma/epgSQLiteDir=" + databaseDir + "\n"
         "i:/elitedvb/audio/volume=00000032\n"
         "s:/elitedvb/timezone=" + timezone + "\n";
}

GuideSite::~GuideSite() { stop(); }

// The host name used by namedUrl and httpsUrl in place of the loopback address.
const char kSiteName[] = "guide.test";

// Gives an empty string when the directory is missing or is not a directory, and start then omits
// --real-pages.
std::string realPagesDirectory() {
  const std::string directory = ORVANE_SOURCE_DIR "/../shared/real-pages";
  struct stat status;
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "";
  return directory;
}

bool GuideSite::start(std::string* why, bool tls) {
  if (findOnPath("python3").empty()) {
    *why = "python3 is not installed";
    return false;
  }
  std::string portFile = dir_.file("port");
  std::vector<std::string> argv = {"python3", kSiteScript, "serve", "--port-file", portFile,
                                   "--log", dir_.file("requests.log"),
                                   "--at-once", dir_.file("at-once.log")};
  if (!realPagesDirectory().empty()) {
    argv.push_back("--real-pages");
    argv.push_back(realPagesDirectory());
  }
  if (tls) {
    argv.push_back("--tls");
    argv.push_back(dir_.file("tls"));
  }
  // The site runs in its own process group, like every spawned child, so stop can end it together
  // with its children.
  pid_ = spawn(argv, {}, dir_.file("site.out"), dir_.file("site.err"));
  if (pid_ < 0) {
    *why = "cannot start the guide site";
    return false;
  }
  // The site writes its port once it accepts connections; give a slow
  // machine up to 30 seconds.
  for (int i = 0; i < 1500 && port_ == 0; ++i) {
    std::string text = readFile(portFile);
    // atoi stops at the first newline, so the port comes from the file's first line only.
    if (!text.empty()) port_ = atoi(text.c_str());
    int status;
    // A site that exits before writing its port ends the wait at once instead of after the full 30
    // seconds.
    if (port_ == 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (port_ == 0) pause(20);
  }
  if (port_ == 0) {
    *why = "the guide site did not come up: " + readFile(dir_.file("site.err"));
    stop();
    return false;
  }
  // The lines after the first name the TLS ports: "https 40123".
  for (const std::string& line : splitLines(readFile(portFile))) {
    size_t blank = line.find(' ');
    // The first line has no blank and is skipped here; "https 40123" stores 40123 under "https".
    if (blank != std::string::npos) tlsPorts_[line.substr(0, blank)] = atoi(line.c_str() + blank + 1);
  }
  return true;
}

std::string GuideSite::namedUrl(const std::string& path) const {
  return std::string("http://") + kSiteName + ":" + std::to_string(port_) + path;
}

std::string GuideSite::httpsUrl(const std::string& path, const std::string& tlsPort) const {
  auto found = tlsPorts_.find(tlsPort);
  // An unknown TLS port name gives port 0 in the URL.
  const int port = found == tlsPorts_.end() ? 0 : found->second;
  return std::string("https://") + kSiteName + ":" + std::to_string(port) + path;
}

void GuideSite::trustIn(SandboxCase* sandbox) const {
  // Both files lie in the site's tls directory and are passed to sandbox.sh as -s and -H by
  // sandboxCommand.
  sandbox->trustedCertificates = dir_.file("tls/certs");
  sandbox->hostsFile = dir_.file("tls/hosts");
}

void GuideSite::stop() {
  if (pid_ > 0) {
    // SIGTERM goes to the site alone; waitBounded kills the whole group with SIGKILL if it has not
    // ended within 10 seconds.
    kill(pid_, SIGTERM);
    // The extra SIGKILL covers only a failed waitpid, reported as notStarted.
    if (waitBounded(pid_, 10000) == ChildResult::notStarted()) kill(-pid_, SIGKILL);
    // Clearing pid_ makes a repeated stop, such as the destructor's after a failed start, do
    // nothing.
    pid_ = -1;
  }
}

std::string GuideSite::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> GuideSite::handshakes() const {
  return splitLines(readFile(dir_.file("tls/handshakes.log")));
}

std::vector<std::string> GuideSite::requests() const {
  return splitLines(readFile(dir_.file("requests.log")));
}

std::vector<int> GuideSite::requestsAtOnce() const {
  std::vector<int> counts;
  for (const std::string& line : splitLines(readFile(dir_.file("at-once.log")))) {
    // One count per line of the at-once log; a line that is not a number counts as 0.
    counts.push_back(atoi(line.c_str()));
  }
  return counts;
}

std::string expectedListing(const std::string& layout, const std::string& channel,
                            const std::vector<std::string>& dates) {
  return runProgram(siteArgs("listing", layout, channel, dates)).out;
}

std::vector<ExpectedEvent> expectedEvents(const std::string& layout, const std::string& channel,
                                          const std::vector<std::string>& dates) {
  std::vector<ExpectedEvent> events;
  // Each line of the script's events mode holds five tab-separated fields: start, stop, then name,
  // short text and long text in hex.
  for (const std::string& line : splitLines(runProgram(siteArgs("events", layout, channel, dates)).out)) {
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
      size_t tab = line.find('\t', begin);
      fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
      if (tab == std::string::npos) break;
      begin = tab + 1;
    }
    // Lines without exactly five fields, such as a blank one, are skipped.
    if (fields.size() != 5) continue;
    events.push_back({fields[0], fields[1], fromHex(fields[2]), fromHex(fields[3]), fromHex(fields[4])});
  }
  return events;
}

bool wgetIsBusyBox() {
  static int known = -1;
  // The answer is cached; both streams are searched because the help text may appear on either.
  if (known < 0) {
    RunResult help = runProgram({"wget", "--help"}, 30);
    known = (help.out + help.err).find("BusyBox") != std::string::npos;
  }
  return known == 1;
}

std::string serverErrorReason(const std::string& status) {
  // The expected failure text depends on which wget the runs use.
  if (wgetIsBusyBox()) return "wget: server returned error: HTTP/1.0 " + status;
  return "wget exit status 8: the server answered with an error, such as 404 Not Found";
}

std::string findOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t begin = 0;
  // Using <= lets the entry after the last colon be tried; empty entries are skipped by the end >
  // begin test.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

std::string feedXml(const std::string& name, const std::string& skey, const std::string& url,
                    const std::string& more) {
  // more is inserted just before the closing tag, so it can add any extra feed elements.
  return "  <feed>\n    <name>" + name + "</name>\n    <skey>" + skey + "</skey>\n    <url>" + url +
         "</url>\n" + more + "  </feed>\n";
}

std::string configXml(const std::string& days, const std::string& feeds) {
  // The global section fixes group 1 and a +01:00 timezone; only days and the feeds vary.
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<orvane>\n  <global>\n"
         "    <group>1</group>\n    <days>" + days + "</days>\n    <timezone>+01:00</timezone>\n"
         "  </global>\n" + feeds + "</orvane>\n";
}

std::vector<std::string> fetchDates(const std::string& out, const std::string& feed) {
  std::vector<std::string> dates;
  std::string marker = "Fetch " + feed + " Date:";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    // Only markers at the start of a line count, and the 8 characters right after the marker are
    // taken as the date.
    if (at == 0 || out[at - 1] == '\n') dates.push_back(out.substr(at + marker.size(), 8));
  }
  return dates;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Reads a YYYYMMDDhhmm timestamp as UTC through timegm; any characters after the minutes are
// ignored.
long utcSeconds(const std::string& timestamp) {
  struct tm fields = {};
  fields.tm_year = atoi(timestamp.substr(0, 4).c_str()) - 1900;
  fields.tm_mon = atoi(timestamp.substr(4, 2).c_str()) - 1;
  fields.tm_mday = atoi(timestamp.substr(6, 2).c_str());
  fields.tm_hour = atoi(timestamp.substr(8, 2).c_str());
  fields.tm_min = atoi(timestamp.substr(10, 2).c_str());
  return static_cast<long>(timegm(&fields));
}

void expectStored(const std::vector<StoredRow>& allRows, const std::string& service,
                  const std::vector<ExpectedEvent>& expected, long feedMinutes,
                  long receiverMinutes) {
  expectStoredInZone(allRows, service, expected,
                     [feedMinutes](const std::string&) { return feedMinutes; }, receiverMinutes);
}

void expectStoredInZone(const std::vector<StoredRow>& allRows, const std::string& service,
                        const std::vector<ExpectedEvent>& expected,
                        const std::function<long(const std::string&)>& feedMinutesAt,
                        long receiverMinutes) {
  std::vector<StoredRow> rows;
  for (const StoredRow& row : allRows) {
    // Rows of the service must appear in the same order as the expected events.
    if (row.serviceKey == service) rows.push_back(row);
  }
  // An ASSERT failure returns from this function at once, so the per-row checks never index past
  // either list.
  ASSERT_FALSE(expected.empty()) << service;
  ASSERT_EQ(expected.size(), rows.size()) << service;
  std::map<long, int> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExpectedEvent& want = expected[i];
    const StoredRow& row = rows[i];
    std::string label = service + " " + want.start;
    // Feed times are local to the feed: with feedMinutesAt giving 60, a 12:00 start becomes 11:00
    // UTC. The receiver offset is then added for the stored columns.
    long startUtc = utcSeconds(want.start) - feedMinutesAt(want.start) * 60;
    long stopUtc = utcSeconds(want.stop) - feedMinutesAt(want.stop) * 60;
    EXPECT_EQ(startUtc + receiverMinutes * 60, row.startTime) << label;
    EXPECT_EQ(stopUtc + receiverMinutes * 60, row.stopTime) << label;
    EXPECT_EQ(0, row.source) << label;
    // Counting each event id in a map makes a repeated id fail on its second row.
    EXPECT_EQ(1, ++ids[row.eventId]) << label << " event id " << row.eventId;

    DecodedEvent event;
    std::string problem;
    ASSERT_TRUE(decodeEventRecord(reinterpret_cast<const unsigned char*>(row.eitData.data()),
                                  row.eitData.size(), &event, &problem))
        << label << ": " << problem;
    EXPECT_EQ(static_cast<unsigned>(row.eventId), event.eventId) << label;
    EXPECT_EQ(dvbStartHex(startUtc), hexBytes(event.startTime, 5)) << label;
    EXPECT_EQ(durationHex(stopUtc - startUtc), hexBytes(event.duration, 3)) << label;
    EXPECT_EQ("swe", event.language) << label;
    EXPECT_EQ(hexBytes(want.name), hexBytes(event.name)) << label;
    EXPECT_EQ(hexBytes(want.shortText), hexBytes(event.shortText)) << label;
    EXPECT_EQ(hexBytes(want.longText), hexBytes(event.longText)) << label;
    // Every text opens with the character-table selector 0x05.
    EXPECT_NE(std::string::npos, row.eitData.find(std::string("\x05", 1) + want.name)) << label;
    // The record must end with four 0xFF bytes, and its length must equal the descriptor length
    // plus 16 bytes of fixed fields.
    EXPECT_EQ("FF FF FF FF", hexBytes(row.eitData.substr(row.eitData.size() - 4))) << label;
    EXPECT_EQ(event.descriptorsLength + 16, row.eitData.size()) << label;
  }
}

bool siteRunsAvailable(std::string* why) {
  // why is filled by the first check that fails.
  if (!sandboxAvailable(why)) return false;
  for (const char* program : {"python3", "wget"}) {
    if (findOnPath(program).empty()) {
      *why = std::string(program) + " is not installed";
      return false;
    }
  }
  return true;
}

std::string summaryHeader(size_t nameWidth) {
  // Pads the "feed" label to nameWidth characters; a width of 4 or less adds no padding.
  std::string header = "Summary\nfeed" + std::string(nameWidth > 4 ? nameWidth - 4 : 0, ' ');
  return header + "   days    read  stored  already  replaced  not stored\n";
}

std::string summaryLine(const std::string& name, size_t nameWidth, const std::string& days,
                        long read, long stored, long alreadyStored, long replaced, long notStored) {
  char numbers[128];
  // The field widths 7, 8, 8, 9, 10 and 12 match the lengths of the header's column labels, so
  // each number lines up under its label.
  snprintf(numbers, sizeof(numbers), "%7s%8ld%8ld%9ld%10ld%12ld\n", days.c_str(), read, stored,
           alreadyStored, replaced, notStored);
  return name + std::string(nameWidth > name.size() ? nameWidth - name.size() : 0, ' ') + numbers;
}

std::string summaryOf(const std::string& out) {
  // Uses the last summary in the output, so an earlier one in the same text is skipped; without
  // any, the result is empty.
  size_t at = out.rfind("Summary\n");
  return at == std::string::npos ? std::string() : out.substr(at);
}
