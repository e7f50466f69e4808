// Enigma's configuration file, read as a run reads it. The input's first byte
// says whether epg.db's journal file lies in the database directory and after
// how many pauses it goes away; "@DIR@" in the rest stands for that
// directory. The wait must end after exactly those pauses, never sleeping,
// and the settings found must be usable.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "run/receiver_settings.h"

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Platform platform = fuzzPlatform();
  const std::string directory = scratchDirectory() + "/hdd";
  static bool made = mkdir(directory.c_str(), 0755) == 0;
  require(made, "the database directory can be made");
  const std::string journal = directory + "/epg.db-journal";

  bool withJournal = (data[0] & 0x80) != 0;
  unsigned pausesUntilGone = data[0] & 3;
  std::string text = replaceAll(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                "@DIR@", directory);
  writeScratchFile(platform.paths.enigmaConfigPath, text);
  if (withJournal) writeScratchFile(journal, "");

  unsigned pauses = 0;
  platform.sleepSeconds = [&](unsigned seconds) {
    require(seconds == 10, "the journal is checked every 10 seconds");
    ++pauses;
    if (pauses >= pausesUntilGone) unlink(journal.c_str());
    require(pauses <= pausesUntilGone + 1, "the wait ends once the journal is gone",
            escaped(text));
  };

  ReceiverSettings settings;
  bool found = readReceiverSettings(platform, &settings);
  unlink(journal.c_str());
  if (!found) return 0;
  const std::string& path = settings.databasePath;
  require(path.size() >= 6 && path.compare(path.size() - 6, 6, "epg.db") == 0,
          "the database path names epg.db", escaped(path));
  require(path.find("//") == std::string::npos, "the database path has no doubled slash",
          escaped(path));
  require(!settings.receiverOffset.empty(), "a time zone that was found is not empty",
          escaped(text));
  return 0;
}
