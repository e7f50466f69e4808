/*
 * Formats statement text with printf-style arguments into a fixed kStatementArea-byte area.
 * formatStatement reports whether the whole text fit, and formatText returns a copy that may be
 * cut.
 */
#include "epgdb/statement_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool formatInto(char (&area)[kStatementArea], const char* format, va_list values) {
  int length = vsnprintf(area, sizeof(area), format, values);
  // vsnprintf returns the full length it wanted; a negative result or one of 1024 or more means
  // the text was cut.
  return length >= 0 && static_cast<size_t>(length) < sizeof(area);
}

}  // namespace

bool formatStatement(char (&area)[kStatementArea], const char* format, ...) {
  va_list values;
  va_start(values, format);
  bool complete = formatInto(area, format, values);
  va_end(values);
  return complete;
}

std::string formatText(const char* format, ...) {
  char area[kStatementArea];
  va_list values;
  va_start(values, format);
  formatInto(area, format, values);
  va_end(values);
  return area;
}
