// The orvane binary: one run with the receiver's real paths, streams, clock
// and wget.
#include "epgdb/time_coding.h"
#include "base/platform.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  settleLocalTimeZone();
  Platform platform;
  return runOrvane(argc, argv, platform);
}
