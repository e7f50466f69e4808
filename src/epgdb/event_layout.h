// The byte layout of an eitData record, named once for the codec that
// builds it, takes it apart and checks it (event_codec). A record is a DVB
// event entry:
//
//   event_id (2) | start_time (5, a DvbTime) | duration (3, a BcdDuration) |
//   running_status, free_CA_mode and descriptors_loop_length (2) |
//   short event descriptor | content descriptor |
//   [parental rating descriptor] |
//   extended event descriptors, numbered 0..n-1 of n-1 | trailer FF FF FF FF
//
// A descriptor is a tag byte, a length byte and that many bytes of body.
// Each text opens with the character-table selector byte.
#ifndef ORVANE_EPGDB_EVENT_LAYOUT_H_
#define ORVANE_EPGDB_EVENT_LAYOUT_H_

#include <cstddef>

// The largest record: a 4096-byte buffer, descriptors_loop_length <= 4095.
constexpr size_t kEventRecordCapacity = 4096;

// event_id, start_time, duration and descriptors_loop_length before the
// descriptors; the trailer after them.
constexpr size_t kRecordHeaderSize = 12;
constexpr size_t kRecordTrailerSize = 4;
constexpr unsigned char kRecordTrailer[kRecordTrailerSize] = {0xFF, 0xFF, 0xFF, 0xFF};

// The descriptor tags.
constexpr unsigned char kShortEventTag = 0x4D;     // language, name, short text
constexpr unsigned char kContentTag = 0x54;        // genre
constexpr unsigned char kParentalRatingTag = 0x55; // a country and its minimum age
constexpr unsigned char kExtendedEventTag = 0x4E;  // one piece of the long text

// The content descriptor every record carries: length 2, one entry of the
// content nibbles (00 for no genre) and user byte 00.
constexpr size_t kContentDescriptorSize = 4;
constexpr unsigned char kContentDescriptor[kContentDescriptorSize] = {kContentTag, 0x02, 0x00,
                                                                      0x00};

// The parental rating descriptor of a record with an age rating: length 4,
// one entry of a country code (ISO 3166 alpha-3) and a rating byte, the
// minimum age - 3 for the ages 4 to 18 (0x01 to 0x0F).
constexpr size_t kParentalRatingSize = 6;
constexpr unsigned kLowestRatedAge = 4;
constexpr unsigned kHighestRatedAge = 18;

// The language code of the short and extended event descriptors when none
// is configured: the guides Orvane was made for are Swedish.
constexpr unsigned char kEventLanguage[3] = {'s', 'w', 'e'};

// The character-table selectors (EN 300 468 Annex A) that open every name
// and text: the default text coding's, ISO/IEC 8859-9, whose letters Orvane
// writes as the ISO 8859-1 bytes it always wrote, and UTF-8's
// (text_coding.h).
constexpr unsigned char kSingleByteTable = 0x05;
constexpr unsigned char kUtf8Table = 0x15;

// The short event descriptor's bytes besides name and short text: tag,
// length, language, the name's length byte, its selector, the short text's
// length byte.
constexpr size_t kShortEventOverhead = 8;

// The short event descriptor's fixed bytes and the content descriptor.
constexpr size_t kFixedDescriptorSize = kShortEventOverhead + kContentDescriptorSize;

// Name and short text (with its selector byte) share the short event
// descriptor: at most 249 bytes.
constexpr size_t kNameAndShortLimit = 249;

// Each extended event descriptor carries at most this many bytes of text,
// besides its own bytes (tag, length, number byte, language, items length,
// text length, selector); a record holds at most kMaxPieces of them.
constexpr size_t kPieceSize = 248;
constexpr size_t kPieceOverhead = 9;
constexpr size_t kMaxPieces = 16;

// Whether `code` is three characters of first..last.
inline bool isCodeOf(const std::string& code, char first, char last) {
  if (code.size() != sizeof(kEventLanguage)) return false;
  for (char c : code) {
    if (c < first || c > last) return false;
  }
  return true;
}

// A language code is three letters a-z (ISO 639-2), a country code three
// letters A-Z (ISO 3166 alpha-3): the forms receivers compare them in.
inline bool isLanguageCode(const std::string& code) { return isCodeOf(code, 'a', 'z'); }
inline bool isCountryCode(const std::string& code) { return isCodeOf(code, 'A', 'Z'); }

// The rating byte of a minimum age: the age - 3 for 4 to 18, an older age
// rated as 18, the highest the byte holds; 0 (none) for all ages.
inline unsigned ratingOfAge(unsigned age) {
  if (age < kLowestRatedAge) return 0;
  return (age > kHighestRatedAge ? kHighestRatedAge : age) - (kLowestRatedAge - 1);
}

#endif  // ORVANE_EPGDB_EVENT_LAYOUT_H_
