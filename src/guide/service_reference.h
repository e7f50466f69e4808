// Enigma's service references as channel maps and bouquet files write them:
// ten hex fields that name a service ("1:0:19:1B1F:C4A:1:C00000:0:0:0:"),
// then, for a stream, its address and name. Enigma reads each field as a
// hex number, so "0D52" and "d52" name the same service; the key below is
// how the units that compare references tell that.
#ifndef ORVANE_GUIDE_SERVICE_REFERENCE_H_
#define ORVANE_GUIDE_SERVICE_REFERENCE_H_

#include <cstddef>
#include <string>

// What the start of a reference text holds.
enum class ServiceFields {
  kTen,       // ten hex fields, the tenth followed by ':' or the text's end
  kFewer,     // the text ends before the tenth field ("1:0:19:1B1F:C4A:1:C00000:0:0:")
  kMalformed  // a field that is empty or not hex, or a tenth followed by anything else
};

// Reads the first ten fields of `text` (length bytes). For kTen, *key is
// those fields as hex numbers in upper case without leading zeros, joined by
// ':' ("1:0:19:1B1F:C4A:1:C00000:0:0:0"; "0D52" and "d52" both give "D52",
// "0000" gives "0") and *end the count of bytes they took; otherwise *key
// and *end are left alone.
ServiceFields readServiceFields(const char* text, size_t length, std::string* key, size_t* end);

#endif  // ORVANE_GUIDE_SERVICE_REFERENCE_H_
