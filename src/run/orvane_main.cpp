// The orvane binary: one run with the receiver's real paths, streams, clock
// and wget.
#include "base/platform.h"
#include "base/stop_signals.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  Platform platform;
  const int status = runOrvane(argc, argv, platform);
  // A run stopped by a signal has cleaned up; it ends as that signal ends a
  // program, so that cron or the shell sees why.
  endByStopSignal(platform.stopSignal());
  return status;
}
