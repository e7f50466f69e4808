// A guide page's text as characters: the bytes of one text run, in the
// page's charset and with HTML character references, turned into UTF-8 text
// as a viewer reads it. The scraper makes its names and descriptions with
// it, and reads the clock of a run with references from the same text.
#ifndef ORVANE_GUIDE_PAGE_TEXT_H_
#define ORVANE_GUIDE_PAGE_TEXT_H_

#include <cstddef>
#include <string>

#include "guide/page_charset.h"

// The letter a lone byte stands for when a broken page lost the UTF-8 lead
// byte of ä, å or ö: 0xA4, 0xA5 and 0xB6 as U+00E4, U+00E5 and U+00F6 (the
// values of those letters' ISO 8859-1 bytes too); any other byte as itself.
constexpr int letterOfLoneByte(int byte) {
  return byte == 0xA4 ? 0xE4 : byte == 0xA5 ? 0xE5 : byte == 0xB6 ? 0xF6 : byte;
}

// The most bytes decodeRunText can write for a run of `size` bytes.
constexpr size_t decodedTextRoom(size_t size) { return 3 * size + 4; }

// Decodes the text run bytes[0, size) into `out`, which has room for
// decodedTextRoom(size) bytes, and returns the text's length. The result is
// UTF-8 without a control character: every character reference (named,
// decimal, hexadecimal) is decoded; a byte that is not part of well-formed
// UTF-8 in a UTF-8 page is read as windows-1252 (0xA4, 0xA5 and 0xB6 alone,
// the leftovers of ä, å and ö that lost their lead byte, as those letters);
// every run of white space (blanks, tabs, line ends, NBSP and the other
// spaces of Unicode) becomes one blank, and there is none at either end.
// There is no failure.
size_t decodeRunText(const char* bytes, size_t size, const PageCharset& charset, char* out);

// The same into a string (for tests and callers outside the hot path).
std::string decodeRunText(const std::string& bytes, const PageCharset& charset = PageCharset());

// Text that is already characters (UTF-8, as an XML parser hands it out)
// made as decodeRunText makes a run's text, without reading references:
// every run of white space one blank between words, none at either end, no
// control character; a byte that is not part of well-formed UTF-8 becomes
// U+FFFD. There is no failure.
std::string foldText(const std::string& utf8);

#endif  // ORVANE_GUIDE_PAGE_TEXT_H_
