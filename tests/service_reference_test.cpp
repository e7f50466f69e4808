/*
 * Checks readServiceFields on text meant to begin with ten colon-separated hexadecimal fields. It
 * returns kTen with a key that has leading zeros dropped and letters upper-cased, plus the offset
 * in the raw text just past the tenth field. Text that runs out first, including empty text, gives
 * kFewer. An empty field, a blank, a non-hex digit or another separator gives kMalformed. On
 * either of those two results the key and offset are left as passed in.
 */
#include "guide/service_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServiceReference, TheTenFieldsAndTheirKey) {
  // end counts characters of the raw text up to the tenth field, leaving out the trailing colon.
  // The first case gives 30 for its 31-character text. The 0D52:053C case gives 35, two more than
  // its 33-character key.
  struct Case {
    const char* text;
    ServiceFields fields;
    const char* key;  // for kTen
    size_t end;       // for kTen
  } cases[] = {
      {"1:0:19:1B1F:C4A:1:C00000:0:0:0:", ServiceFields::kTen, "1:0:19:1B1F:C4A:1:C00000:0:0:0", 30},
      {"1:0:19:1B1F:C4A:1:C00000:0:0:0", ServiceFields::kTen, "1:0:19:1B1F:C4A:1:C00000:0:0:0", 30},
      // Leading zeros and letter case do not count.
      {"1:0:1:0D52:053C:FE00:FFFF0000:0:0:0:", ServiceFields::kTen, "1:0:1:D52:53C:FE00:FFFF0000:0:0:0", 35},
      {"1:0:1:d52:53c:fe00:ffff0000:0:0:0:", ServiceFields::kTen, "1:0:1:D52:53C:FE00:FFFF0000:0:0:0", 33},
      {"0001:00:1:0:0:0:0:0:0:000:", ServiceFields::kTen, "1:0:1:0:0:0:0:0:0:0", 25},
      // A stream: the address and name after the tenth field are not part of the key.
      {"4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/svt1.m3u8:SVT 1", ServiceFields::kTen,
       "4097:0:1:1:0:0:0:0:0:0", 22},
      {"1:0:19:1B1F:C4A:1:C00000:0:0:", ServiceFields::kFewer, "", 0},
      {"1:0:19:1B1F:C4A", ServiceFields::kFewer, "", 0},
      {"1:0:19:", ServiceFields::kFewer, "", 0},
      {"", ServiceFields::kFewer, "", 0},
      {"1:0:1::3:46:E010000:0:0:0:", ServiceFields::kMalformed, "", 0},
      {"1:0:1:3EB:3:46:E010000:0:0:0 :", ServiceFields::kMalformed, "", 0},
      {"1:0:1:3EG:3:46:E010000:0:0:0:", ServiceFields::kMalformed, "", 0},
      {"1_0_1_3EB_3_46_E010000_0_0_0", ServiceFields::kMalformed, "", 0},
      {" 1:0:1:3EB:3:46:E010000:0:0:0:", ServiceFields::kMalformed, "", 0},
  };
  for (const Case& c : cases) {
    // These sentinels show whether the call wrote its outputs. The else branch expects them
    // unchanged for kFewer and kMalformed.
    std::string key = "untouched";
    size_t end = 99;
    const std::string text = c.text;
    EXPECT_EQ(c.fields, readServiceFields(text.data(), text.size(), &key, &end)) << c.text;
    if (c.fields == ServiceFields::kTen) {
      EXPECT_EQ(c.key, key) << c.text;
      EXPECT_EQ(c.end, end) << c.text;
    } else {
      EXPECT_EQ("untouched", key) << c.text;
      EXPECT_EQ(99u, end) << c.text;
    }
  }
}

}  // namespace
