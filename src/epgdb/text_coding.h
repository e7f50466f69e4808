// How a programme's texts (UTF-8, as the listing carries them) are stored in
// an event record: one byte a character under the table byte 0x05, as
// receivers have always read Orvane's texts, or UTF-8 under the table byte
// 0x15 for receivers whose guide reads UTF-8 (the feed setting textcoding).
#ifndef ORVANE_EPGDB_TEXT_CODING_H_
#define ORVANE_EPGDB_TEXT_CODING_H_

#include <cstddef>
#include <string>

enum class TextCoding {
  kSingleByte,  // table byte 0x05, one byte a character
  kUtf8,        // table byte 0x15, UTF-8
};

// The table byte that opens every text of a record in `coding`.
unsigned char tableSelectorFor(TextCoding coding);

// Reads a textcoding setting: "utf-8" (case, '-' and '_' do not matter)
// is kUtf8, an empty value kSingleByte. Returns true with *coding set;
// false for any other value, *coding unchanged.
bool readTextCoding(const std::string& value, TextCoding* coding);

// The bytes stored for a UTF-8 text in `coding`. There is no failure and no
// control byte in the result: white space controls become a blank, other
// controls '?'; a byte that is not part of well-formed UTF-8 is read as the
// ISO 8859-1 character of that value ('?' for 0x80..0x9F).
// kSingleByte: characters U+00A1..U+00FF and printable ASCII are stored as
// that byte; typographic quotes, dashes, the ellipsis and the bullet as their
// plain forms (' " - ... -); every space as a blank; letters with marks as
// their base letter (Unicode decomposition, and l d h t i for the letters
// with a stroke, which have none); anything else as '?'.
// kUtf8: the text as it is.
std::string encodeText(const std::string& text, TextCoding coding);

// The same into *out, which it replaces: the writer encodes three texts for
// every programme, and a buffer kept from one to the next needs no new
// memory each time.
void encodeText(const std::string& text, TextCoding coding, std::string* out);

// How many bytes of encoded[begin, ...) a cut of at most `limit` bytes keeps
// so that it never ends inside a character (`encoded` made by encodeText in
// `coding`). Returns `limit` or less; 0 when not even one character fits.
size_t characterBoundary(const std::string& encoded, size_t begin, size_t limit,
                         TextCoding coding);

#endif  // ORVANE_EPGDB_TEXT_CODING_H_
