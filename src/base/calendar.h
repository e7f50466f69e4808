// The calendar of UTC: the fields of a time text and instants, both ways.
// Every step from a guide's time to the times an event stores is arithmetic
// on this calendar (the date library's civil functions), never a question to
// the C library's local zone, so that a run stores the same guide whatever
// zone the box itself is set to.
#ifndef ORVANE_BASE_CALENDAR_H_
#define ORVANE_BASE_CALENDAR_H_

#include "base/time_texts.h"

// The fields of a time text as written: each may lie outside its range (a
// month 13, a day 0, an hour 24), and is then carried into the fields above
// it as a calendar carries it.
struct CalendarFields {
  long year = 0;
  long month = 0;
  long day = 0;
  long hour = 0;
  long minute = 0;
  long second = 0;
};

// The fields of a GuideTimestamp (or a DateText: its time fields are then
// 0), read by position (year 0-3, month 4-5, day 6-7, hour 8-9, minute
// 10-11, second 12-13), each as strtol reads it: a field that the text does
// not reach, or that holds no digits, reads 0. Never fails.
CalendarFields readTimestampFields(const std::string& text);

// The instant at which a UTC clock shows these fields, carried as a calendar
// carries them: month 13 is January of the next year, day 0 the last day of
// the month before, hour 24 the next day's first. Fields as
// readTimestampFields gives them always lie within the 64-bit range.
Instant instantOfFields(const CalendarFields& fields);

// The fields a UTC clock shows at an instant, every one within its range.
CalendarFields fieldsOfInstant(Instant instant);

// The GuideTimestamp a UTC clock shows at an instant, 14 characters. A year
// that four digits cannot hold becomes the nearest end of their span:
// 00000101000000 or 99991231235959.
GuideTimestamp utcTimestamp(Instant instant);

// Replaces a DateText (only its first 8 characters are read, as
// readTimestampFields reads them) by the following calendar date, 8
// characters; a date whose next one needs a fifth year digit stays 99991231,
// and one before year 0 becomes 00000101.
void nextDate(DateText* dateText);

#endif  // ORVANE_BASE_CALENDAR_H_
