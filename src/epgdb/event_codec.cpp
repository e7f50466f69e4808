#include "epgdb/event_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "epgdb/content_genres.h"

namespace {

// The stored lengths of the three texts: name and short text, and the long
// text's pieces, one an extended event descriptor.
struct TextLengths {
  size_t name;
  size_t shortField;  // the short text with its selector byte; 0 for none
  size_t longText;    // the sum of the pieces
  size_t pieces;
  size_t piece[kMaxPieces];
};

// Name and short text share the short event descriptor: the short text
// gives way first, then the name. The long text takes what is left of the
// buffer, in pieces of kPieceSize bytes; a cut never ends inside a
// character, so under UTF-8 a piece may be a few bytes shorter.
TextLengths fitTexts(const std::string& name, const std::string& shortText,
                     const std::string& longText, TextCoding coding, size_t ratingSize) {
  TextLengths kept = {};
  size_t nameLength = name.size();
  size_t shortLength = shortText.size();
  if (shortLength > 0 && nameLength + shortLength + 1 > kNameAndShortLimit) {
    shortLength = nameLength + 2 <= kNameAndShortLimit ? kNameAndShortLimit - nameLength - 1 : 0;
    shortLength = characterBoundary(shortText, 0, shortLength, coding);
  }
  if (nameLength > kNameAndShortLimit) {
    nameLength = characterBoundary(name, 0, kNameAndShortLimit, coding);
  }
  kept.name = nameLength;
  kept.shortField = shortLength > 0 ? shortLength + 1 : 0;
  size_t room = kEventRecordCapacity - kRecordHeaderSize - kRecordTrailerSize -
                kFixedDescriptorSize - ratingSize - kept.name - kept.shortField;
  while (kept.longText < longText.size() && kept.pieces < kMaxPieces && room > kPieceOverhead) {
    size_t take = std::min({kPieceSize, longText.size() - kept.longText, room - kPieceOverhead});
    take = characterBoundary(longText, kept.longText, take, coding);
    if (take == 0) break;
    kept.piece[kept.pieces++] = take;
    kept.longText += take;
    room -= take + kPieceOverhead;
  }
  return kept;
}

// Writes the short event descriptor at `p`; returns the position after it.
unsigned char* putShortEvent(unsigned char* p, const unsigned char* language,
                             const std::string& name, size_t nameLength,
                             const std::string& shortText, size_t shortField,
                             unsigned char selector) {
  *p++ = kShortEventTag;
  *p++ = static_cast<unsigned char>(nameLength + shortField + 6);
  memcpy(p, language, 3);
  p += 3;
  *p++ = static_cast<unsigned char>(nameLength + 1);
  *p++ = selector;
  memcpy(p, name.data(), nameLength);
  p += nameLength;
  *p++ = static_cast<unsigned char>(shortField);
  if (shortField > 0) {
    *p++ = selector;
    memcpy(p, shortText.data(), shortField - 1);
    p += shortField - 1;
  }
  return p;
}

// Writes the kept pieces of the long text as extended event descriptors at
// `p`; returns the position after them.
unsigned char* putExtendedEvents(unsigned char* p, const unsigned char* language,
                                 const std::string& longText, const TextLengths& kept,
                                 unsigned char selector) {
  size_t begin = 0;
  for (size_t k = 0; k < kept.pieces; ++k) {
    size_t length = kept.piece[k];
    *p++ = kExtendedEventTag;
    *p++ = static_cast<unsigned char>(length + 7);
    *p++ = static_cast<unsigned char>((k << 4) | (kept.pieces - 1));
    memcpy(p, language, 3);
    p += 3;
    *p++ = 0;  // no items
    *p++ = static_cast<unsigned char>(length + 1);
    *p++ = selector;
    memcpy(p, longText.data() + begin, length);
    p += length;
    begin += length;
  }
  return p;
}

// Writes the content descriptor and, with a rating, the parental rating
// descriptor at `p`; returns the position after them.
unsigned char* putGenreAndRating(unsigned char* p, unsigned genre, const std::string& country,
                                 unsigned rating) {
  memcpy(p, kContentDescriptor, kContentDescriptorSize);
  p[2] = static_cast<unsigned char>(genre);
  p += kContentDescriptorSize;
  if (rating == 0) return p;
  *p++ = kParentalRatingTag;
  *p++ = kParentalRatingSize - 2;
  memcpy(p, country.data(), 3);
  p += 3;
  *p++ = static_cast<unsigned char>(rating);
  return p;
}

// The record's bytes up to the end of its descriptor loop: what the
// decoder reads a descriptor's fields from. A byte past the loop reads -1.
struct LoopBytes {
  const unsigned char* data;
  size_t end;  // the loop's end, as an offset in the record
  int at(size_t offset) const { return offset < end ? data[offset] : -1; }
};

RecordedText recordText(const LoopBytes& bytes, size_t at) {
  RecordedText text;
  text.at = at;
  text.length = bytes.at(at);
  if (text.length >= 1) text.selector = bytes.at(at + 1);
  return text;
}

std::string recordLanguage(const LoopBytes& bytes, size_t at) {
  std::string code;
  for (size_t i = at; i < at + sizeof(kEventLanguage) && i < bytes.end; ++i) {
    code += static_cast<char>(bytes.data[i]);
  }
  return code;
}

// The descriptor whose tag is at `at`, its fields read where the layout
// puts them.
RecordedDescriptor recordDescriptor(const LoopBytes& bytes, size_t at) {
  RecordedDescriptor d;
  d.at = at;
  d.room = bytes.end - at;
  d.tag = bytes.at(at);
  d.length = bytes.at(at + 1);
  if (d.tag == kShortEventTag) {
    // language (3), then the name and the short text, each a length byte and its bytes
    d.language = recordLanguage(bytes, at + 2);
    d.name = recordText(bytes, at + 5);
    if (d.name.length >= 0) d.text = recordText(bytes, at + 6 + d.name.length);
  } else if (d.tag == kExtendedEventTag) {
    // number byte, language (3), the items with their length byte, then the text
    d.number = bytes.at(at + 2);
    d.language = recordLanguage(bytes, at + 3);
    d.items = bytes.at(at + 6);
    if (d.items >= 0) d.text = recordText(bytes, at + 7 + d.items);
  } else if (d.tag == kContentTag) {
    d.genre = bytes.at(at + 2);
    d.userByte = bytes.at(at + 3);
  } else if (d.tag == kParentalRatingTag) {
    d.language = recordLanguage(bytes, at + 2);
    d.rating = bytes.at(at + 5);
  }
  return d;
}

// Whether a field of a length byte at `at` and `length` bytes after it lies
// inside a descriptor body that ends at `bodyEnd`.
bool fieldFits(size_t at, int length, size_t bodyEnd) {
  return at < bodyEnd && length >= 0 && static_cast<size_t>(length) < bodyEnd - at;
}

bool takeText(const unsigned char* data, const RecordedText& field, size_t bodyEnd,
              std::string* text) {
  if (!fieldFits(field.at, field.length, bodyEnd)) return false;
  text->assign(reinterpret_cast<const char*>(data) + field.at + 1, field.length);
  return true;
}

// The table selector a stored text opens with, -1 for none.
int tableOf(const std::string& text) {
  if (text.empty() || static_cast<unsigned char>(text[0]) >= 0x20) return -1;
  return static_cast<unsigned char>(text[0]);
}

// The values of a short event descriptor that lies inside the loop, as far
// as its body holds them. Returns false when a field reaches past the body.
bool takeShortEvent(const unsigned char* data, const RecordedDescriptor& d, DecodedEvent* event) {
  const size_t bodyEnd = d.at + 2 + d.length;
  if (d.length < 3) return false;
  event->language = d.language;
  std::string name, text;
  if (!takeText(data, d.name, bodyEnd, &name)) return false;
  event->name = dropSelector(name);
  event->nameTable = tableOf(name);
  if (!takeText(data, d.text, bodyEnd, &text)) return false;
  event->shortText = dropSelector(text);
  event->shortTable = tableOf(text);
  event->hasShortEvent = true;
  return true;
}

// The same of an extended event descriptor: its text joins the long text.
bool takeExtendedEvent(const unsigned char* data, const RecordedDescriptor& d,
                       DecodedEvent* event) {
  const size_t bodyEnd = d.at + 2 + d.length;
  std::string text;
  if (d.length < 4 || !fieldFits(d.at + 6, d.items, bodyEnd) ||
      !takeText(data, d.text, bodyEnd, &text)) {
    return false;
  }
  event->longText += dropSelector(text);
  if (event->extendedCount == 0) event->longTable = tableOf(text);
  event->descriptorNumbers.push_back(d.number);
  ++event->extendedCount;
  return true;
}

std::string byteText(size_t at) { return " at byte " + std::to_string(at); }

std::string tagText(int tag) {
  char text[8];
  snprintf(text, sizeof(text), "0x%02X", tag);
  return text;
}

// Walks the descriptor loop, recording each descriptor and taking the values
// of the event descriptors. Returns false with *problem at the first one that
// reaches past the loop or whose fields reach past its body.
bool decodeDescriptors(const unsigned char* data, const LoopBytes& loop, DecodedEvent* event,
                       std::string* problem) {
  size_t at = kRecordHeaderSize;
  while (at < loop.end) {
    event->descriptors.push_back(recordDescriptor(loop, at));
    const RecordedDescriptor& d = event->descriptors.back();
    if (d.room < 2) {
      *problem = "descriptor header cut off" + byteText(at);
      return false;
    }
    if (static_cast<size_t>(d.length) > d.room - 2) {
      *problem =
          "descriptor " + tagText(d.tag) + byteText(at) + " reaches past the descriptor loop";
      return false;
    }
    bool fits = true;
    if (d.tag == kShortEventTag) fits = takeShortEvent(data, d, event);
    if (d.tag == kExtendedEventTag) fits = takeExtendedEvent(data, d, event);
    if (d.tag == kContentTag && d.length >= 2 && event->genre < 0) event->genre = d.genre;
    if (d.tag == kParentalRatingTag && d.length >= 4 && event->rating < 0) {
      event->ratingCountry = d.language;
      event->rating = d.rating;
    }
    if (!fits) {
      *problem =
          "a text of descriptor " + tagText(d.tag) + byteText(at) + " reaches past its descriptor";
      return false;
    }
    at += 2 + d.length;
  }
  return true;
}

}  // namespace

