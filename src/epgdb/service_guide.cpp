/*
 * Keeps in memory, per service, sorted lists of the start times, stop times and event ids stored
 * in epgcache, so that lookups and the lowest free id need no query. ServiceGuides holds the
 * guides most recently used first, with a map from key to list node, and evicts from the back as
 * they grow. What is kept stays true only if each change on the connection is followed by
 * noteInserted, noteDeleted or noteServiceChanged. Total changes are checked against changesSeen_,
 * and the commit and rollback hooks mark everything stale.
 */
#include "epgdb/service_guide.h"

#include <algorithm>
#include <cmath>

const char kServiceGuideStatement[] =
    "SELECT startTime, stopTime, eventId FROM epgcache WHERE serviceKey=?1";

namespace {

// A column's value as an integer from `low` to `high`, as a check's bound
// integer would compare equal to it. Returns false for any other value.
bool readWhole(sqlite3_stmt* row, int column, int64_t low, int64_t high, int64_t* value) {
  // Accepts an integer value, or a float that is a whole number; text, blobs and NULL fail. For
  // example, 1700000000.0 reads as 1700000000, while 12.5 fails.
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
      *value = sqlite3_column_int64(row, column);
      break;
    case SQLITE_FLOAT: {
      const double real = sqlite3_column_double(row, column);
      // The range test comes before the cast, since converting an out-of-range double to int64_t
      // is undefined. The negated form also turns NaN away.
      if (!(real >= static_cast<double>(low) && real <= static_cast<double>(high)) ||
          real != std::floor(real)) {
        return false;
      }
      *value = static_cast<int64_t>(real);
      break;
    }
    default:
      return false;
  }
  return *value >= low && *value <= high;
}

template <typename T>
void insertSorted(std::vector<T>* values, T value) {
  values->insert(std::upper_bound(values->begin(), values->end(), value), value);
}

template <typename T>
void eraseOne(std::vector<T>* values, T value) {
  auto found = std::lower_bound(values->begin(), values->end(), value);
  // Removes a single copy: when two rows share a start, deleting one of them leaves the start
  // listed once.
  if (found != values->end() && *found == value) values->erase(found);
}

template <typename T>
bool contains(const std::vector<T>& values, long value) {
  // Compares as int64_t, so a long beyond the element type is not cut down: hasEventId(65541) does
  // not match id 5.
  return std::binary_search(values.begin(), values.end(), static_cast<int64_t>(value),
                            [](int64_t a, int64_t b) { return a < b; });
}

// A value outside its column type, such as event id 70000, gets its flag cleared and is not kept,
// just as readGuideRow skips it.
GuideRow guideRowOf(long start, long stop, long eventId) {
  GuideRow row;
  row.hasStart = start >= INT32_MIN && start <= INT32_MAX;
  row.start = static_cast<int32_t>(start);
  row.hasStop = stop >= INT32_MIN && stop <= INT32_MAX;
  row.stop = static_cast<int32_t>(stop);
  row.hasEventId = eventId >= 0 && eventId <= 0xFFFF;
  row.eventId = static_cast<uint16_t>(eventId);
  return row;
}

}  // namespace

GuideRow readGuideRow(sqlite3_stmt* row, int startColumn, int stopColumn, int eventIdColumn) {
  GuideRow values;
  int64_t value = 0;
  if ((values.hasStart = readWhole(row, startColumn, INT32_MIN, INT32_MAX, &value))) {
    values.start = static_cast<int32_t>(value);
  }
  if ((values.hasStop = readWhole(row, stopColumn, INT32_MIN, INT32_MAX, &value))) {
    values.stop = static_cast<int32_t>(value);
  }
  if ((values.hasEventId = readWhole(row, eventIdColumn, 0, 0xFFFF, &value))) {
    values.eventId = static_cast<uint16_t>(value);
  }
  return values;
}

bool ServiceGuide::hasStart(long seconds) const { return contains(starts_, seconds); }

bool ServiceGuide::hasStop(long seconds) const { return contains(stops_, seconds); }

bool ServiceGuide::hasEventId(long eventId) const { return contains(eventIds_, eventId); }

