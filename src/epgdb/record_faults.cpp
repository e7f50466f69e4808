#include "epgdb/record_faults.h"

#include <cstring>

#include "epgdb/content_genres.h"
#include "epgdb/event_codec.h"
#include "epgdb/event_layout.h"

namespace {

bool isValidBcd(unsigned char byte, unsigned highestTens) {
  return (byte >> 4) <= highestTens && (byte & 0x0F) <= 9;
}

bool isTableSelector(int byte) { return byte == kSingleByteTable || byte == kUtf8Table; }

// The header's fields: the start time's clock and the duration in valid
// BCD, the bits before the loop length clear, and a loop length that leaves
// exactly the trailer after the loop.
const char* headerFault(const DecodedEvent& event, size_t length) {
  const unsigned char* start = event.startTime;
  if (!isValidBcd(start[2], 2) || start[2] > 0x23 || !isValidBcd(start[3], 5) ||
      !isValidBcd(start[4], 5)) {
    return "start time";
  }
  const unsigned char* duration = event.duration;
  if (!isValidBcd(duration[0], 9) || !isValidBcd(duration[1], 5) || !isValidBcd(duration[2], 5)) {
    return "duration";
  }
  if (event.statusBits != 0) return "running status";
  if (event.descriptorsLength + kRecordHeaderSize + kRecordTrailerSize != length) {
    return "descriptors_loop_length";
  }
  return nullptr;
}

// The short event descriptor that opens the loop: the name and the short
// text fill it exactly, and both open with one table byte, which *selector
// gets for the other texts.
const char* shortEventFault(const RecordedDescriptor& d, int* selector) {
  if (d.tag != kShortEventTag) return "short event tag";
  if (!isLanguageCode(d.language)) return "short event language";
  *selector = d.name.selector;
  if (d.name.length < 1 || !isTableSelector(*selector)) return "event name";
  const int textLength = d.text.length;
  if (textLength < 0) return "event name length";
  if (textLength == 1 || (textLength > 1 && d.text.selector != *selector)) return "short text";
  if (d.length != 4 + d.name.length + 1 + textLength) return "short descriptor length";
  return nullptr;
}

// The content descriptor: one entry of a genre the standard names, or of
// none, and user byte 0.
bool isContentDescriptor(const RecordedDescriptor& d) {
  return d.tag == kContentDescriptor[0] && d.length == kContentDescriptor[1] &&
         (d.genre == 0 || (d.genre > 0 && genreName(d.genre) != nullptr)) &&
         d.userByte == kContentDescriptor[3];
}

// The parental rating descriptor: one entry of a country code and a
// minimum age the rating byte holds.
bool isParentalRating(const RecordedDescriptor& d) {
  return d.length == static_cast<int>(kParentalRatingSize) - 2 && d.room >= kParentalRatingSize &&
         isCountryCode(d.language) && d.rating >= 1 &&
         d.rating <= static_cast<int>(ratingOfAge(kHighestRatedAge));
}

// One piece of the long text: no items, the short event's language, a text
// of at least its selector that fills the descriptor and lies inside the
// loop.
const char* extendedEventFault(const RecordedDescriptor& d, const std::string& language,
                               int selector) {
  if (d.tag != kExtendedEventTag) return "extended event tag";
  if (d.room < kPieceOverhead) return "extended header";
  if (d.language != language || d.items != 0) return "extended header";
  const int textLength = d.text.length;
  if (textLength < 1 || d.length != textLength + 6 || d.text.selector != selector ||
      static_cast<size_t>(2 + d.length) > d.room) {
    return "extended text";
  }
  return nullptr;
}

// The pieces of the long text from descriptor `first` on, numbered 0..n-1
// of n-1, and the trailer right after the last descriptor.
const char* piecesFault(const DecodedEvent& event, size_t first, int selector) {
  const std::vector<RecordedDescriptor>& descriptors = event.descriptors;
  const std::string& language = descriptors[0].language;
  size_t pieces = 0;
  size_t expectedPieces = 0;
  for (size_t k = first; k < descriptors.size(); ++k) {
    if (const char* fault = extendedEventFault(descriptors[k], language, selector)) return fault;
    const unsigned number = descriptors[k].number;
    if (pieces == 0) expectedPieces = (number & 0x0F) + 1u;
    if (number != ((pieces << 4) | (expectedPieces - 1)) || pieces >= expectedPieces) {
      return "descriptor numbers";
    }
    ++pieces;
  }
  if (pieces != expectedPieces) return "descriptor numbers";
  const RecordedDescriptor& last = descriptors.back();
  if (last.at + 2 + last.length != kRecordHeaderSize + event.descriptorsLength ||
      event.trailer.size() != kRecordTrailerSize ||
      memcmp(event.trailer.data(), kRecordTrailer, kRecordTrailerSize) != 0) {
    return "trailer";
  }
  return nullptr;
}

}  // namespace

std::string findRecordFault(const unsigned char* record, size_t length) {
  constexpr size_t kSmallest = kRecordHeaderSize + kFixedDescriptorSize + kRecordTrailerSize;
  if (length < kSmallest || length > kEventRecordCapacity) return "record size";
  DecodedEvent event;
  std::string problem;
  decodeEventRecord(record, length, &event, &problem);
  if (const char* fault = headerFault(event, length)) return fault;
  // The loop now ends right before the trailer and holds at least the
  // fixed descriptors' bytes, so the decoder has met its first descriptor.
  int selector = -1;
  if (const char* fault = shortEventFault(event.descriptors[0], &selector)) return fault;
  if (event.descriptors.size() < 2 || !isContentDescriptor(event.descriptors[1])) {
    return "content";
  }
  size_t pieces = 2;
  if (event.descriptors.size() > 2 && event.descriptors[2].tag == kParentalRatingTag) {
    if (!isParentalRating(event.descriptors[2])) return "parental rating";
    ++pieces;
  }
  if (const char* fault = piecesFault(event, pieces, selector)) return fault;
  return "";
}

