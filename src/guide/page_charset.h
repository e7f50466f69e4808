// The charset of a guide page: which one a label names, and which one a
// page's head declares. The page's text is then read in it (page_text.h).
#ifndef ORVANE_GUIDE_PAGE_CHARSET_H_
#define ORVANE_GUIDE_PAGE_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "guide/page_text_tables.h"

// How a page's bytes become characters: UTF-8, or one of the single-byte
// charsets of page_text_tables.h.
struct PageCharset {
  int singleByte = -1;  // index into kSingleByteCharsets; -1 for UTF-8
};

// The charset a label names ("ISO-8859-1", "windows-1252", "utf-8", ...;
// case, '-', '_' and blanks do not matter). Returns true with *charset set;
// false for a label it does not know, *charset unchanged. ISO 8859-1 and
// ASCII are read as windows-1252, as browsers read pages that name them.
bool findPageCharset(const std::string& label, PageCharset* charset);

// How many of a page's first bytes are searched for its charset declaration:
// the scraper's first block, which is in memory before any text is scraped.
constexpr size_t kDeclarationSpan = 64 * 1024;

// The charset that the page's head declares in bytes[0, size): a <meta>
// tag's charset attribute, or its content attribute's "charset=" (the
// http-equiv form), the first that names a known charset. Returns true with
// *charset set; false when the bytes declare none that is known.
bool findDeclaredCharset(const char* bytes, size_t size, PageCharset* charset);

// The code point of byte 0x80..0xFF in windows-1252, the charset of the
// bytes that pages calling themselves UTF-8 hold where they are not, and of
// the numeric references 128..159.
uint32_t windows1252Character(unsigned byte);

// The code points of a single-byte charset's bytes 0x80..0xFF, indexed by
// byte - 0x80; null for UTF-8. Inline: every run's text asks for it.
inline const uint16_t* singleByteCharacters(const PageCharset& charset) {
  return charset.singleByte >= 0 ? kSingleByteCharsets[charset.singleByte].high : nullptr;
}

#endif  // ORVANE_GUIDE_PAGE_CHARSET_H_
