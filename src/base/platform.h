// What a run touches outside itself, in two parts. Its fixed files are plain
// paths (RunPaths) whose defaults are the receiver's own. Everything else of
// the outside world, the output streams, the clock, sleeping, the random
// generator and child processes, is a swappable function of Platform. The
// binary uses the defaults unchanged; tests point the paths into a temporary
// directory and replace single functions to observe or fake the world.
#ifndef ORVANE_BASE_PLATFORM_H_
#define ORVANE_BASE_PLATFORM_H_

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/child_result.h"

// The fixed files of a run.
struct RunPaths {
  std::string enigmaConfigPath = "/var/tuxbox/config/enigma/config";  // Enigma's settings
  std::string feedConfigPath = "/var/etc/orvane.xml";                 // our feed configuration
  std::string pageFilePath = "/tmp/1.epg";     // one downloaded guide page, lives for one day
  std::string listingFilePath = "/tmp/2.epg";  // programmes of one feed, lives for one feed
  std::string lockFilePath = "/tmp/orvane.lock";  // one run at a time (run_lock.h); beside the
                                                  // files it guards, so that any two runs that
                                                  // share them share it
};

// The outside world of a run, and where its files are.
struct Platform {
  RunPaths paths;

  FILE* out = stdout;  // progress, debug and error lines
  FILE* err = stderr;  // "SQL error: " lines only

  // Seconds since the epoch.
  std::function<time_t()> currentTime = [] { return time(nullptr); };
  // A plain blocking pause.
  std::function<void(unsigned seconds)> sleepSeconds = defaultSleep;
  // The event id generator: seeded once per run, drawn from per candidate id.
  std::function<void(unsigned seed)> seedRandom = defaultSeed;
  std::function<int()> drawRandom = defaultDraw;
  // Runs a program (argv[0] looked up on PATH) with the argument vector as
  // given, no shell involved, standard input from /dev/null, and waits for it.
  // A child still running after timeoutSeconds (0: no limit) is killed with
  // SIGKILL. With errorOutput null the child writes on the run's standard
  // error; otherwise *errorOutput receives the first kChildErrorBytes bytes
  // it wrote there (the rest is read and dropped, so that the child never
  // waits on a full pipe). Returns how it ended: its exit status, the signal
  // that ended it, kTimedOut when it was killed at the limit, kNotStarted
  // when it could not be started (not found, not executable: the C library's
  // posix_spawnp reports a failed exec to the caller). A SIGCHLD that the
  // process was started with ignored is set back to its default first, so
  // that the kernel leaves each child's ending to be read.
  std::function<ChildResult(const std::vector<std::string>& argv, unsigned timeoutSeconds,
                            std::string* errorOutput)>
      runProgram = defaultRunProgram;

  // Children that run beside the run, for downloads made ahead of their
  // use. startProgram starts a program as runProgram does (argv[0] on PATH,
  // no shell, standard input from /dev/null, SIGCHLD set back to its
  // default) and returns at once: the child's process id, or -1 when it
  // could not be started. Without it (null), every download is made with
  // runProgram when the run reaches it. Its standard error is kept, its first
  // kChildErrorBytes bytes, and handed back with its ending.
  std::function<pid_t(const std::vector<std::string>& argv)> startProgram = defaultStartProgram;
  // Waits up to `milliseconds` (0: only looks) for one of the children that
  // startProgram started to end, reading their standard errors meanwhile.
  // Returns the process id of one that ended, with how it ended in *result
  // and what it wrote on standard error in *errorOutput; it is then
  // forgotten. Returns 0 when none ended within the time, also when none is
  // running (the call then is a pause) or a signal cut the wait short.
  std::function<pid_t(int milliseconds, ChildResult* result, std::string* errorOutput)>
      waitForProgram = defaultWaitForProgram;
  // Ends a child that startProgram started with SIGKILL; waitForProgram
  // still hands its ending back (the signal).
  std::function<void(pid_t child)> killProgram = defaultKillProgram;
  // Milliseconds of a clock that only goes forward: for time limits and
  // pauses, never for dates.
  std::function<long long()> steadyMilliseconds = defaultSteadyMilliseconds;
  // Bytes that the run may still write on the file system holding
  // `directory`, -1 when that cannot be told: downloads are made ahead only
  // while pages fetched early cannot take the room of the run's own files.
  // Null: not asked; the room is taken to be ample.
  std::function<long long(const std::string& directory)> freeBytes = defaultFreeBytes;
  // From the moment the run has children and files to clean up: catches the
  // owner's or cron's stop signals (stop_signals.h), so that the run can end
  // them cleanly; stopSignal() then says which arrived, 0 while none has.
  // runProgram ends its child at once when one arrives.
  std::function<void()> catchStopSignals = defaultCatchStopSignals;
  std::function<int()> stopSignal = defaultStopSignal;

  // What a child may hand back of its standard error: a few of wget's
  // message lines fit many times over.
  static constexpr size_t kChildErrorBytes = 4096;

  static void defaultSleep(unsigned seconds);
  static void defaultSeed(unsigned seed);
  static int defaultDraw();
  static ChildResult defaultRunProgram(const std::vector<std::string>& argv,
                                       unsigned timeoutSeconds, std::string* errorOutput);
  static pid_t defaultStartProgram(const std::vector<std::string>& argv);
  static pid_t defaultWaitForProgram(int milliseconds, ChildResult* result,
                                     std::string* errorOutput);
  static void defaultKillProgram(pid_t child);
  static long long defaultSteadyMilliseconds();
  static long long defaultFreeBytes(const std::string& directory);
  static void defaultCatchStopSignals();
  static int defaultStopSignal();
};

#endif  // ORVANE_BASE_PLATFORM_H_
