// The eitData record, both ways: built from an event's fields and texts,
// and taken apart again, as event_layout.h lays it out. The writer builds
// the records it stores; orvane-dump, the replacing of changed programmes
// and the checks of stored rows read them with the one decoder here, and
// findRecordFault (record_faults.h) holds what the decoder read to the
// layout the builder writes.
#ifndef ORVANE_EPGDB_EVENT_CODEC_H_
#define ORVANE_EPGDB_EVENT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/time_texts.h"
#include "epgdb/event_layout.h"
#include "epgdb/text_coding.h"

// What a record says of its event besides the times and texts.
struct EventFacts {
  std::string language = "swe";  // the texts' ISO 639-2 code: three letters a-z
  unsigned genre = 0;            // content nibbles of a named genre (genreName); 0 none
  std::string ratingCountry;     // ISO 3166 alpha-3 code, three letters A-Z; "" no rating
  unsigned minimumAge = 0;       // the age rating: 0 none, under 4 (all ages) none either
};

// Builds the eitData record into `record` (kEventRecordCapacity bytes) and
// returns its length. The texts are stored as given (encodeText makes them),
// each opened by the table byte of `coding`. Texts that do not fit are cut,
// never refused: the short text first, then the name, so that name + short
// text fit their descriptor; then the long text, so that the record fits the
// buffer. A cut, and the split of the long text into its descriptors, never
// falls inside a character. `facts` give the language code (one that is not
// three letters a-z gives "swe"), the content descriptor's genre (one the
// standard does not name gives 0x00), and a parental rating descriptor after
// the content descriptor when there is a country of three letters A-Z and an
// age of 4 or more (the rating is the age - 3, an age over 18 is rated 18).
size_t buildEventRecord(uint16_t eventId, const DvbTime startTime, const BcdDuration duration,
                        const std::string& name, const std::string& shortText,
                        const std::string& longText, unsigned char* record,
                        TextCoding coding = TextCoding::kSingleByte,
                        const EventFacts& facts = EventFacts());

// A text field of a short or extended event descriptor as recorded: where
// its length byte is, that byte, and the selector byte that opens a text
// that is not empty. -1 for a byte past the descriptor loop.
struct RecordedText {
  size_t at = 0;
  int length = -1;
  int selector = -1;
};

// One descriptor of the loop as the decoder met it. Besides its place, tag
// and length byte, the fields that the layout puts in a short event, content
// or extended event descriptor are read where the layout puts them, as far
// as the descriptor loop reaches, whatever the length byte says: a length
// that disagrees with its fields shows so. -1 for a byte past the loop.
struct RecordedDescriptor {
  size_t at = 0;         // its tag's offset in the record
  size_t room = 0;       // bytes from its tag to the end of the loop
  int tag = -1;
  int length = -1;       // its length byte: the bytes of its body
  std::string language;  // short and extended event: the code's bytes inside the loop;
                         // parental rating: the country code's
  RecordedText name;     // short event
  RecordedText text;     // short event: the short text; extended event: its text
  int number = -1;       // extended event: descriptor_number / last_descriptor_number
  int items = -1;        // extended event: length_of_items
  int genre = -1;        // content: the content nibbles
  int userByte = -1;     // content: the user byte
  int rating = -1;       // parental rating: the first entry's rating byte
};

// One event record taken apart. Texts are the stored bytes with each text's
// character-table selector dropped; the long text joins the texts of all
// extended event descriptors in record order.
struct DecodedEvent {
  unsigned eventId = 0;
  DvbTime startTime = {};
  BcdDuration duration = {};
  unsigned statusBits = 0;          // running_status and free_CA_mode: the header's 4 bits
                                    // before descriptors_loop_length
  size_t descriptorsLength = 0;     // descriptors_loop_length as recorded
  bool hasShortEvent = false;       // a short event descriptor was found
  std::string language;             // its ISO 639 code
  int genre = -1;                   // the first content descriptor's first nibbles; -1 none
  std::string ratingCountry;        // the first parental rating's country code
  int rating = -1;                  // ... and rating byte (minimum age - 3); -1 none
  std::string name;
  std::string shortText;
  std::string longText;
  int extendedCount = 0;            // extended event descriptors found
  std::vector<unsigned> descriptorNumbers;  // each one's descriptor_number /
                                            // last_descriptor_number byte, in order
  // The character-table selector each text opened with (the first extended
  // descriptor's for the long text); -1 for a text without one.
  int nameTable = -1;
  int shortTable = -1;
  int longTable = -1;
  // The record's framing as recorded, for findRecordFault: the descriptors
  // in record order, up to the one where decoding stopped, and the bytes
  // after the descriptor loop (the trailer).
  std::vector<RecordedDescriptor> descriptors;
  std::string trailer;
};

// The one decoder of eitData records, for the dump and for checks of stored
// rows. It reads any record whose lengths hold, also one that another
// writer made; findRecordFault says whether a record is exactly what
// buildEventRecord writes. Decodes one record of `length` bytes. Returns
// true when every length in it stays inside the record; false with
// *problem saying where it does not, the fields read up to there filled in.
// Never reads past data + length.
bool decodeEventRecord(const unsigned char* data, size_t length, DecodedEvent* event,
                       std::string* problem);

// A DVB text's bytes without its leading character-table selector (a byte
// below 0x20; 0x10 takes two more bytes with it, 0x1F one more).
std::string dropSelector(const std::string& text);

#endif  // ORVANE_EPGDB_EVENT_CODEC_H_
