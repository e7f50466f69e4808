// The event record builder on texts of any length and bytes, and on any
// language, genre, country and age. The record must be well-formed, at most
// kEventRecordCapacity bytes, and hold each text or a cut-off start of it;
// texts that fit are kept whole; a language, genre and rating that the
// layout holds are kept, any other is left out.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "epgdb/content_genres.h"
#include "epgdb/event_codec.h"
#include "epgdb/record_faults.h"
#include "epgdb/time_coding.h"
#include "fuzz_support.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0 && start.size() <= text.size();
}

// A text from the input, stretched by repeating it so that the fuzzer also
// reaches lengths far beyond what the record holds.
std::string takeText(FuzzedDataProvider* input) {
  unsigned repeats = input->ConsumeIntegralInRange<unsigned>(1, 64);
  std::string piece = input->ConsumeRandomLengthString(512);
  std::string text;
  for (unsigned i = 0; i < repeats; ++i) text += piece;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  uint16_t eventId = input.ConsumeIntegral<uint16_t>();
  uint16_t mjd = input.ConsumeIntegral<uint16_t>();
  const unsigned char start[5] = {static_cast<unsigned char>(mjd >> 8),
                                  static_cast<unsigned char>(mjd & 0xFF),
                                  toBcd(input.ConsumeIntegralInRange<long>(0, 23)),
                                  toBcd(input.ConsumeIntegralInRange<long>(0, 59)),
                                  toBcd(input.ConsumeIntegralInRange<long>(0, 59))};
  const unsigned char duration[3] = {toBcd(input.ConsumeIntegralInRange<long>(0, 99)),
                                     toBcd(input.ConsumeIntegralInRange<long>(0, 59)),
                                     toBcd(input.ConsumeIntegralInRange<long>(0, 59))};
  std::string name = takeText(&input);
  std::string shortText = takeText(&input);
  std::string longText = takeText(&input);

  const TextCoding coding = input.ConsumeBool() ? TextCoding::kUtf8 : TextCoding::kSingleByte;
  EventFacts facts;
  facts.language = input.ConsumeRandomLengthString(4);
  facts.genre = input.ConsumeIntegral<uint8_t>();
  facts.ratingCountry = input.ConsumeRandomLengthString(4);
  facts.minimumAge = input.ConsumeIntegralInRange<unsigned>(0, 30);
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(eventId, start, duration, name, shortText, longText, record,
                                   coding, facts);
  std::string context = std::to_string(name.size()) + "/" + std::to_string(shortText.size()) +
                        "/" + std::to_string(longText.size());
  require(length <= kEventRecordCapacity, "a record fits its buffer", context);
  std::string fault = findRecordFault(record, length);
  require(fault.empty(), "every built record is well-formed", fault + " " + context);

  DecodedEvent event;
  std::string problem;
  require(decodeEventRecord(record, length, &event, &problem), "a built record decodes", problem);
  require(event.eventId == eventId, "the event id is kept", context);
  auto lettersBetween = [](const std::string& code, char first, char last) {
    if (code.size() != 3) return false;
    for (char c : code) {
      if (c < first || c > last) return false;
    }
    return true;
  };
  const bool languageKept = lettersBetween(facts.language, 'a', 'z');
  require(event.language == (languageKept ? facts.language : "swe"),
          "a language of three small letters is kept, any other is swe", facts.language);
  require(event.genre == (genreName(facts.genre) != nullptr ? static_cast<int>(facts.genre) : 0),
          "a named genre is kept, any other is none", std::to_string(facts.genre));
  const bool rated = lettersBetween(facts.ratingCountry, 'A', 'Z') && facts.minimumAge >= 4;
  const int rating = !rated ? -1 : facts.minimumAge > 18 ? 15 : static_cast<int>(facts.minimumAge) - 3;
  require(event.rating == rating && (!rated || event.ratingCountry == facts.ratingCountry),
          "an age of 4 or more with a country is rated, 18 at most", facts.ratingCountry);
  require(startsWith(name, event.name) && startsWith(shortText, event.shortText) &&
              startsWith(longText, event.longText),
          "each text is kept or cut at its end", context);

  // Name and short text (with its selector byte) share 249 bytes; the long
  // text gets at most 16 pieces of 248 bytes and what the record leaves.
  size_t shortField = shortText.empty() ? 0 : shortText.size() + 1;
  size_t pieces = (longText.size() + 247) / 248;
  const size_t ratingSize = rated ? kParentalRatingSize : 0;
  bool fits = name.size() + shortField <= kNameAndShortLimit && pieces <= 16 &&
              28 + ratingSize + name.size() + shortField + 9 * pieces + longText.size() <=
                  kEventRecordCapacity;
  // Under UTF-8 a descriptor may end a few bytes early, before a character.
  if (fits && coding == TextCoding::kSingleByte) {
    require(event.name == name && event.shortText == shortText && event.longText == longText,
            "texts that fit are kept whole", context);
  }
  return 0;
}
