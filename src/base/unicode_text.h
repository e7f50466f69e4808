// The few UTF-8 and Unicode facts that page texts, stored texts and the
// dump share: where a well-formed character ends, how a code point is
// written, and which characters are white space.
#ifndef ORVANE_BASE_UNICODE_TEXT_H_
#define ORVANE_BASE_UNICODE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// What readUtf8Character returns for bytes that do not begin a well-formed
// character.
constexpr uint32_t kNotUtf8 = 0xFFFFFFFF;

// The character that the `left` bytes at p (left >= 1) begin with. Returns
// its code point with *length set to its bytes (1 to 4); kNotUtf8 with
// *length 1 when p[0] does not begin a well-formed character (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a code
// point beyond U+10FFFF).
uint32_t readUtf8Character(const unsigned char* p, size_t left, size_t* length);

// Writes a code point (at most U+10FFFF) as UTF-8 at out, which has room for
// 4 bytes. Returns the bytes written.
size_t putUtf8Character(uint32_t point, char* out);

// Appends a code point (at most U+10FFFF) to *out as UTF-8.
void appendUtf8Character(uint32_t point, std::string* out);

// Whether a code point is white space as a reader sees it: the ASCII blanks
// and line ends, NEL, NBSP and the other spaces of Unicode.
bool isUnicodeWhiteSpace(uint32_t point);

#endif  // ORVANE_BASE_UNICODE_TEXT_H_
