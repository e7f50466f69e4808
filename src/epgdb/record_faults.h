// The check of a stored eitData record against the layout the writer
// builds (event_layout.h): what the one decoder (event_codec.h) read of it,
// field by field.
#ifndef ORVANE_EPGDB_RECORD_FAULTS_H_
#define ORVANE_EPGDB_RECORD_FAULTS_H_

#include <cstddef>
#include <string>

// Checks one eitData record against the layout buildEventRecord writes:
// every length field agrees with the bytes around it, the descriptors come in
// their order with their fixed bytes, the extended descriptors are numbered
// 0..n-1 of n-1, the start time's clock and the duration are valid BCD, and
// the record fits kEventRecordCapacity, every text opens with the same table
// byte, 0x05 or 0x15, the language code is three letters a-z, the same in
// every descriptor, the genre is one the standard names (or none), and an optional
// parental rating after the content descriptor holds one entry of a country
// code of three letters A-Z and a rating 0x01 to 0x0F. Returns "" for a
// well-formed record, otherwise the name of the first field that disagrees.
// Never reads past record + length.
std::string findRecordFault(const unsigned char* record, size_t length);

#endif  // ORVANE_EPGDB_RECORD_FAULTS_H_
