// The fixed text area in which the event writer formats its check
// statements. Internal to epgdb: the writer includes it, and the benchmarks
// and tests use formatText to make the very texts the writer runs, so it is
// kept out of the writer's public header.
#ifndef ORVANE_EPGDB_STATEMENT_TEXT_H_
#define ORVANE_EPGDB_STATEMENT_TEXT_H_

#include <cstddef>
#include <string>

// Bytes of a check statement's text area, its ending zero byte included.
constexpr size_t kStatementArea = 1024;

// vsnprintf into `area`. Returns true when the text fits whole; false when
// it had to be cut (the area then holds the cut text).
bool formatStatement(char (&area)[kStatementArea], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// vsnprintf into a kStatementArea-byte area; returns the text up to its
// first zero byte (a text that does not fit comes back cut).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // ORVANE_EPGDB_STATEMENT_TEXT_H_