size_t buildEventRecord(uint16_t eventId, const DvbTime startTime, const BcdDuration duration,
                        const std::string& name, const std::string& shortText,
                        const std::string& longText, unsigned char* record,
                        TextCoding coding, const EventFacts& facts) {
  const unsigned char selector = tableSelectorFor(coding);
  const unsigned char* language = isLanguageCode(facts.language)
                                      ? reinterpret_cast<const unsigned char*>(facts.language.data())
                                      : kEventLanguage;
  const unsigned genre = genreName(facts.genre) != nullptr ? facts.genre : 0;
  const unsigned rating = isCountryCode(facts.ratingCountry) ? ratingOfAge(facts.minimumAge) : 0;
  const size_t ratingSize = rating != 0 ? kParentalRatingSize : 0;
  TextLengths kept = fitTexts(name, shortText, longText, coding, ratingSize);
  size_t loopLength = kept.name + kept.shortField + kFixedDescriptorSize + ratingSize +
                      kPieceOverhead * kept.pieces + kept.longText;

  unsigned char* p = record;
  *p++ = static_cast<unsigned char>(eventId >> 8);
  *p++ = static_cast<unsigned char>(eventId & 0xFF);
  memcpy(p, startTime, sizeof(DvbTime));
  p += sizeof(DvbTime);
  memcpy(p, duration, sizeof(BcdDuration));
  p += sizeof(BcdDuration);
  // running_status and free_CA_mode are 0.
  *p++ = static_cast<unsigned char>((loopLength >> 8) & 0x0F);
  *p++ = static_cast<unsigned char>(loopLength & 0xFF);

  p = putShortEvent(p, language, name, kept.name, shortText, kept.shortField, selector);
  p = putGenreAndRating(p, genre, facts.ratingCountry, rating);
  p = putExtendedEvents(p, language, longText, kept, selector);

  memcpy(p, kRecordTrailer, kRecordTrailerSize);
  p += kRecordTrailerSize;
  return static_cast<size_t>(p - record);
}

