// Prints what the scraper makes of guide pages: for each page file, the
// clock lines the scraper prints at debug level 1 (every clock's size, why
// one was passed over, every time line) for locklen 0 and 4, then the
// listing. Used to compare scrapers before and after a change of the text
// bytes: the clock lines must stay byte for byte.
//   clock_lines [-clocks] PAGE...    (-clocks leaves the listings out)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guide/page_scraper.h"

namespace {

std::string readStream(FILE* stream) {
  fflush(stream);
  rewind(stream);
  std::string text;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), stream)) > 0) text.append(chunk, got);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool clocksOnly = argc > 1 && strcmp(argv[1], "-clocks") == 0;
  for (int i = clocksOnly ? 2 : 1; i < argc; ++i) {
    for (long locklen : {0L, 4L}) {
      FILE* page = fopen(argv[i], "rb");
      if (page == nullptr) {
        printf("=== %s: cannot open\n", argv[i]);
        continue;
      }
      FILE* listing = tmpfile();
      FILE* out = tmpfile();
      ListingTail tail = ListingTail::kRecordComplete;
      scrapeStream(page, listing, "20240312", locklen, 1, &tail, out);
      printf("=== %s locklen %ld\n", argv[i], locklen);
      std::string clocks = readStream(out);
      fwrite(clocks.data(), 1, clocks.size(), stdout);
      if (!clocksOnly && locklen == 0) {
        printf("--- listing\n");
        std::string text = readStream(listing);
        fwrite(text.data(), 1, text.size(), stdout);
        printf("\n");
      }
      fclose(page);
      fclose(listing);
      fclose(out);
    }
  }
  return 0;
}
