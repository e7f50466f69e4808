#include "epgdb/time_coding.h"

void toDvbTime(const std::string&, unsigned char[5]) {}
void durationBcd(const std::string&, const std::string&, unsigned char[3]) {}
long toEpochSeconds(const std::string&) { return -1; }
void shiftTimestamp(std::string*, long, const char*) {}
void nextDate(std::string*) {}
unsigned char toBcd(long) { return 0; }