// Walks the sorted ids; a duplicate is neither a gap nor a step. For ids 0, 0, 1, 3, expected
// becomes 1, stays 1, becomes 2, and then 3 breaks, giving 2. Returns -1 when all 65536 ids are
// taken.
long ServiceGuide::lowestFreeEventId() const {
  long expected = 0;  // every id below it is in use
  for (uint16_t id : eventIds_) {
    if (id > expected) break;  // a gap: `expected` is free
    if (id == expected) ++expected;
  }
  return expected <= 0xFFFF ? expected : -1;
}

void ServiceGuide::add(const GuideRow& row) {
  if (row.hasStart) insertSorted(&starts_, row.start);
  if (row.hasStop) insertSorted(&stops_, row.stop);
  if (row.hasEventId) insertSorted(&eventIds_, row.eventId);
}

void ServiceGuide::remove(const GuideRow& row) {
  if (row.hasStart) eraseOne(&starts_, row.start);
  if (row.hasStop) eraseOne(&stops_, row.stop);
  if (row.hasEventId) eraseOne(&eventIds_, row.eventId);
}

void ServiceGuides::attach(sqlite3* connection) {
  // Takes the hooks off any earlier connection first. forgetAll runs after connection_ is set, so
  // changesSeen_ starts from the new connection's total.
  detach();
  connection_ = connection;
  reads_ = 0;
  sqlite3_commit_hook(connection_, onCommit, this);
  sqlite3_rollback_hook(connection_, onRollback, this);
  forgetAll();
}

void ServiceGuides::detach() {
  if (connection_ == nullptr) return;
  sqlite3_commit_hook(connection_, nullptr, nullptr);
  sqlite3_rollback_hook(connection_, nullptr, nullptr);
  sqlite3_finalize(readStatement_);
  readStatement_ = nullptr;
  forgetAll();
  connection_ = nullptr;
}

// The hooks run inside SQLite's commit and rollback, where the connection
// may not be used: they only mark what is kept as stale.
int ServiceGuides::onCommit(void* guides) {
  static_cast<ServiceGuides*>(guides)->transactionEnded_ = true;
  return 0;  // the commit goes ahead
}

void ServiceGuides::onRollback(void* guides) {
  static_cast<ServiceGuides*>(guides)->transactionEnded_ = true;
}

void ServiceGuides::forgetAll() {
  guides_.clear();
  byKey_.clear();
  valuesNow_ = 0;
  transactionEnded_ = false;
  keptOutsideTransaction_ = false;
  changesSeen_ = connection_ != nullptr ? sqlite3_total_changes(connection_) : 0;
}

void ServiceGuides::forgetIfStale() {
  // A change not followed by a note moves the total past changesSeen_, and any end of a
  // transaction may have changed rows, so either one drops everything.
  if (transactionEnded_ || sqlite3_total_changes(connection_) != changesSeen_) forgetAll();
}

void ServiceGuides::startProgramme() {
  if (connection_ == nullptr) return;
  forgetIfStale();
  // In autocommit mode each statement is its own transaction, so nothing kept is carried to the
  // next programme. Guides read outside a transaction are dropped too.
  if (keptOutsideTransaction_ || sqlite3_get_autocommit(connection_) != 0) forgetAll();
}

ServiceGuide* ServiceGuides::kept(const std::string& serviceKey) {
  if (guides_.empty()) return nullptr;
  if (guides_.front().serviceKey_ == serviceKey) return &guides_.front();
  auto found = byKey_.find(serviceKey);
  if (found == byKey_.end()) return nullptr;
  guides_.splice(guides_.begin(), guides_, found->second);
  return &guides_.front();
}

