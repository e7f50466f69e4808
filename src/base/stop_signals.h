// The owner's or cron's request that a run end early: SIGTERM (kill, cron's
// time limit, a shutdown), SIGINT (Ctrl-C) or SIGHUP (a closed terminal).
// Left to their default, these end the run wherever it is, and the wget
// children it started would download on into files no one removes. Caught
// here, each only notes that the run is to stop; the run stops where it can
// end cleanly (its children ended, its files removed, the feed being stored
// rolled back) and then ends as the signal would have ended it.
#ifndef ORVANE_BASE_STOP_SIGNALS_H_
#define ORVANE_BASE_STOP_SIGNALS_H_

// Catches SIGTERM, SIGINT and SIGHUP from now on, except one that the run
// was started with ignored (nohup): that stays ignored. A wait on children
// or a pause that such a signal interrupts returns early (no SA_RESTART).
void catchStopSignals();

// Returns the stop signal that arrived since catchStopSignals, 0 when none.
int stopSignal();

// Ends the process as `signal` would have ended it unhandled, so that its
// parent sees a run ended by that signal; what the output streams hold is
// written out first. Returns only when the signal is
// 0 or could not end the process.
void endByStopSignal(int signal);

#endif  // ORVANE_BASE_STOP_SIGNALS_H_
