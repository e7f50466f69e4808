#include "guide/entities.h"

#include <gtest/gtest.h>

#include <string>

#include "entity_passes.h"
#include "test_support.h"

namespace {

TEST(DecodeEntities, ReferencesTable) {
  struct Case {
    std::string run;
    std::string decoded;
  } cases[] = {
      {"&#229;", "\xE5"},
      {"&#8211;", "\x13"},  // 8211 % 256
      {"&#x41;", ")"},      // the digits 4 and 1
      {"&#12345;", "\xD2;"},
      {"&#0;", ""},
      {"&#;", ""},
      {"&#38;#65;", "A"},
      {"&#65", "A"},
      {"x&#", "x"},
      {"&#10;", "\n"},
      {"&#1234567", std::string("\xD2") + "67"},
      {"&nbsp;", ""},
      {"a&nbsp;b&nbspc", "abc"},
      {"&amp;amp;", "&"},
      {"&quot;Nyheter&quot;", "'Nyheter'"},
      {"&#38;amp;", "&"},
      {"&amp;#65;", "&#65;"},
      {"&amp;nbsp;", "&nbsp;"},
      // A removal does not look back: the inner reference goes in one pass,
      // the one it leaves behind in the next.
      {"&nb&nbsp;sp;", ";"},
      // A pass that finds none of its references in the run as it was still
      // runs on the ones an earlier pass made.
      {"&a&nbsp;mp;", "&"},
      {"&#38;quot;x", "'x"},
      {"&q&#117;ot;", "'"},
      {"&lt;b&gt; &auml;", "&lt;b&gt; &auml;"},
      {"R&amp;B &#229;t", "R&B \xE5t"},
      // The '&' that "&amp;" leaves is met by the last pass.
      {"&amp;quot;", "'"},
      {"&amp;amp;quot;x", "'x"},
      // A removal joins what an earlier '&' and the bytes after it make.
      {"&amp;&nbsp;quot;", "'"},
      {"&nbsp&#0;;", ""},
      {"&quo&#0;t;", "'"},
      // A numeric reference takes an '&' as its last byte.
      {"&#1234&nbsp;", "\xD2nbsp;"},
      {"&#59;&nbsp", ";"},
  };
  for (const Case& c : cases) {
    std::string run = c.run;
    decodeEntities(&run);
    EXPECT_EQ(hexBytes(c.decoded), hexBytes(run)) << c.run;
    // The scraper's form, into a buffer of the run's size.
    std::string out(c.run.size(), '\0');
    out.resize(decodeEntities(c.run.data(), c.run.size(), &out[0]));
    EXPECT_EQ(hexBytes(c.decoded), hexBytes(out)) << c.run;
  }
}

// Runs put together from pieces of references, where one reference is most
// likely to make, break or join another: every one decodes as the five plain
// passes decode it.
TEST(DecodeEntities, AgreesWithFivePlainPassesOnRunsOfReferencePieces) {
  const char* pieces[] = {"&",     "#",      ";",     "amp;",  "nbsp",   "nbsp;", "quot;",
                          "&amp;", "&nbsp;", "&nbsp", "&quot;", "&#",    "&#38;", "&#0;",
                          "&#59;", "&#97;",  "&#109;", "&#112;", "&#256;", "a",    "q",
                          "o",     "t",      "p",     "1",      " ",      "&#10;", "&#229;"};
  const size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
  unsigned seed = 12345;
  auto draw = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string run;
    for (unsigned k = draw(10); k > 0; --k) run += pieces[draw(pieceCount)];
    std::string decoded = run;
    decodeEntities(&decoded);
    ASSERT_EQ(hexBytes(entity_passes::decodeInFivePasses(run)), hexBytes(decoded)) << run;
  }
}

// A run bound for one listing line keeps no line end that a reference makes,
// whether the one walk or the passes decode it; everything else decodes as
// decodeEntities decodes it.
TEST(DecodeEntities, OnOneLineDropsLineEndsFromReferences) {
  struct Case {
    std::string run;
    std::string decoded;
  } cases[] = {
      {"Ny&#10;heter", "Nyheter"},
      {"&#10;&#10;", ""},
      {"&#38;#10;x", "x"},
      {"Bra&#10;&nbsp;.", "Bra."},
      {"R&amp;B &#229;t", "R&B \xE5t"},
      {"&a&nbsp;mp;", "&"},
      {"Nyheter", "Nyheter"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out(c.run.size(), '\0');
    out.resize(decodeEntitiesOnOneLine(c.run.data(), c.run.size(), &out[0]));
    EXPECT_EQ(hexBytes(c.decoded), hexBytes(out)) << c.run;
  }
}

}  // namespace