bool decodeEventRecord(const unsigned char* data, size_t length, DecodedEvent* event,
                       std::string* problem) {
  *event = DecodedEvent();
  if (length < kRecordHeaderSize) {
    *problem = "record of " + std::to_string(length) + " bytes, shorter than its 12-byte header";
    return false;
  }
  event->eventId = (data[0] << 8) | data[1];
  memcpy(event->startTime, data + 2, sizeof(DvbTime));
  memcpy(event->duration, data + 7, sizeof(BcdDuration));
  event->statusBits = data[10] >> 4;
  event->descriptorsLength = ((data[10] & 0x0F) << 8) | data[11];
  if (event->descriptorsLength > length - kRecordHeaderSize) {
    *problem = "descriptors_loop_length " + std::to_string(event->descriptorsLength) +
               " reaches past the record's " + std::to_string(length) + " bytes";
    return false;
  }
  const LoopBytes loop = {data, kRecordHeaderSize + event->descriptorsLength};
  event->trailer.assign(reinterpret_cast<const char*>(data) + loop.end, length - loop.end);
  return decodeDescriptors(data, loop, event, problem);
}

std::string dropSelector(const std::string& text) {
  if (text.empty()) return text;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first >= 0x20) return text;
  size_t skip = first == 0x10 ? 3 : first == 0x1F ? 2 : 1;
  return skip >= text.size() ? std::string() : text.substr(skip);
}
