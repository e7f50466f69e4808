#include "epgdb/epg_database.h"

EpgDatabase::~EpgDatabase() { close(); }
bool EpgDatabase::open(const std::string&, const RunOptions&, const Platform&) { return false; }
int EpgDatabase::runStatement(const char*, int) { return 0; }
void EpgDatabase::close() {}
void EpgDatabase::releaseErrorText() {}
int printRow(void*, int, char**, char**) { return 0; }
