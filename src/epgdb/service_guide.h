// What the writer knows of the services it stores into: the startTime,
// stopTime and eventId values of each service's rows, read once when a
// transaction first reaches the service and kept as the writer inserts and
// deletes rows, so that the duplicate checks and the event-id choice are
// decided without asking the database for every programme. Enigma's schema
// finds a service's rows by start and by event id, but by stop only across
// all services: a stop asked of the database walked every event of the box
// that ends at that time, hundreds of rows for a programme on the hour.
//
// While a transaction is open nobody else may write (it holds the write
// lock), so what is kept stays true until it ends; it is forgotten when it
// ends, committed or rolled back by whatever statement or failure, and when
// the connection changed rows that the writer did not account for. Outside
// a transaction another program may write between two programmes, so each
// programme reads its service anew.
#ifndef ORVANE_EPGDB_SERVICE_GUIDE_H_
#define ORVANE_EPGDB_SERVICE_GUIDE_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The one statement that reads a service's rows for its guide.
extern const char kServiceGuideStatement[];

// One row's values as the checks compare them. A check compares a column
// with an integer: only a stored integer (or a whole real) can equal it,
// and only within the range that the check's integer has, 32 bits for the
// times and 0 to 65535 for an event id. Other values (text, null, out of
// range) never match and are not kept.
struct GuideRow {
  bool hasStart = false;
  int32_t start = 0;
  bool hasStop = false;
  int32_t stop = 0;
  bool hasEventId = false;
  uint16_t eventId = 0;
};

// The values of a result row's columns `startColumn`, `stopColumn` and
// `eventIdColumn` as a guide keeps them.
GuideRow readGuideRow(sqlite3_stmt* row, int startColumn, int stopColumn, int eventIdColumn);

// One service's kept values, each list in ascending order.
class ServiceGuide {
 public:
  // Whether one of the service's rows has this startTime, stopTime or
  // eventId value.
  bool hasStart(long seconds) const;
  bool hasStop(long seconds) const;
  bool hasEventId(long eventId) const;
  // The lowest event id from 0 that none of the rows has; -1 when all
  // 65536 are in use.
  long lowestFreeEventId() const;

 private:
  friend class ServiceGuides;
  void add(const GuideRow& row);
  void remove(const GuideRow& row);
  size_t keptValues() const { return starts_.size() + stops_.size() + eventIds_.size(); }

  std::string serviceKey_;
  std::vector<int32_t> starts_;     // each at most once (the unTime index)
  std::vector<int32_t> stops_;      // a stop may repeat
  std::vector<uint16_t> eventIds_;  // each at most once (the unEvent index)
};

// The guides of the services of the transaction in progress, on one
// connection. The guides of services reached longest ago are dropped when
// more than a bound of values is kept, and read again if needed: a document
// whose channels come in runs keeps only the services of the current run.
class ServiceGuides {
 public:
  // Values kept at most beyond the guide of the service in hand, three a row
  // (ten bytes): about 55 KiB, a week of half-hourly programmes of some 16
  // services, so that a run's peak memory hardly grows.
  static constexpr size_t kKeptValues = 1 << 14;

  explicit ServiceGuides(size_t keptValues = kKeptValues) : keptValues_(keptValues) {}
  ~ServiceGuides() { detach(); }
  ServiceGuides(const ServiceGuides&) = delete;
  ServiceGuides& operator=(const ServiceGuides&) = delete;

  // Follows `connection`'s transactions (its commit and rollback hooks,
  // which nothing else of the system sets) from now on. Call detach()
  // before the connection closes.
  void attach(sqlite3* connection);
  // Forgets everything and lets the connection go.
  void detach();

  // Called as each programme's checks start: outside a transaction, what
  // an earlier programme read may no longer be true and is forgotten.
  void startProgramme();

  // The guide of `serviceKey`: kept, or read now with
  // kServiceGuideStatement. Returns null when the rows cannot be read (no
  // epgcache table, a failing disk), *result then holding SQLite's result
  // code; the next call tries again. The guide stays valid until the next
  // call of any member.
  const ServiceGuide* guideOf(const std::string& serviceKey, int* result = nullptr);

  // The writer's own changes, told right after their statement succeeded:
  // a row inserted, a row deleted (its values as read before), or rows of
  // a service deleted by a condition (the service is read again when next
  // needed).
  void noteInserted(const std::string& serviceKey, long start, long stop, long eventId);
  void noteDeleted(const std::string& serviceKey, const GuideRow& row);
  void noteServiceChanged(const std::string& serviceKey);

  // How many times a service's rows were read since attach() (for the
  // tests and the benchmarks).
  long reads() const { return reads_; }

 private:
  static int onCommit(void* guides);
  static void onRollback(void* guides);
  // Forgets what may no longer be true: everything after the transaction
  // ended or rows changed that nobody told of.
  void forgetIfStale();
  void forgetAll();
  // Accounts for the writer's statement that just completed. Returns false,
  // with everything forgotten, when the transaction ended or the connection
  // changed other rows since the last accounted for.
  bool keepAfterOwnStatement();
  ServiceGuide* kept(const std::string& serviceKey);
  bool read(const std::string& serviceKey, ServiceGuide* guide, int* result);
  void dropOldest();

  sqlite3* connection_ = nullptr;
  sqlite3_stmt* readStatement_ = nullptr;
  size_t keptValues_;
  size_t valuesNow_ = 0;
  std::list<ServiceGuide> guides_;  // the service reached last first
  std::unordered_map<std::string_view, std::list<ServiceGuide>::iterator> byKey_;
  bool transactionEnded_ = false;   // set by the hooks, acted on at the next call
  bool keptOutsideTransaction_ = false;  // a guide was read while no transaction was open
  int changesSeen_ = 0;             // sqlite3_total_changes when last accounted for
  long reads_ = 0;
};

#endif  // ORVANE_EPGDB_SERVICE_GUIDE_H_
