// How the run writes the texts it reports: data texts whole and never as a
// format, the hyphen line that frames an event's report, and the echo of SQL
// statements at the highest debug level.
#ifndef ORVANE_BASE_TEXT_OUTPUT_H_
#define ORVANE_BASE_TEXT_OUTPUT_H_

#include <cstdio>
#include <string>

// Writes a data text (a name, a time line, a key) whole: it may hold any
// byte, a zero byte included, and is never read as a format.
void printText(const std::string& text, FILE* out);

// The line of 41 hyphens that opens and closes an event's report.
constexpr char kHyphenLine[] = "-----------------------------------------\n";

// Writes kHyphenLine.
void printHyphenLine(FILE* out);

// The debug level from which every SQL text is echoed before it runs.
constexpr int kStatementEchoLevel = 4;

// Writes `sql` and a line end when debugLevel asks for statement texts.
void echoStatement(const char* sql, int debugLevel, FILE* out);

// The report of a statement that failed, at every debug level: "SQL ERROR",
// then the statement's text, each on a line of its own.
void printStatementError(const char* sql, FILE* out);

#endif  // ORVANE_BASE_TEXT_OUTPUT_H_
