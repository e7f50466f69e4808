#include "guide/page_download.h"

#include <cstdio>
#include <vector>

namespace {

// Characters [position, position + length) of a text, fewer or none where it
// ends earlier.
std::string partOf(const std::string& text, size_t position, size_t length) {
  if (position >= text.size()) return std::string();
  return text.substr(position, length);
}

void replaceEvery(std::string* text, const char* placeholder, const std::string& value) {
  const std::string key(placeholder);
  size_t position = text->find(key);
  while (position != std::string::npos) {
    text->replace(position, key.size(), value);
    // Carry on behind the value, so that no value is ever searched again.
    position = text->find(key, position + value.size());
  }
}

bool pageFileReadable(const Platform& platform) {
  FILE* page = fopen(platform.pageFilePath.c_str(), "rb");
  if (page == nullptr) return false;
  fclose(page);
  return true;
}

}  // namespace

void buildPageAddress(std::string* pageAddress, int dayIndex, const std::string& dateText) {
  replaceEvery(pageAddress, "(nr)", std::to_string(dayIndex));
  replaceEvery(pageAddress, "(NR)", std::to_string(static_cast<long long>(dayIndex) + 1));
  replaceEvery(pageAddress, "(yyyy)", partOf(dateText, 0, 4));
  replaceEvery(pageAddress, "(mm)", partOf(dateText, 4, 2));
  replaceEvery(pageAddress, "(dd)", partOf(dateText, 6, 2));
}

void downloadPage(const std::string& pageAddress, int debugLevel, const Platform& platform) {
  if (debugLevel >= 1) {
    fputs("Webpage: ", platform.out);
    fwrite(pageAddress.data(), 1, pageAddress.size(), platform.out);
    fputs("\n", platform.out);
  }
  remove(platform.pageFilePath.c_str());

  // The address is one argument of wget and passes no shell, so whatever it
  // holds reaches the server as written; "--" keeps an address that starts
  // with "-" from being taken as an option. One try per attempt, and a
  // network timeout below the attempt's own limit.
  const std::vector<std::string> command = {
      "wget", "-q", "--tries=1", "--timeout=30", "-O", platform.pageFilePath, "--", pageAddress};
  platform.runProgram(command, kDownloadAttemptSeconds);
  if (pageFileReadable(platform)) return;

  platform.sleepSeconds(2);
  fputs("Try one more time...\n", platform.out);
  platform.runProgram(command, kDownloadAttemptSeconds);
}
