#include "base/text_output.h"

void printText(const std::string& text, FILE* out) { fwrite(text.data(), 1, text.size(), out); }

void printHyphenLine(FILE* out) { fputs(kHyphenLine, out); }

void echoStatement(const char* sql, int debugLevel, FILE* out) {
  if (debugLevel < kStatementEchoLevel) return;
  fputs(sql, out);
  fputc('\n', out);
}

void printStatementError(const char* sql, FILE* out) {
  fputs("SQL ERROR\n", out);
  fputs(sql, out);
  fputc('\n', out);
}
