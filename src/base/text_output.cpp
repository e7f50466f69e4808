/*
 * Writes texts byte for byte with fwrite and turns the database's statement echoes and error
 * reports into kept lines, which printOutputLines later writes and clears.
 */
#include "base/text_output.h"

void printText(const std::string& text, FILE* out) { fwrite(text.data(), 1, text.size(), out); }

void printHyphenLine(FILE* out) { fputs(kHyphenLine, out); }

void printOutputLines(OutputLines* lines, FILE* out, FILE* err) {
  for (const OutputLines::Line& line : lines->lines()) {
    printText(line.text, line.stream == OutputStream::kErr ? err : out);
  }
  // Clearing after printing means a later call never prints the same text twice.
  lines->clear();
}

void echoStatement(const char* sql, int debugLevel, OutputLines* lines) {
  if (debugLevel < kStatementEchoLevel) return;
  lines->addOut(std::string(sql) + "\n");
}

void reportStatementError(const char* sql, OutputLines* lines) {
  lines->addOut("SQL ERROR\n" + std::string(sql) + "\n");
}
