// The checks before a programme is stored as an event: whether its service
// already has an event starting or ending at its times, and an event id that
// the service does not use yet. Each check is decided from the service's
// guide (service_guide.h), its rows read once in a transaction: at debug
// level 4 the echo shows that read's statement when it runs, not a query
// per check. A check's shown text is the statement that would ask it of the
// database, with the key and the value written in: it follows "SQL ERROR"
// when the service's rows cannot be read.
#ifndef ORVANE_EPGDB_EVENT_CHECKS_H_
#define ORVANE_EPGDB_EVENT_CHECKS_H_

#include <string>

#include "base/platform.h"
#include "epgdb/epg_database.h"

// What the checks of one programme share: the connection, the service, and
// the debug level. Their notices, echoes and "SQL ERROR" reports are added
// to the connection's lines() as each check runs, in the order of the
// checks.
struct EventChecks {
  EpgDatabase* database;
  const std::string* serviceKey;
  int debugLevel;
  // Whether every check's shown text is made before it is decided: when a
  // key this long might not let it fit its area. Else it is made only for an
  // error report: a run checks three times a programme.
  bool showsEveryText;
};

// The checks of one programme of `serviceKey`, which must outlive them.
// Outside a transaction the service's rows are read anew for them.
EventChecks startEventChecks(EpgDatabase& database, const std::string& serviceKey,
                             int debugLevel);

// Returns true when the service has an event whose startTime column is
// startSeconds or whose stopTime column is stopSeconds, after
// "--the data allready exist in the database--" at debug level 2 and above.
// A check whose rows cannot be read counts as having found none. A shown
// text that does not fit its area is reported as failed and not decided, as
// a cut text could never be the query it stands for.
bool isAlreadyStored(EventChecks* checks, long startSeconds, long stopSeconds);

// An event id the service does not use: random draws first (high byte, then
// low byte, from platform.drawRandom), each checked against the service's
// ids ("--Not unique eventId--" at debug level 2 for one in use); then the
// lowest free one. Returns the id; -1 when the service uses all 65536; the
// last draw when the service's rows cannot be read.
long chooseEventId(EventChecks* checks, const Platform& platform);

#endif  // ORVANE_EPGDB_EVENT_CHECKS_H_
