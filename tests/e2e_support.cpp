#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kSandboxScript[] = ORVANE_SOURCE_DIR "/tests/e2e/sandbox.sh";
const char kSiteScript[] = ORVANE_SOURCE_DIR "/tests/e2e/guide_site.py";

void pause(long milliseconds) {
  struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  nanosleep(&delay, nullptr);
}

// Forks and execs argv with stdout and stderr into the given files; `env`
// entries ("NAME=value") are added to the child's environment. Returns the
// child's pid (leader of its own process group), or -1.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& outPath, const std::string& errPath) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
  execvp(args[0], args.data());
  _exit(127);
}

int waitBounded(int pid, unsigned timeoutSeconds) {
  int status = 0;
  for (long waited = 0;; waited += 20) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (waited >= static_cast<long>(timeoutSeconds) * 1000) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pause(20);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

RunResult runWithEnv(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     unsigned timeoutSeconds) {
  TempDir capture;
  RunResult result;
  int pid = spawn(argv, env, capture.file("out"), capture.file("err"));
  if (pid < 0) return result;
  result.status = waitBounded(pid, timeoutSeconds);
  result.out = readFile(capture.file("out"));
  result.err = readFile(capture.file("err"));
  return result;
}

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
  std::vector<std::string> argv = {"python3", kSiteScript, mode, layout, channel};
  argv.insert(argv.end(), dates.begin(), dates.end());
  return argv;
}

}  // namespace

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

RunResult runInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& command,
                       unsigned timeoutSeconds) {
  std::vector<std::string> argv = {"bash", kSandboxScript};
  if (sandbox.hasStandIns()) {
    argv.push_back("-p");
    argv.push_back(sandbox.dir("bin"));
  }
  if (!sandbox.tmpSize.empty()) {
    argv.push_back("-t");
    argv.push_back(sandbox.tmpSize);
  }
  argv.push_back(sandbox.dir(""));
  argv.push_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return runWithEnv(argv, {"TZ=UTC", "LC_ALL=C"}, timeoutSeconds);
}

RunResult runOrvaneInSandbox(const SandboxCase& sandbox, const std::vector<std::string>& args) {
  std::vector<std::string> command = {ORVANE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return runInSandbox(sandbox, command);
}

RunResult runProgram(const std::vector<std::string>& argv, unsigned timeoutSeconds) {
  return runWithEnv(argv, {}, timeoutSeconds);
}

std::string enigmaConfigText(const std::string& databaseDir, const std::string& timezone) {
  return "s:/elitedvb/network/hostname=dreambox\n"
         "s:/enigma/epgSQLiteDir=" + databaseDir + "\n"
         "i:/elitedvb/audio/volume=00000032\n"
         "s:/elitedvb/timezone=" + timezone + "\n";
}

GuideSite::~GuideSite() { stop(); }

bool GuideSite::start(std::string* why) {
  if (findOnPath("python3").empty()) {
    *why = "python3 is not installed";
    return false;
  }
  std::string portFile = dir_.file("port");
  pid_ = spawn({"python3", kSiteScript, "serve", "--port-file", portFile, "--log",
                dir_.file("requests.log")},
               {}, dir_.file("site.out"), dir_.file("site.err"));
  if (pid_ < 0) {
    *why = "cannot start the guide site";
    return false;
  }
  // The site writes its port once it accepts connections; give a slow
  // machine up to 30 seconds.
  for (int i = 0; i < 1500 && port_ == 0; ++i) {
    std::string text = readFile(portFile);
    if (!text.empty()) port_ = atoi(text.c_str());
    int status;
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
  return true;
}

void GuideSite::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (waitBounded(pid_, 10) < 0) kill(-pid_, SIGKILL);
    pid_ = -1;
  }
}

std::string GuideSite::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> GuideSite::requests() const {
  return splitLines(readFile(dir_.file("requests.log")));
}

std::string expectedListing(const std::string& layout, const std::string& channel,
                            const std::vector<std::string>& dates) {
  return runProgram(siteArgs("listing", layout, channel, dates)).out;
}

std::vector<ExpectedEvent> expectedEvents(const std::string& layout, const std::string& channel,
                                          const std::vector<std::string>& dates) {
  std::vector<ExpectedEvent> events;
  for (const std::string& line : splitLines(runProgram(siteArgs("events", layout, channel, dates)).out)) {
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
      size_t tab = line.find('\t', begin);
      fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
      if (tab == std::string::npos) break;
      begin = tab + 1;
    }
    if (fields.size() != 5) continue;
    events.push_back({fields[0], fields[1], fromHex(fields[2]), fromHex(fields[3]), fromHex(fields[4])});
  }
  return events;
}

std::string findOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}
