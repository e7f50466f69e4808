// Entity decoding of a text run, compared with a plain rendering of its rules
// on std::string: five passes in order, each resuming its search at the
// position of the replacement it made. The decoder, which walks most runs
// once and falls back to its own passes where one walk could differ, must
// give the same bytes for every run, and never a longer one.
// The same run as a name or description (decodeRunText, in UTF-8 and in a
// single-byte charset): never longer than its room, no control byte, no
// blank at either end or two in a row, well-formed UTF-8.
#include <string>

#include "../tests/entity_passes.h"
#include "fuzz_support.h"
#include "guide/entities.h"
#include "guide/page_text.h"

namespace {

bool isWellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t more = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1
                : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 9;
    if (more == 9 || i + more >= text.size() + (more == 0 ? 1 : 0)) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

void checkRunText(const std::string& run, const char* charset) {
  PageCharset chosen;
  findPageCharset(charset, &chosen);
  std::string text(decodedTextRoom(run.size()), '\0');
  size_t length = decodeRunText(run.data(), run.size(), chosen, &text[0]);
  require(length <= decodedTextRoom(run.size()), "a run's text fits its room", escaped(run));
  text.resize(length);
  for (unsigned char byte : text) {
    require(byte >= 0x20 && byte != 0x7F, "a run's text holds no control byte", escaped(run));
  }
  require(text.empty() || (text.front() != ' ' && text.back() != ' '),
          "a run's text has no blank at either end", escaped(run));
  require(text.find("  ") == std::string::npos, "one blank between words", escaped(run));
  require(isWellFormedUtf8(text), "a run's text is well-formed UTF-8",
          escaped(run) + " -> " + escaped(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string run(reinterpret_cast<const char*>(data), size);
  std::string decoded = run;
  decodeEntities(&decoded);
  std::string expected = entity_passes::decodeInFivePasses(run);
  require(decoded == expected, "decodeEntities follows its five passes",
          "run: " + escaped(run) + "\ndecoded: " + escaped(decoded) +
              "\nexpected: " + escaped(expected));
  require(decoded.size() <= run.size(), "decoding never lengthens a run", escaped(run));
  checkRunText(run, "utf-8");
  checkRunText(run, "windows-1251");
  return 0;
}