bool ServiceGuides::read(const std::string& serviceKey, ServiceGuide* guide, int* result) {
  if (readStatement_ == nullptr) {
    const int prepared = sqlite3_prepare_v3(connection_, kServiceGuideStatement, -1,
                                            SQLITE_PREPARE_PERSISTENT, &readStatement_, nullptr);
    if (prepared != SQLITE_OK) {
      sqlite3_finalize(readStatement_);
      readStatement_ = nullptr;
      *result = prepared;
      return false;
    }
  }
  sqlite3_bind_text(readStatement_, 1, serviceKey.data(), static_cast<int>(serviceKey.size()),
                    SQLITE_STATIC);
  int step;
  while ((step = sqlite3_step(readStatement_)) == SQLITE_ROW) {
    const GuideRow row = readGuideRow(readStatement_, 0, 1, 2);
    if (row.hasStart) guide->starts_.push_back(row.start);
    if (row.hasStop) guide->stops_.push_back(row.stop);
    if (row.hasEventId) guide->eventIds_.push_back(row.eventId);
  }
  sqlite3_reset(readStatement_);
  // Clearing the bindings leaves no pointer to serviceKey in the statement after return.
  sqlite3_clear_bindings(readStatement_);
  if (step != SQLITE_DONE) {
    *result = step;
    return false;
  }
  std::sort(guide->starts_.begin(), guide->starts_.end());
  std::sort(guide->stops_.begin(), guide->stops_.end());
  std::sort(guide->eventIds_.begin(), guide->eventIds_.end());
  guide->serviceKey_ = serviceKey;
  return true;
}

const ServiceGuide* ServiceGuides::guideOf(const std::string& serviceKey, int* result) {
  int unused = SQLITE_OK;
  if (result == nullptr) result = &unused;
  if (connection_ == nullptr) {
    *result = SQLITE_MISUSE;
    return nullptr;
  }
  forgetIfStale();
  if (const ServiceGuide* guide = kept(serviceKey)) return guide;
  ServiceGuide guide;
  if (!read(serviceKey, &guide, result)) return nullptr;
  ++reads_;
  if (sqlite3_get_autocommit(connection_) != 0) keptOutsideTransaction_ = true;
  guides_.push_front(std::move(guide));
  byKey_.emplace(guides_.front().serviceKey_, guides_.begin());
  valuesNow_ += guides_.front().keptValues();
  dropOldest();
  return &guides_.front();
}

void ServiceGuides::dropOldest() {
  // Evicts the least recently used guides while those behind the front hold more than keptValues_;
  // the front is never dropped, even when it alone passes the limit. With keptValues_ 1000, a
  // front of 100 and older guides of 600 and 500 (oldest), 1200 - 100 = 1100 drops the 500, and
  // then 600 stops the loop.
  while (guides_.size() > 1 && valuesNow_ - guides_.front().keptValues() > keptValues_) {
    valuesNow_ -= guides_.back().keptValues();
    byKey_.erase(guides_.back().serviceKey_);
    guides_.pop_back();
  }
}

bool ServiceGuides::keepAfterOwnStatement() {
  if (connection_ == nullptr) return false;
  // The connection's changes since the last accounted for must be exactly
  // those of the statement that just completed.
  if (transactionEnded_ ||
      sqlite3_total_changes(connection_) != changesSeen_ + sqlite3_changes(connection_)) {
    forgetAll();
    return false;
  }
  changesSeen_ = sqlite3_total_changes(connection_);
  return true;
}

void ServiceGuides::noteInserted(const std::string& serviceKey, long start, long stop,
                                 long eventId) {
  if (!keepAfterOwnStatement()) return;
  // Only a kept guide is updated; an unkept service is read afresh when next asked for.
  if (ServiceGuide* guide = kept(serviceKey)) {
    const size_t before = guide->keptValues();
    guide->add(guideRowOf(start, stop, eventId));
    valuesNow_ += guide->keptValues() - before;
    dropOldest();
  }
}

void ServiceGuides::noteDeleted(const std::string& serviceKey, const GuideRow& row) {
  if (!keepAfterOwnStatement()) return;
  if (ServiceGuide* guide = kept(serviceKey)) {
    const size_t before = guide->keptValues();
    guide->remove(row);
    valuesNow_ -= before - guide->keptValues();
  }
}

void ServiceGuides::noteServiceChanged(const std::string& serviceKey) {
  if (!keepAfterOwnStatement()) return;
  auto found = byKey_.find(serviceKey);
  if (found == byKey_.end()) return;
  // The node is copied out because found is invalid once erased. The whole guide goes, since which
  // rows the delete took is unknown, and the next guideOf reads it again.
  const auto node = found->second;
  valuesNow_ -= node->keptValues();
  byKey_.erase(found);
  guides_.erase(node);
}
