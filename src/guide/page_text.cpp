#include "guide/page_text.h"

#include <cstdint>
#include <cstring>

#include "base/unicode_text.h"
#include "guide/page_text_tables.h"

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The names of the references that may stand without their ';' (HTML's
// older ones: "&nbsp", "&eacute") are at most this long.
constexpr size_t kLongestBareName = 6;

bool isAsciiLetterOrDigit(unsigned byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

unsigned lowercase(unsigned byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

// Writes characters as UTF-8, a run of white space as one blank between two
// words, and control characters not at all.
class TextWriter {
 public:
  explicit TextWriter(char* out) : out_(out) {}

  void put(uint32_t point) {
    if (isUnicodeWhiteSpace(point)) {
      blankPending_ = used_ > 0;
      return;
    }
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return;
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = kReplacementCharacter;
    if (blankPending_) {
      out_[used_++] = ' ';
      blankPending_ = false;
    }
    used_ += putUtf8Character(point, out_ + used_);
  }

  // A printable ASCII byte other than '&', the common case.
  void putPlain(char byte) {
    if (blankPending_) {
      out_[used_++] = ' ';
      blankPending_ = false;
    }
    out_[used_++] = byte;
  }

  size_t used() const { return used_; }
  bool blankPending() const { return blankPending_; }
  // The state of a caller that wrote on its own in between.
  void resume(size_t used, bool blankPending) {
    used_ = used;
    blankPending_ = blankPending;
  }

 private:
  char* out_;
  size_t used_ = 0;
  bool blankPending_ = false;
};

// The reference named `name` (NUL-ended), or null: a binary search among the
// names of its first letter. The three that pages use most ("&amp;", "&nbsp;",
// "&quot;") never come here: decodeRunText takes them in its own loop.
const NamedReference* findNamedReference(const char* name) {
  const unsigned char letter = static_cast<unsigned char>(name[0]);
  if (letter >= 128) return nullptr;
  size_t low = kNamedReferencesFrom[letter];
  size_t high = kNamedReferencesFrom[letter + 1];
  while (low < high) {
    size_t middle = (low + high) / 2;
    int order = strcmp(referenceName(kNamedReferences[middle]), name);
    if (order == 0) return &kNamedReferences[middle];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// A numeric reference at p ("&#233;", "&#xE9;", the ';' optional), as a
// page reader decodes it: 0, surrogates and numbers beyond Unicode give
// U+FFFD, 0x80..0x9F the windows-1252 character of that byte. Returns the
// position after it, or p + 1 after writing the '&' when there is none.
const unsigned char* readNumericReference(const unsigned char* p, const unsigned char* end,
                                          TextWriter* writer) {
  const unsigned char* q = p + 2;
  const bool hex = q < end && (*q == 'x' || *q == 'X');
  if (hex) ++q;
  const unsigned char* digits = q;
  uint32_t value = 0;
  for (; q < end; ++q) {
    unsigned digit;
    if (*q >= '0' && *q <= '9') {
      digit = *q - '0';
    } else if (hex && lowercase(*q) >= 'a' && lowercase(*q) <= 'f') {
      digit = lowercase(*q) - 'a' + 10;
    } else {
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
  }
  if (q == digits) {
    writer->put('&');
    return p + 1;
  }
  if (q < end && *q == ';') ++q;
  if (value == 0) value = kReplacementCharacter;
  if (value >= 0x80 && value <= 0x9F) value = windows1252Character(value);
  writer->put(value);
  return q;
}

// A named reference at p: the whole name with its ';', else the longest of
// the older names that may stand without one ("&nbspX" is NBSP and 'X').
// Returns the position after it, or p + 1 after writing the '&'.
const unsigned char* readNamedReference(const unsigned char* p, const unsigned char* end,
                                        TextWriter* writer) {
  char name[kLongestReferenceName + 2];
  size_t length = 0;
  const unsigned char* q = p + 1;
  while (q < end && length < kLongestReferenceName && isAsciiLetterOrDigit(*q)) {
    name[length++] = static_cast<char>(*q++);
  }
  const NamedReference* found = nullptr;
  if (length > 0 && q < end && *q == ';') {
    name[length] = ';';
    name[length + 1] = '\0';
    found = findNamedReference(name);
    if (found != nullptr) q += 1;
  }
  if (found == nullptr) {
    for (size_t bare = length < kLongestBareName ? length : kLongestBareName; bare >= 2; --bare) {
      name[bare] = '\0';
      found = findNamedReference(name);
      if (found != nullptr) {
        q = p + 1 + bare;
        break;
      }
    }
  }
  if (found == nullptr) {
    writer->put('&');
    return p + 1;
  }
  writer->put(found->first);
  if (found->second != 0) writer->put(found->second);
  return q;
}

// One character of a UTF-8 page at p (a byte of 0x80 or more). A byte that
// does not begin a well-formed sequence is read on its own.
const unsigned char* readUtf8(const unsigned char* p, const unsigned char* end,
                              TextWriter* writer) {
  size_t length;
  const uint32_t point = readUtf8Character(p, static_cast<size_t>(end - p), &length);
  if (point != kNotUtf8) {
    writer->put(point);
    return p + length;
  }
  const int lead = *p;
  // Pages that call themselves UTF-8 but hold windows-1252 bytes, and the
  // second bytes of ä, å and ö whose lead byte a broken page lost.
  const int letter = letterOfLoneByte(lead);
  writer->put(letter != lead ? letter : windows1252Character(lead));
  return p + 1;
}

// How the text loop treats a byte: most bytes of a page's text are printable
// ASCII or blanks, and are handled in the loop itself.
enum TextByteKind : unsigned char { kTextPlain, kTextSpace, kTextOther };

struct TextByteKinds {
  TextByteKind of[256];
};

constexpr TextByteKinds makeTextByteKinds() {
  TextByteKinds kinds{};
  for (int byte = 0; byte < 256; ++byte) {
    kinds.of[byte] = byte > ' ' && byte < 0x7F && byte != '&' ? kTextPlain : kTextOther;
  }
  for (int byte : {' ', '\t', '\n', '\v', '\f', '\r'}) kinds.of[byte] = kTextSpace;
  return kinds;
}

constexpr TextByteKinds kTextByteKinds = makeTextByteKinds();

bool isPlain(unsigned byte) { return kTextByteKinds.of[byte] == kTextPlain; }

// Most of a description is words of plain bytes with one blank between two
// of them, and such a stretch is its own text. It is examined and copied
// eight bytes at a time: for each byte the high bit of a flag word tells
// whether the byte ends the stretch.
using Eight = uint64_t;
constexpr Eight kEachByte = 0x0101010101010101;
constexpr Eight kHighBits = 0x8080808080808080;

// Flags of the bytes below 0x80 (`low` holds only such bytes) that are at
// least n (1..0x80), and of those that differ from `value`. No byte's sum
// reaches 0x100, so none carries into the next.
inline Eight atLeast(Eight low, unsigned n) { return (low + kEachByte * (0x80 - n)) & kHighBits; }
inline Eight differs(Eight low, unsigned value) {
  return ((low ^ (kEachByte * value)) + kEachByte * 0x7F) & kHighBits;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The first byte in memory is the word's most significant one.
inline Eight fromEarlierByte(Eight flags) { return flags >> 8; }
inline Eight fromLaterByte(Eight flags) { return flags << 8; }
constexpr Eight kFirstByteFlag = Eight{0x80} << 56;
inline size_t firstFlagged(Eight flags) { return static_cast<size_t>(__builtin_clzll(flags)) / 8; }
#else
inline Eight fromEarlierByte(Eight flags) { return flags << 8; }
inline Eight fromLaterByte(Eight flags) { return flags >> 8; }
constexpr Eight kFirstByteFlag = 0x80;
inline size_t firstFlagged(Eight flags) { return static_cast<size_t>(__builtin_ctzll(flags)) / 8; }
#endif

// The flags of the eight bytes that do not continue a stretch whose byte
// before them was written and is not a blank: any byte but a plain one and
// a blank between two such bytes. A blank in the last place is flagged, its
// next byte unseen; so is every byte of 0x80 or more.
inline Eight stretchEnds(Eight bytes) {
  const Eight ascii = ~bytes & kHighBits;
  const Eight low = bytes & ~kHighBits;
  const Eight plain = ascii & atLeast(low, 0x21) & ~atLeast(low, 0x7F) & differs(low, '&');
  const Eight blank = ascii & ~differs(low, ' ');
  const Eight lonelyBlank = blank & (fromEarlierByte(plain) | kFirstByteFlag) & fromLaterByte(plain);
  return ~(plain | lonelyBlank) & kHighBits;
}

// The length of a well-formed UTF-8 character at p that is neither white
// space nor a control character, and so is copied as it stands; 0 for any
// other (left to readUtf8).
inline size_t plainUtf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF) {
    // U+0080..U+009F are control characters, U+00A0 is NBSP.
    return end - p >= 2 && (p[1] & 0xC0) == 0x80 && (lead != 0xC2 || p[1] > 0xA0) ? 2 : 0;
  }
  // E0 and ED need range checks of their second byte (overlong forms,
  // surrogates) and are left to readUtf8.
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
    if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    // U+1680, the Ogham space.
    if (lead == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 0;
    // The spaces of U+2000..U+205F.
    if (lead == 0xE2 && ((p[1] == 0x80 && (p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 ||
                                          p[2] == 0xAF)) ||
                         (p[1] == 0x81 && p[2] == 0x9F))) {
      return 0;
    }
    // U+3000, the ideographic space.
    if (lead == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 0;
    return 3;
  }
  return 0;
}

// How many bytes at `in`, which is not plain, go on a stretch as they
// stand: a blank before a plain byte, a character of a UTF-8 page that
// plainUtf8Length copies, or a blank before such a character; 0 where the
// stretch ends. The byte before `in` was written and is not a blank.
inline size_t continuation(const unsigned char* in, const unsigned char* end, bool utf8) {
  if (*in == ' ') {
    if (end - in < 2) return 0;
    if (isPlain(in[1])) return 1;
    if (!utf8 || in[1] < 0x80) return 0;
    const size_t length = plainUtf8Length(in + 1, end);
    return length == 0 ? 0 : 1 + length;
  }
  return utf8 && *in >= 0x80 ? plainUtf8Length(in, end) : 0;
}

// Copies the stretch that begins with the plain byte at *p to *o, and moves
// both past it: plain bytes, lone blanks between them, and in a UTF-8 page
// its characters that stand as they are. A stretch is its own text. `limit`
// is the end of the room for the text: blocks of eight are written only
// where they fit.
inline void copyStretch(const unsigned char** p, const unsigned char* end, char** o,
                        const char* limit, bool utf8) {
  const unsigned char* in = *p;
  char* to = *o;
  *to++ = static_cast<char>(*in++);
  for (;;) {
    if (end - in >= 8 && limit - to >= 8) {
      Eight bytes;
      memcpy(&bytes, in, 8);
      memcpy(to, &bytes, 8);
      const Eight ends = stretchEnds(bytes);
      if (ends == 0) {
        in += 8;
        to += 8;
        continue;
      }
      const size_t kept = firstFlagged(ends);
      in += kept;
      to += kept;
    } else {
      while (in < end && isPlain(*in)) *to++ = static_cast<char>(*in++);
      if (in == end) break;
    }
    const size_t more = continuation(in, end, utf8);
    if (more == 0) break;
    for (size_t i = 0; i < more; ++i) *to++ = static_cast<char>(*in++);
  }
  *p = in;
  *o = to;
}

// The references pages use most, which the text loop decodes without the
// writer's look-ups: "&nbsp;" (a blank, as any white space), "&amp;" and
// "&quot;". Returns how many bytes at p (a '&') such a reference takes, with
// *character its character; 0 for any other.
inline size_t commonReference(const unsigned char* p, const unsigned char* end, char* character) {
  const size_t left = static_cast<size_t>(end - p);
  if (left >= 6 && memcmp(p, "&nbsp;", 6) == 0) {
    *character = ' ';
    return 6;
  }
  if (left >= 5 && memcmp(p, "&amp;", 5) == 0) {
    *character = '&';
    return 5;
  }
  if (left >= 6 && memcmp(p, "&quot;", 6) == 0) {
    *character = '"';
    return 6;
  }
  return 0;
}

// The rarer things of a text, which the writer makes: a reference, a
// control byte, a byte of a single-byte charset (`high` its table of the
// bytes from 0x80), a character of a UTF-8 page that is not copied as it
// stands. Returns the position after what was read at p.
const unsigned char* writeRare(const unsigned char* p, const unsigned char* end,
                               const uint16_t* high, TextWriter* writer) {
  const unsigned byte = *p;
  if (byte == '&') {
    return p + 1 < end && p[1] == '#' ? readNumericReference(p, end, writer)
                                       : readNamedReference(p, end, writer);
  }
  if (byte < 0x80) {
    writer->put(byte);
    return p + 1;
  }
  if (high != nullptr) {
    writer->put(high[byte - 0x80]);
    return p + 1;
  }
  return readUtf8(p, end, writer);
}

}  // namespace

// The text loop: the common bytes (plain stretches, white space, UTF-8
// characters that stand as they are, the common references) are written
// here, with the writer's state in locals; the writer takes over for the
// rest (writeRare).
size_t decodeRunText(const char* bytes, size_t size, const PageCharset& charset, char* out) {
  TextWriter writer(out);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* const end = p + size;
  const uint16_t* high = singleByteCharacters(charset);
  char* o = out;
  const char* const limit = out + decodedTextRoom(size);
  bool blankPending = false;
  // White space before a word becomes one blank once the word comes.
  auto settleBlank = [&] {
    if (blankPending) *o++ = ' ';
    blankPending = false;
  };
  while (p < end) {
    const unsigned byte = *p;
    const TextByteKind kind = kTextByteKinds.of[byte];
    if (kind == kTextPlain) {
      settleBlank();
      copyStretch(&p, end, &o, limit, high == nullptr);
      continue;
    }
    if (kind == kTextSpace) {
      blankPending = o != out;
      ++p;
      continue;
    }
    if (byte >= 0x80 && high == nullptr) {
      const size_t length = plainUtf8Length(p, end);
      if (length != 0) {
        settleBlank();
        o[0] = static_cast<char>(p[0]);
        o[1] = static_cast<char>(p[1]);
        if (length == 3) o[2] = static_cast<char>(p[2]);
        o += length;
        p += length;
        continue;
      }
    }
    if (byte == '&') {
      char character;
      const size_t reference = commonReference(p, end, &character);
      if (reference != 0) {
        if (character == ' ') {
          blankPending = o != out;
        } else {
          settleBlank();
          *o++ = character;
        }
        p += reference;
        continue;
      }
    }
    writer.resume(static_cast<size_t>(o - out), blankPending);
    p = writeRare(p, end, high, &writer);
    o = out + writer.used();
    blankPending = writer.blankPending();
  }
  return static_cast<size_t>(o - out);
}

std::string decodeRunText(const std::string& bytes, const PageCharset& charset) {
  std::string text(decodedTextRoom(bytes.size()), '\0');
  text.resize(decodeRunText(bytes.data(), bytes.size(), charset, &text[0]));
  return text;
}

std::string foldText(const std::string& utf8) {
  // No byte gives more than three (U+FFFD for a stray byte), and a blank
  // stands only for a white-space byte before a word.
  std::string text(3 * utf8.size(), '\0');
  TextWriter writer(&text[0]);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    size_t length = 1;
    const uint32_t point = readUtf8Character(p, static_cast<size_t>(end - p), &length);
    writer.put(point == kNotUtf8 ? kReplacementCharacter : point);
    p += length;
  }
  text.resize(writer.used());
  return text;
}
