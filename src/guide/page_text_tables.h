// The tables behind page_text, generated at build time by
// page_text_tables.py from Python's list of HTML's named references and its
// single-byte codecs (the generated source lives in the build tree).
#ifndef ORVANE_GUIDE_PAGE_TEXT_TABLES_H_
#define ORVANE_GUIDE_PAGE_TEXT_TABLES_H_

#include <cstddef>
#include <cstdint>

// A named reference without its '&': "eacute;", and for the older names
// also the form without ';' ("eacute"). `name` is where its name begins in
// kReferenceNames. `second` is 0 for the names that stand for one code
// point. The tables hold no pointers, so that they stay in the program's
// read-only pages as it was loaded, with nothing to relocate at start.
struct NamedReference {
  uint16_t name;
  uint32_t first;
  uint32_t second;
};

// The names, each ended by a NUL.
extern const char kReferenceNames[];

inline const char* referenceName(const NamedReference& reference) {
  return kReferenceNames + reference.name;
}

// Sorted by name (strcmp order).
extern const NamedReference kNamedReferences[];
extern const size_t kNamedReferenceCount;
// The names that begin with byte c (below 128) are the entries
// [kNamedReferencesFrom[c], kNamedReferencesFrom[c + 1]).
extern const uint16_t kNamedReferencesFrom[129];
// The longest name, its ';' included.
extern const size_t kLongestReferenceName;

// A charset of one byte a character: bytes below 0x80 are ASCII, high[b] is
// the code point of byte 0x80 + b, 0xFFFD where the charset has none.
struct SingleByteCharset {
  char name[16];
  uint16_t high[128];
};

extern const SingleByteCharset kSingleByteCharsets[];
extern const size_t kSingleByteCharsetCount;

// A label (lowercase letters and digits only) and the index of its charset
// in kSingleByteCharsets; sorted by label.
struct CharsetLabel {
  char label[20];
  int charset;
};

extern const CharsetLabel kCharsetLabels[];
extern const size_t kCharsetLabelCount;

#endif  // ORVANE_GUIDE_PAGE_TEXT_TABLES_H_
