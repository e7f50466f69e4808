#include "guide/page_text.h"

#include <cstdint>
#include <cstring>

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

// Unicode's white space: what a viewer sees as a gap between two words.
bool isWhiteSpace(uint32_t point) {
  return point == ' ' || (point >= 0x09 && point <= 0x0D) || point == 0x85 || point == 0xA0 ||
         point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
         point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}

int windows1252Index() {
  static const int index = [] {
    PageCharset charset;
    findPageCharset("windows-1252", &charset);
    return charset.singleByte;
  }();
  return index;
}

// The code point of byte 0x80..0xFF in windows-1252.
uint32_t fromWindows1252(unsigned byte) {
  return kSingleByteCharsets[windows1252Index()].high[byte - 0x80];
}

// Writes characters as UTF-8, a run of white space as one blank between two
// words, and control characters not at all.
class TextWriter {
 public:
  explicit TextWriter(char* out) : out_(out) {}

  void put(uint32_t point) {
    if (isWhiteSpace(point)) {
      blankPending_ = used_ > 0;
      return;
    }
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return;
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = kReplacementCharacter;
    if (blankPending_) {
      out_[used_++] = ' ';
      blankPending_ = false;
    }
    if (point < 0x80) {
      out_[used_++] = static_cast<char>(point);
    } else if (point < 0x800) {
      out_[used_++] = static_cast<char>(0xC0 | (point >> 6));
      out_[used_++] = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out_[used_++] = static_cast<char>(0xE0 | (point >> 12));
      out_[used_++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out_[used_++] = static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out_[used_++] = static_cast<char>(0xF0 | (point >> 18));
      out_[used_++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out_[used_++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out_[used_++] = static_cast<char>(0x80 | (point & 0x3F));
    }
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

 private:
  char* out_;
  size_t used_ = 0;
  bool blankPending_ = false;
};

const NamedReference* findNamedReference(const char* name) {
  size_t low = 0;
  size_t high = kNamedReferenceCount;
  while (low < high) {
    size_t middle = (low + high) / 2;
    int order = strcmp(kNamedReferences[middle].name, name);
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
  if (value >= 0x80 && value <= 0x9F) value = fromWindows1252(value);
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
  const unsigned lead = *p;
  size_t more = 0;
  uint32_t point = 0;
  uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    point = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    point = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    point = lead & 0x07;
    lowest = 0x10000;
  }
  bool wellFormed = more > 0 && static_cast<size_t>(end - p) > more;
  for (size_t i = 1; wellFormed && i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      wellFormed = false;
    } else {
      point = (point << 6) | (p[i] & 0x3F);
    }
  }
  if (wellFormed && point >= lowest && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF)) {
    writer->put(point);
    return p + 1 + more;
  }
  // Pages that call themselves UTF-8 but hold windows-1252 bytes, and the
  // second bytes of ä, å and ö whose lead byte a broken page lost.
  switch (lead) {
    case 0xA4: writer->put(0xE4); break;
    case 0xA5: writer->put(0xE5); break;
    case 0xB6: writer->put(0xF6); break;
    default: writer->put(fromWindows1252(lead)); break;
  }
  return p + 1;
}

}  // namespace

bool findPageCharset(const std::string& label, PageCharset* charset) {
  std::string key;
  for (unsigned char byte : label) {
    if (isAsciiLetterOrDigit(byte)) key += static_cast<char>(lowercase(byte));
  }
  if (key == "utf8" || key == "unicode11utf8" || key == "xunicode20utf8") {
    *charset = PageCharset();
    return true;
  }
  size_t low = 0;
  size_t high = kCharsetLabelCount;
  while (low < high) {
    size_t middle = (low + high) / 2;
    int order = strcmp(kCharsetLabels[middle].label, key.c_str());
    if (order == 0) {
      charset->singleByte = kCharsetLabels[middle].charset;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

bool findDeclaredCharset(const char* bytes, size_t size, PageCharset* charset) {
  auto holdsAt = [&](size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
      if (at + i >= size || lowercase(static_cast<unsigned char>(bytes[at + i])) !=
                                static_cast<unsigned char>(text[i])) {
        return false;
      }
    }
    return true;
  };
  for (size_t at = 0; at < size; ++at) {
    const void* tag = memchr(bytes + at, '<', size - at);
    if (tag == nullptr) return false;
    at = static_cast<size_t>(static_cast<const char*>(tag) - bytes);
    if (!holdsAt(at + 1, "meta")) continue;
    // Within the tag, every "charset" followed by '=' names a label: the
    // attribute itself or the content attribute's "text/html; charset=...".
    for (size_t in = at + 5; in < size && bytes[in] != '>'; ++in) {
      if (!holdsAt(in, "charset")) continue;
      size_t p = in + 7;
      while (p < size && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
      if (p >= size || bytes[p] != '=') continue;
      ++p;
      while (p < size && (bytes[p] == ' ' || bytes[p] == '\t' || bytes[p] == '"' ||
                          bytes[p] == '\'')) {
        ++p;
      }
      size_t labelStart = p;
      while (p < size && (isAsciiLetterOrDigit(static_cast<unsigned char>(bytes[p])) ||
                          bytes[p] == '-' || bytes[p] == '_' || bytes[p] == '.' ||
                          bytes[p] == ':')) {
        ++p;
      }
      if (findPageCharset(std::string(bytes + labelStart, p - labelStart), charset)) return true;
    }
  }
  return false;
}

size_t decodeRunText(const char* bytes, size_t size, const PageCharset& charset, char* out) {
  TextWriter writer(out);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* const end = p + size;
  const uint16_t* high =
      charset.singleByte >= 0 ? kSingleByteCharsets[charset.singleByte].high : nullptr;
  while (p < end) {
    const unsigned byte = *p;
    if (byte > ' ' && byte < 0x7F && byte != '&') {
      writer.putPlain(static_cast<char>(byte));
      ++p;
    } else if (byte == '&') {
      p = p + 1 < end && p[1] == '#' ? readNumericReference(p, end, &writer)
                                     : readNamedReference(p, end, &writer);
    } else if (byte < 0x80) {
      writer.put(byte);
      ++p;
    } else if (high != nullptr) {
      writer.put(high[byte - 0x80]);
      ++p;
    } else {
      p = readUtf8(p, end, &writer);
    }
  }
  return writer.used();
}

std::string decodeRunText(const std::string& bytes, const PageCharset& charset) {
  std::string text(decodedTextRoom(bytes.size()), '\0');
  text.resize(decodeRunText(bytes.data(), bytes.size(), charset, &text[0]));
  return text;
}
