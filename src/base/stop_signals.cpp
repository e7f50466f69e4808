#include "base/stop_signals.h"

#include <signal.h>

#include <cstdio>

namespace {

volatile sig_atomic_t arrived = 0;

void noteStop(int signal) {
  if (arrived == 0) arrived = signal;
}

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void catchStopSignals() {
  for (int signal : kStopSignals) {
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction caught = {};
    caught.sa_handler = noteStop;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = 0;
    sigaction(signal, &caught, nullptr);
  }
}

int stopSignal() { return arrived; }

void endByStopSignal(int signal) {
  if (signal == 0) return;
  // The run's last lines (its summary, why it stopped) are still in the
  // stdio buffers, which a signal's end does not write out.
  fflush(nullptr);
  struct sigaction unhandled = {};
  unhandled.sa_handler = SIG_DFL;
  sigemptyset(&unhandled.sa_mask);
  sigaction(signal, &unhandled, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}
