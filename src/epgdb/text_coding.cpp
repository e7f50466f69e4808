#include "epgdb/text_coding.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>

#include "base/unicode_text.h"
#include "epgdb/event_layout.h"

namespace {

// Reads the character at text[*at] and moves *at past it. A byte that does
// not begin well-formed UTF-8 is the ISO 8859-1 character of its value.
uint32_t readCharacter(const std::string& text, size_t* at) {
  size_t length;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + *at;
  const uint32_t point = readUtf8Character(p, text.size() - *at, &length);
  *at += length;
  return point != kNotUtf8 ? point : p[0];
}

// A character's stand-in where it is not simply one byte: controls and the
// characters outside the byte table. Returns null for the stored bytes of
// one that is.
struct PlainForm {
  uint32_t point;
  const char* text;
};

// Typographic punctuation as typed on a plain keyboard, and the letters with
// a stroke, which Unicode gives no decomposition.
constexpr PlainForm kPlainForms[] = {
    {0x0110, "D"},  {0x0111, "d"},  {0x0126, "H"},  {0x0127, "h"},   {0x0131, "i"},
    {0x0141, "L"},  {0x0142, "l"},  {0x0152, "OE"}, {0x0153, "oe"},  {0x0166, "T"},
    {0x0167, "t"},  {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},   {0x2013, "-"},
    {0x2014, "-"},  {0x2015, "-"},  {0x2018, "'"},  {0x2019, "'"},   {0x201A, "'"},
    {0x201B, "'"},  {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},  {0x201F, "\""},
    {0x2022, "-"},  {0x2026, "..."}, {0x2032, "'"}, {0x2033, "\""},  {0x2212, "-"},
};

const char* plainFormOf(uint32_t point) {
  for (const PlainForm& form : kPlainForms) {
    if (form.point == point) return form.text;
  }
  return nullptr;
}

bool isTableByte(uint32_t point) {
  return (point >= 0x20 && point < 0x7F) || (point >= 0xA1 && point <= 0xFF);
}

// One character in the byte table, appended to *out.
void appendSingleByte(uint32_t point, std::string* out) {
  if (isTableByte(point)) {
    out->push_back(static_cast<char>(point));
    return;
  }
  if (isUnicodeWhiteSpace(point)) {
    out->push_back(' ');
    return;
  }
  if (point < 0xA0) {
    out->push_back('?');
    return;
  }
  if (const char* plain = plainFormOf(point)) {
    out->append(plain);
    return;
  }
  // The compatibility decomposition without its marks: ž is z, ﬁ is fi,
  // … is ..., and the lumped punctuation is its ASCII form.
  utf8proc_int32_t parts[16];
  int boundClass = 0;
  utf8proc_ssize_t count = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(point), parts, 16,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK |
                                     UTF8PROC_LUMP),
      &boundClass);
  if (count < 0 || count > 16) {
    out->push_back('?');
    return;
  }
  bool stored = false;
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    uint32_t part = static_cast<uint32_t>(parts[i]);
    if (isTableByte(part)) {
      out->push_back(static_cast<char>(part));
      stored = true;
    } else if (isUnicodeWhiteSpace(part)) {
      out->push_back(' ');
      stored = true;
    }
  }
  // A mark on its own decomposes to nothing and is dropped; anything else
  // that left no stored byte is unknown to the table.
  if (!stored && count > 0) out->push_back('?');
}

bool isPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Every character below U+0300 is in composed form already and no mark lies
// below it, so only a lead byte of U+0300 or above (0xCC) can begin a
// character that composition changes. Most texts of Western guides have
// none, and they need none of the library's tables in memory.
constexpr unsigned char kFirstMarkLead = 0xCC;

// A letter followed by a combining mark becomes the one character, so that
// é written as e and U+0301 is stored as é. A text that is not well-formed
// comes back as it is, to be read byte by byte.
std::string composed(const std::string& text) {
  utf8proc_uint8_t* result = nullptr;
  utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &result,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return text;
  std::string out(reinterpret_cast<const char*>(result), static_cast<size_t>(length));
  free(result);
  return out;
}

// The character of a two-byte sequence from U+00A1 to U+00FF (lead byte
// 0xC2 or 0xC3) at text[at]: the table byte itself. Returns 0 for anything
// else. The letters of Western guides are of this kind, and a text of them
// needs no other step.
unsigned char latinTableByte(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if ((lead != 0xC2 && lead != 0xC3) || at + 1 >= text.size()) return 0;
  const unsigned char next = static_cast<unsigned char>(text[at + 1]);
  if ((next & 0xC0) != 0x80) return 0;
  const unsigned point = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
  return point >= 0xA1 ? static_cast<unsigned char>(point) : 0;
}

}  // namespace

unsigned char tableSelectorFor(TextCoding coding) {
  return coding == TextCoding::kUtf8 ? kUtf8Table : kSingleByteTable;
}

bool readTextCoding(const std::string& value, TextCoding* coding) {
  std::string key;
  for (char c : value) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (key.empty()) {
    *coding = TextCoding::kSingleByte;
    return true;
  }
  if (key == "utf8") {
    *coding = TextCoding::kUtf8;
    return true;
  }
  return false;
}

namespace {

// Encodes `source` into *out a character at a time, runs of printable ASCII
// a run at a time. In the byte table a text that is not `composedAlready`
// is given up at its first byte from kFirstMarkLead on: returns false, and
// the caller encodes the composed text instead.
bool encodeCharacters(const std::string& source, TextCoding coding, bool composedAlready,
                      std::string* out) {
  const bool singleByte = coding == TextCoding::kSingleByte;
  const size_t size = source.size();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source.data());
  for (size_t at = 0; at < size;) {
    size_t run = at;
    while (run < size && isPrintableAscii(bytes[run])) ++run;
    out->append(source, at, run - at);
    at = run;
    if (at == size) break;
    if (singleByte) {
      if (bytes[at] >= kFirstMarkLead && !composedAlready) return false;
      if (unsigned char stored = latinTableByte(source, at)) {
        out->push_back(static_cast<char>(stored));
        at += 2;
        continue;
      }
    }
    uint32_t point = readCharacter(source, &at);
    if (point < 0x20 || point == 0x7F || (point >= 0x80 && point < 0xA0)) {
      out->push_back(isUnicodeWhiteSpace(point) ? ' ' : '?');
    } else if (singleByte) {
      appendSingleByte(point, out);
    } else {
      appendUtf8Character(point, out);
    }
  }
  return true;
}

}  // namespace

std::string encodeText(const std::string& text, TextCoding coding) {
  std::string out;
  encodeText(text, coding, &out);
  return out;
}

void encodeText(const std::string& text, TextCoding coding, std::string* out) {
  out->clear();
  out->reserve(text.size());
  if (!encodeCharacters(text, coding, false, out)) {
    out->clear();
    encodeCharacters(composed(text), coding, true, out);
  }
}

size_t characterBoundary(const std::string& encoded, size_t begin, size_t limit,
                         TextCoding coding) {
  if (coding != TextCoding::kUtf8) return limit;
  size_t length = limit;
  // A continuation byte at the cut's end means the cut lies inside a
  // character: step back to the character's first byte.
  while (length > 0 && begin + length < encoded.size() &&
         (static_cast<unsigned char>(encoded[begin + length]) & 0xC0) == 0x80) {
    --length;
  }
  return length;
}
