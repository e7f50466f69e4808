// How the run writes the texts it reports: data texts whole and never as a
// format, the hyphen line that frames an event's report, and the texts that
// the database's calls give back (the echo of SQL statements at the highest
// debug level, rows, notices, error reports) for their caller to print.
#ifndef ORVANE_BASE_TEXT_OUTPUT_H_
#define ORVANE_BASE_TEXT_OUTPUT_H_

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Writes a data text (a name, a time line, a key) whole: it may hold any
// byte, a zero byte included, and is never read as a format.
void printText(const std::string& text, FILE* out);

// The line of 41 hyphens that opens and closes an event's report.
constexpr char kHyphenLine[] = "-----------------------------------------\n";

// Writes kHyphenLine.
void printHyphenLine(FILE* out);

// The debug level from which every SQL text is echoed before it runs.
constexpr int kStatementEchoLevel = 4;

// The stream a given-back text belongs on.
enum class OutputStream { kOut, kErr };

// Texts a call below the run has to say, kept in the order it said them
// until its caller prints them (printOutputLines): the database's calls
// write nowhere themselves, so that the run alone decides where its output
// goes. Each text is whole lines, its line ends included, and may hold any
// byte. Nothing is kept, and nothing allocated, by a call with nothing to
// say: the event writer's calls at the usual debug levels.
class OutputLines {
 public:
  struct Line {
    OutputStream stream;
    std::string text;
  };

  void add(OutputStream stream, std::string text) { lines_.push_back({stream, std::move(text)}); }
  void addOut(std::string text) { add(OutputStream::kOut, std::move(text)); }
  bool empty() const { return lines_.empty(); }
  const std::vector<Line>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
};

// Writes every kept text whole, in order, each to `out` or `err` as its
// stream says, and forgets them.
void printOutputLines(OutputLines* lines, FILE* out, FILE* err);

// Adds `sql` and a line end when debugLevel asks for statement texts.
void echoStatement(const char* sql, int debugLevel, OutputLines* lines);

// The report of a statement that failed, at every debug level: "SQL ERROR",
// then the statement's text, each on a line of its own.
void reportStatementError(const char* sql, OutputLines* lines);

#endif  // ORVANE_BASE_TEXT_OUTPUT_H_
