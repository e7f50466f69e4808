#include "epgdb/event_record.h"

size_t buildEventRecord(uint16_t, const unsigned char[5], const unsigned char[3],
                        const std::string&, const std::string&, const std::string&,
                        unsigned char*) {
  return 0;
}
long offsetMinutes(const std::string&) { return 0; }
std::string formatText(const char*, ...) { return ""; }
int insertEvent(EpgDatabase&, const EventSettings&, const Platform&, const std::string&,
                const std::string&, const std::string&, const std::string&, const std::string&,
                const std::string&, int) {
  return 0;
}
