// Entity decoding of a text run, compared with a plain rendering of its rules
// on std::string: five passes in order, each resuming its search at the
// position of the replacement it made. The decoder, which walks most runs
// once and falls back to its own passes where one walk could differ, must
// give the same bytes for every run, and never a longer one.
#include <string>

#include "../tests/entity_passes.h"
#include "fuzz_support.h"
#include "guide/entities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string run(reinterpret_cast<const char*>(data), size);
  std::string decoded = run;
  decodeEntities(&decoded);
  std::string expected = entity_passes::decodeInFivePasses(run);
  require(decoded == expected, "decodeEntities follows its five passes",
          "run: " + escaped(run) + "\ndecoded: " + escaped(decoded) +
              "\nexpected: " + escaped(expected));
  require(decoded.size() <= run.size(), "decoding never lengthens a run", escaped(run));
  return 0;
}
