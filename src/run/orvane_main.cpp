// The orvane binary: one run with the receiver's real paths, streams, clock
// and wget.
#include "base/platform.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  Platform platform;
  return runOrvane(argc, argv, platform);
}
