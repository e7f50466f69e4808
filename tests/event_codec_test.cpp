#include "epgdb/event_codec.h"
#include "epgdb/record_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/event_dump.h"
#include "test_support.h"

namespace {

const unsigned char kStart[5] = {0xC0, 0x79, 0x12, 0x45, 0x00};
const unsigned char kDuration[3] = {0x01, 0x45, 0x00};

std::string buildRecord(const std::string& name, const std::string& shortText,
                        const std::string& longText, uint16_t eventId = 0x1234) {
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(eventId, kStart, kDuration, name, shortText, longText, record);
  EXPECT_LE(length, kEventRecordCapacity);
  return std::string(reinterpret_cast<const char*>(record), length);
}

TEST(EventCodecTest, BuildsTheDescriptorsByteForByte) {
  struct Case {
    const char* name;
    const char* shortText;
    const char* longText;
    const char* hex;
  } cases[] = {
      {"News", "", "",
       "12 34 C0 79 12 45 00 01 45 00 00 10 "
       "4D 0A 73 77 65 05 05 4E 65 77 73 00 "
       "54 02 00 00 FF FF FF FF"},
      {"News", "Hi.", "Abc",
       "12 34 C0 79 12 45 00 01 45 00 00 20 "
       "4D 0E 73 77 65 05 05 4E 65 77 73 04 05 48 69 2E "
       "54 02 00 00 "
       "4E 0A 00 73 77 65 00 04 05 41 62 63 "
       "FF FF FF FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hex, hexBytes(buildRecord(c.name, c.shortText, c.longText)))
        << c.name << " / " << c.shortText << " / " << c.longText;
  }
}

std::string buildWithFacts(const EventFacts& facts, const std::string& longText = "Abc") {
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(0x1234, kStart, kDuration, "News", "Hi.", longText, record,
                                   TextCoding::kSingleByte, facts);
  return std::string(reinterpret_cast<const char*>(record), length);
}

EventFacts facts(const char* language, unsigned genre, const char* country, unsigned age) {
  EventFacts f;
  f.language = language;
  f.genre = genre;
  f.ratingCountry = country;
  f.minimumAge = age;
  return f;
}

// The language of both event descriptors, the genre in the content
// descriptor and an age rating after it, byte for byte; what the layout
// cannot hold is left out rather than written wrong.
TEST(EventCodecTest, WritesLanguageGenreAndAgeRating) {
  const char* kHeader = "12 34 C0 79 12 45 00 01 45 00 ";
  const char* kShortRest = "05 05 4E 65 77 73 04 05 48 69 2E ";
  const char* kExtendedRest = "00 04 05 41 62 63 FF FF FF FF";
  struct Case {
    EventFacts facts;
    const char* loopLength;
    const char* language;  // both descriptors' code
    const char* middle;    // content and parental rating descriptors
  } cases[] = {
      {facts("ger", 0x11, "DEU", 12), "00 26 ", "67 65 72 ", "54 02 11 00 55 04 44 45 55 09 "},
      // Ages 4 and 18 are the ends of the byte's range; older is rated 18.
      {facts("swe", 0x43, "SWE", 4), "00 26 ", "73 77 65 ", "54 02 43 00 55 04 53 57 45 01 "},
      {facts("swe", 0x43, "SWE", 18), "00 26 ", "73 77 65 ", "54 02 43 00 55 04 53 57 45 0F "},
      {facts("swe", 0x43, "SWE", 21), "00 26 ", "73 77 65 ", "54 02 43 00 55 04 53 57 45 0F "},
      // All ages, no country, or a country not of three capitals: no rating.
      {facts("fre", 0x23, "FRA", 3), "00 20 ", "66 72 65 ", "54 02 23 00 "},
      {facts("fre", 0x23, "", 12), "00 20 ", "66 72 65 ", "54 02 23 00 "},
      {facts("fre", 0x23, "fra", 12), "00 20 ", "66 72 65 ", "54 02 23 00 "},
      {facts("fre", 0x23, "FR", 12), "00 20 ", "66 72 65 ", "54 02 23 00 "},
      // A genre the standard does not name, a language not of three small letters.
      {facts("dut", 0x1F, "", 0), "00 20 ", "64 75 74 ", "54 02 00 00 "},
      {facts("dut", 0xC0, "", 0), "00 20 ", "64 75 74 ", "54 02 00 00 "},
      {facts("DE", 0xB3, "", 0), "00 20 ", "73 77 65 ", "54 02 B3 00 "},
      {facts("de\n", 0xB3, "", 0), "00 20 ", "73 77 65 ", "54 02 B3 00 "},
  };
  for (const Case& c : cases) {
    const std::string expected = std::string(kHeader) + c.loopLength + "4D 0E " + c.language +
                                 kShortRest + c.middle + "4E 0A 00 " + c.language +
                                 kExtendedRest;
    const std::string record = buildWithFacts(c.facts);
    const std::string label = c.facts.language + " " + std::to_string(c.facts.genre) + " " +
                              c.facts.ratingCountry + " " + std::to_string(c.facts.minimumAge);
    EXPECT_EQ(expected, hexBytes(record)) << label;
    EXPECT_EQ("", checkRecord(record).problem) << label;
  }
}

TEST(EventCodecTest, CutsTheLongTextIntoNumberedPieces) {
  struct Case {
    size_t longLength;
    std::vector<unsigned> numberBytes;
    size_t recordLength;
  } cases[] = {
      {248, {0x00}, 32 + 9 + 248},
      {249, {0x01, 0x11}, 32 + 18 + 249},
      {497, {0x02, 0x12, 0x22}, 32 + 27 + 497},
  };
  for (const Case& c : cases) {
    std::string longText;
    for (size_t i = 0; i < c.longLength; ++i) longText += static_cast<char>('a' + i % 26);
    std::string record = buildRecord("News", "", longText);
    CheckedRecord event = checkRecord(record);
    EXPECT_EQ("", event.problem) << c.longLength;
    EXPECT_EQ(c.numberBytes, event.numberBytes) << c.longLength;
    EXPECT_EQ(longText, event.longText) << c.longLength;
    EXPECT_EQ(c.recordLength, record.size()) << c.longLength;
  }
  // Pieces are 248 bytes but the last: the second descriptor of 249 bytes
  // holds the one byte left over.
  std::string record = buildRecord("News", "", std::string(249, 'x'));
  EXPECT_EQ("4E 08 11 73 77 65 00 02 05 78 FF FF FF FF",
            hexBytes(record.substr(record.size() - 14)));
}

TEST(EventCodecTest, CutsTextsThatDoNotFitInsteadOfOverflowing) {
  // Name and short text share 249 bytes, the short text giving way first;
  // the long text takes what the 4096-byte record leaves.
  struct Case {
    size_t name, shortText, longText;      // given lengths
    size_t keptName, keptShort, keptLong;  // stored lengths
    size_t recordLength;
  } cases[] = {
      {100, 148, 0, 100, 148, 0, 100 + 149 + 28},
      {100, 149, 0, 100, 148, 0, 100 + 149 + 28},
      {247, 5, 0, 247, 1, 0, 247 + 2 + 28},
      {248, 5, 0, 248, 0, 0, 248 + 28},
      {249, 0, 0, 249, 0, 0, 249 + 28},
      {2047, 150, 2047, 249, 0, 2047, 249 + 28 + 9 * 9 + 2047},
      {4, 0, 3920, 4, 0, 3920, 4096},
      {4, 0, 3924, 4, 0, 3920, 4096},
      {0, 0, 3924, 0, 0, 3924, 4096},
      {0, 0, 3925, 0, 0, 3924, 4096},
      {0, 0, 100000, 0, 0, 3924, 4096},
      {249, 0, 100000, 249, 0, 3684, 4096},
      {204, 0, 5000, 204, 0, 3720, 4087},  // no room for a 16th piece
      {2047, 2047, 2047, 249, 0, 2047, 249 + 28 + 9 * 9 + 2047},
  };
  for (const Case& c : cases) {
    std::string label = std::to_string(c.name) + "/" + std::to_string(c.shortText) + "/" +
                        std::to_string(c.longText);
    std::string name(c.name, 'N');
    std::string shortText(c.shortText, 'S');
    std::string longText(c.longText, 'L');
    // A byte just past each kept length shows if a cut was off by one.
    if (c.keptName < c.name) name[c.keptName] = '-';
    if (c.keptShort < c.shortText) shortText[c.keptShort] = '-';
    if (c.keptLong < c.longText) longText[c.keptLong] = '-';
    std::string record = buildRecord(name, shortText, longText);
    CheckedRecord event = checkRecord(record);
    EXPECT_EQ("", event.problem) << label;
    // Each text is a run of one letter: its length tells what was kept.
    EXPECT_EQ(name.substr(0, c.keptName).size(), event.name.size()) << label;
    EXPECT_EQ(shortText.substr(0, c.keptShort).size(), event.shortText.size()) << label;
    EXPECT_EQ(longText.substr(0, c.keptLong).size(), event.longText.size()) << label;
    EXPECT_EQ(std::string::npos, (event.name + event.shortText + event.longText).find('-'))
        << label;
    EXPECT_EQ(c.recordLength, record.size()) << label;
  }
}

// The rating takes six bytes of the 4096: the long text gives them up.
TEST(EventCodecTest, TheAgeRatingStaysWithinTheRecordBound) {
  // Header, name "News" and short text "Hi." with their bytes, content,
  // rating, trailer and the 16 pieces' own bytes leave 3910 for the text.
  for (size_t longLength : {3909u, 3910u, 3911u, 100000u}) {
    const std::string record =
        buildWithFacts(facts("swe", 0x10, "SWE", 15), std::string(longLength, 'L'));
    CheckedRecord event = checkRecord(record);
    EXPECT_EQ("", event.problem) << longLength;
    EXPECT_LE(record.size(), kEventRecordCapacity) << longLength;
    EXPECT_EQ(std::min<size_t>(longLength, 3910), event.longText.size()) << longLength;
  }
}

TEST(EventCodecTest, FindsTheFirstFieldThatDisagrees) {
  const std::string good = buildRecord("News", "Hi.", "Abc");
  auto fault = [](const std::string& record) {
    // An exact-size copy, so that a read past the end would be caught.
    std::vector<unsigned char> bytes(record.begin(), record.end());
    return findRecordFault(bytes.data(), bytes.size());
  };
  EXPECT_EQ("", fault(good));
  EXPECT_EQ("", fault(buildRecord("", "", "")));
  EXPECT_EQ("", fault(buildRecord("", "", std::string(100000, 'L'))));
  struct Case {
    size_t offset;
    unsigned char byte;
    const char* fault;
  } cases[] = {
      {4, 0x24, "start time"},       {5, 0x5A, "start time"},
      {7, 0xA0, "duration"},         {8, 0x60, "duration"},
      {9, 0x0A, "duration"},         {10, 0x10, "running status"},
      {11, 0x21, "descriptors_loop_length"}, {12, 0x4E, "short event tag"},
      {14, 'E', "short event language"},     {18, 0x16, "event name"},
      {17, 0x20, "event name length"},       {23, 0x01, "short text"},
      {13, 0x0F, "short descriptor length"}, {28, 0x55, "content"},
      {32, 0x4D, "extended event tag"},      {38, 0x01, "extended header"},
      {33, 0x0B, "extended text"},           {34, 0x01, "descriptor numbers"},
      {44, 0xFE, "trailer"},
      // Table 0x15 is a coding of its own, but all texts share one table.
      {18, 0x15, "short text"},              {40, 0x15, "extended text"},
      // A language code is three small letters, the same in every descriptor.
      {15, 'W', "short event language"},     {36, 'x', "extended header"},
      {14, 'e', "extended header"},
      // A genre the standard names, or none; the user byte stays 0.
      {30, 0x1C, "content"},                 {30, 0xF0, "content"},
      {31, 0x01, "content"},                 {30, 0x11, ""},
  };
  for (const Case& c : cases) {
    std::string record = good;
    record[c.offset] = static_cast<char>(c.byte);
    EXPECT_EQ(c.fault, fault(record)) << c.offset << " " << hexBytes(&c.byte, 1);
  }
  // The parental rating: one entry, a country of three capitals, a rating
  // byte of an age 4 to 18.
  const std::string rated = buildWithFacts(facts("ger", 0x11, "DEU", 12));
  EXPECT_EQ("", fault(rated));
  struct RatedCase {
    size_t offset;
    unsigned char byte;
    const char* fault;
  } ratedCases[] = {
      {33, 0x05, "parental rating"},         {34, 'd', "parental rating"},
      {37, 0x00, "parental rating"},         {37, 0x10, "parental rating"},
      {37, 0x0F, ""},                        {32, 0x4E, "extended header"},
  };
  for (const RatedCase& c : ratedCases) {
    std::string record = rated;
    record[c.offset] = static_cast<char>(c.byte);
    EXPECT_EQ(c.fault, fault(record)) << "rated " << c.offset << " " << hexBytes(&c.byte, 1);
  }
  // A record cut anywhere is never well-formed.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE("", fault(good.substr(0, length))) << length;
  }
}

// Decodes from a heap copy of exactly `length` bytes, so that a read past
// the end shows under the address sanitizer.
bool decode(const std::string& record, size_t length, DecodedEvent* event, std::string* problem) {
  std::vector<unsigned char> copy(record.begin(), record.begin() + length);
  return decodeEventRecord(copy.data(), copy.size(), event, problem);
}

TEST(DecodeEventRecord, ReadsEveryField) {
  std::string record = fromHex(kRecordHex);
  ASSERT_EQ(48u, record.size());
  DecodedEvent event;
  std::string problem;
  ASSERT_TRUE(decode(record, record.size(), &event, &problem)) << problem;
  EXPECT_EQ(0x1234u, event.eventId);
  EXPECT_EQ("C0 79 12 45 00", hexBytes(event.startTime, 5));
  EXPECT_EQ("01 45 00", hexBytes(event.duration, 3));
  EXPECT_EQ(32u, event.descriptorsLength);
  EXPECT_EQ("swe", event.language);
  EXPECT_EQ("News", event.name);
  EXPECT_EQ("Hi.", event.shortText);
  EXPECT_EQ("Abc", event.longText);
  EXPECT_EQ(1, event.extendedCount);
  EXPECT_EQ(0, event.genre);
  EXPECT_EQ(-1, event.rating);
  EXPECT_EQ("1993-10-13 12:45:00 UTC", formatDvbStart(event.startTime));
  EXPECT_EQ("1:45:00", formatDuration(event.duration));
}

TEST(DecodeEventRecord, CutRecordsAreRefusedWithoutOverreading) {
  std::string record = fromHex(kRecordHex);
  // Every descriptor ends by byte 44; only the trailer may be missing.
  for (size_t length = 0; length <= record.size(); ++length) {
    DecodedEvent event;
    std::string problem;
    bool complete = decode(record, length, &event, &problem);
    EXPECT_EQ(length >= 44, complete) << "length " << length << ": " << problem;
    if (!complete) {
      EXPECT_FALSE(problem.empty()) << "length " << length;
    }
  }
}

TEST(DecodeEventRecord, LengthsPointingOutsideAreRefused) {
  struct Case {
    size_t offset;
    unsigned char value;
    const char* problem;
  } cases[] = {
      {10, 0x0F, "descriptors_loop_length"},    // 0xF20: far past the record
      {11, 0x30, "descriptors_loop_length"},    // 48 bytes of descriptors in 48
      {13, 0x40, "descriptor 0x4D at byte 12"}, // short event longer than the loop
      {17, 0x20, "descriptor 0x4D at byte 12"}, // event name longer than its descriptor
      {23, 0x09, "descriptor 0x4D at byte 12"}, // short text longer than its descriptor
      {33, 0x0F, "descriptor 0x4E at byte 32"}, // extended event past the loop
      {38, 0x07, "descriptor 0x4E at byte 32"}, // items longer than the descriptor
      {39, 0x09, "descriptor 0x4E at byte 32"}, // text longer than the descriptor
  };
  for (const Case& c : cases) {
    std::string record = fromHex(kRecordHex);
    record[c.offset] = static_cast<char>(c.value);
    DecodedEvent event;
    std::string problem;
    EXPECT_FALSE(decode(record, record.size(), &event, &problem)) << "byte " << c.offset;
    EXPECT_NE(std::string::npos, problem.find(c.problem)) << "byte " << c.offset << ": " << problem;
  }
}

TEST(DecodeEventRecord, ReadsBackWhatTheWriterBuilds) {
  const unsigned char start[5] = {0xD3, 0x55, 0x20, 0x30, 0x00};
  const unsigned char duration[3] = {0x01, 0x45, 0x00};
  struct Case {
    size_t longLength;
    int descriptors;
  } cases[] = {{0, 0}, {3, 1}, {248, 1}, {249, 2}, {497, 3}};
  for (const Case& c : cases) {
    std::string longText;
    for (size_t i = 0; i < c.longLength; ++i) longText += static_cast<char>('a' + i % 26);
    std::string name = "Alls\xe5ng p\xe5 Skansen\n";
    unsigned char record[kEventRecordCapacity];
    size_t length = buildEventRecord(0xBEEF, start, duration, name, "Sommar.", longText, record);
    DecodedEvent event;
    std::string problem;
    ASSERT_TRUE(decodeEventRecord(record, length, &event, &problem))
        << "long text " << c.longLength << ": " << problem;
    EXPECT_EQ(0xBEEFu, event.eventId) << c.longLength;
    EXPECT_EQ(name, event.name) << c.longLength;
    EXPECT_EQ("Sommar.", event.shortText) << c.longLength;
    EXPECT_EQ(longText, event.longText) << c.longLength;
    EXPECT_EQ(c.descriptors, event.extendedCount) << c.longLength;
  }
}

TEST(DecodeEventRecord, ReadsBackLanguageGenreAndRating) {
  const std::string record = buildWithFacts(facts("ger", 0x11, "DEU", 12), std::string(600, 'L'));
  DecodedEvent event;
  std::string problem;
  ASSERT_TRUE(decode(record, record.size(), &event, &problem)) << problem;
  EXPECT_EQ("ger", event.language);
  EXPECT_EQ(0x11, event.genre);
  EXPECT_EQ("DEU", event.ratingCountry);
  EXPECT_EQ(9, event.rating);
  EXPECT_EQ(std::string(600, 'L'), event.longText);
  EXPECT_EQ(3, event.extendedCount);
}

// A record in the UTF-8 coding: every text under table 0x15, cut and split
// into descriptors only between characters, and read back whole.
TEST(DecodeEventRecord, ReadsBackUtf8TextsSplitBetweenCharacters) {
  const unsigned char start[5] = {0xD3, 0x55, 0x20, 0x30, 0x00};
  const unsigned char duration[3] = {0x01, 0x45, 0x00};
  std::string greek;
  for (int i = 0; i < 300; ++i) greek += "\xCE\xB1";  // 600 bytes of two-byte letters
  std::string longText = "x" + greek;                 // so that 248 falls inside a letter
  struct Case {
    std::string name;
    std::string longText;
    size_t keptLong;  // bytes of the long text kept
    int descriptors;
  } cases[] = {
      {"\xCE\x95\xCE\xB9", longText, longText.size(), 3},
      {std::string(200, 'n'), longText, longText.size(), 3},
      // More than a record holds: cut where the last whole letter ends.
      {"N", longText + greek + greek + greek + greek + greek + greek + greek, 0, 16},
  };
  for (const Case& c : cases) {
    unsigned char record[kEventRecordCapacity];
    size_t length = buildEventRecord(0xBEEF, start, duration, c.name, "\xCE\xB1.", c.longText,
                                     record, TextCoding::kUtf8);
    EXPECT_EQ("", findRecordFault(record, length)) << c.longText.size();
    DecodedEvent event;
    std::string problem;
    ASSERT_TRUE(decodeEventRecord(record, length, &event, &problem)) << problem;
    EXPECT_EQ(0x15, event.nameTable);
    EXPECT_EQ(0x15, event.shortTable);
    EXPECT_EQ(0x15, event.longTable);
    EXPECT_EQ(c.name, event.name);
    // No descriptor's text starts inside a letter (a UTF-8 continuation byte).
    size_t at = kRecordHeaderSize + 2 + record[kRecordHeaderSize + 1] + kContentDescriptorSize;
    while (at + kRecordTrailerSize < length) {
      EXPECT_EQ(kExtendedEventTag, record[at]) << at;
      if (record[at + 7] > 1) {
        EXPECT_NE(0x80, record[at + 9] & 0xC0) << at;
      }
      at += 2 + record[at + 1];
    }
    size_t kept = c.keptLong != 0 ? c.keptLong : event.longText.size();
    EXPECT_EQ(kept, event.longText.size()) << c.longText.size();
    EXPECT_EQ(c.longText.substr(0, kept), event.longText) << c.longText.size();
    if (c.keptLong == 0) {
      EXPECT_GT(kept, 3800u);
      EXPECT_NE(0x80, static_cast<unsigned char>(c.longText[kept]) & 0xC0) << kept;
    }
    EXPECT_EQ(c.descriptors, event.extendedCount) << c.longText.size();
  }
}

}  // namespace
