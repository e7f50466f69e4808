/*
 * Maps a charset label to an entry of the single-byte tables, or to UTF-8, and finds the label
 * that a page's <meta> tags declare. findPageCharset normalizes a label and looks it up.
 * findDeclaredCharset pulls candidate labels from the page's bytes and hands each to
 * findPageCharset until one is known. windows1252Character reads its table through an index that
 * is looked up once.
 */
#include "guide/page_charset.h"

#include <cstring>

#include "guide/page_text_tables.h"

namespace {

bool isAsciiLetterOrDigit(unsigned byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

// Only ASCII A..Z are folded; bytes from 0x80 on stay as they are, so every match here ignores
// ASCII case only.
unsigned lowercase(unsigned byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

int windows1252Index() {
  // A static local, so the lookup runs once, on the first call.
  static const int index = [] {
    PageCharset charset;
    findPageCharset("windows-1252", &charset);
    return charset.singleByte;
  }();
  return index;
}

}  // namespace

uint32_t windows1252Character(unsigned byte) {
  // The byte must be 0x80..0xFF: the table is indexed by byte - 0x80, so 0x80 reads entry 0.
  return kSingleByteCharsets[windows1252Index()].high[byte - 0x80];
}

bool findPageCharset(const std::string& label, PageCharset* charset) {
  std::string key;
  // "ISO-8859-1" gives the key "iso88591" and "UTF_8" gives "utf8": every byte but an ASCII letter
  // or digit is dropped.
  for (unsigned char byte : label) {
    if (isAsciiLetterOrDigit(byte)) key += static_cast<char>(lowercase(byte));
  }
  if (key == "utf8" || key == "unicode11utf8" || key == "xunicode20utf8") {
    *charset = PageCharset();
    return true;
  }
  // The binary search needs kCharsetLabels sorted by strcmp on these normalized keys.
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
  // `text` must be lower-case. A match that would run past `size` fails.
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
    // The loop's ++at then resumes the search just after this '<'.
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
      // An unknown label does not end the search: the tag's next "charset" is tried, then later
      // <meta> tags.
      if (findPageCharset(std::string(bytes + labelStart, p - labelStart), charset)) return true;
    }
  }
  return false;
}

