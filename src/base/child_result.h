// How a child process ended, as the child runner hands it back: it exited
// with a status, a signal ended it, it was stopped at its time limit, or it
// never started. An exit status and a signal are kept apart, never folded
// into one number as a shell does with 128 + signal: a program may exit with
// any status up to 255 itself (wget with 255), and on MIPS the signals run up
// to 127, so no number above 128 could say which of the two it was.
#ifndef ORVANE_BASE_CHILD_RESULT_H_
#define ORVANE_BASE_CHILD_RESULT_H_

struct ChildResult {
  enum Ending {
    kExited,      // it ended by itself; `number` is its exit status, 0 to 255
    kSignalled,   // a signal ended it; `number` is the signal
    kTimedOut,    // still running at its time limit, and killed there
    kNotStarted,  // it could not be started (not found, not executable)
  };
  Ending ending = kNotStarted;
  int number = 0;  // the exit status or the signal; 0 for the other endings

  static ChildResult exited(int status) { return {kExited, status}; }
  static ChildResult signalled(int signal) { return {kSignalled, signal}; }
  static ChildResult timedOut() { return {kTimedOut, 0}; }
  static ChildResult notStarted() { return {kNotStarted, 0}; }

  // Whether it exited with status 0, the one ending that means success.
  bool succeeded() const { return ending == kExited && number == 0; }
  bool operator==(const ChildResult& other) const {
    return ending == other.ending && number == other.number;
  }
  bool operator!=(const ChildResult& other) const { return !(*this == other); }
};

// Returns what a final status from waitpid() says: kExited with the exit
// status, or kSignalled with the signal. Any other status (a stop, which
// waitpid reports only when asked to) is no ending and gives kNotStarted.
// A runner that waits for several children at once reads each one's status
// with this too; only the runner knows that it killed a child at its limit,
// and hands back kTimedOut then.
ChildResult childResultOfWaitStatus(int waitStatus);

#endif  // ORVANE_BASE_CHILD_RESULT_H_
