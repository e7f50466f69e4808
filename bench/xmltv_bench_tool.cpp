// The XMLTV figures: a generated guide of many channels, read by the XMLTV
// reader next to expat alone on the same bytes (one channel, and every
// channel in one pass), and one feed's channel stored into a new epg.db.
//
//   orvane_xmltv_bench make FILE MB CHANNELS   a guide of about MB megabytes
//                                              (FILE, FILE.gz and FILE.xz beside it)
//   orvane_xmltv_bench rates FILE CHANNELS     the rates, median of 3
//   orvane_xmltv_bench read FILE CHANNEL       one read, for /usr/bin/time -v
//   orvane_xmltv_bench source DIR CHANNELS DAYS PER_DAY REFS MAPPED BOX_SERVICES BOX_EVENTS
//                                              a week's guide for a <source> run
//                                              (DIR/week.xml.xz, PER_DAY programmes
//                                              a day, a map of REFS services an
//                                              id, of MAPPED ids spread over the
//                                              guide or of all when 0) and the
//                                              box's own guide (DIR/box.db)
//   orvane_xmltv_bench floor DIR CHANNELS DAYS REFS MAPPED
//                                              the figures a whole run of them
//                                              stands next to: the read and the
//                                              floor of storing
#include <expat.h>
#include <lzma.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/time_coding.h"
#include "epgdb/xmltv_dump.h"
#include "guide/genre_table.h"
#include "guide/xmltv_listing.h"
#include "guide/xmltv_reader.h"
#include "run/pass_routing.h"
#include "run/store_step.h"
#include "bench_support.h"
#include "epgdb/event_codec.h"
#include "epgdb/text_coding.h"
#include "guide/document_bytes.h"

namespace {

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string channelId(int n) { return "ch" + std::to_string(n) + ".bench"; }

// Words of 3 to 10 letters from a small generator, so that the text
// compresses about as well as real guide text does (3-5 fold).
std::vector<std::string> makeWords() {
  std::vector<std::string> words;
  unsigned state = 12345;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    int length = 3 + static_cast<int>((state >> 8) % 8);
    for (int k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      word += static_cast<char>('a' + (state >> 16) % 26);
    }
    if (i % 7 == 0) word += "\xC3\xA5";
    words.push_back(word);
  }
  return words;
}

// Writes the guide as xz (preset 6, xz's default) as it is made.
class XzWriter {
 public:
  explicit XzWriter(const std::string& path) : file_(fopen(path.c_str(), "wb")) {
    ok_ = file_ != nullptr && lzma_easy_encoder(&stream_, 6, LZMA_CHECK_CRC64) == LZMA_OK;
  }
  ~XzWriter() {
    lzma_end(&stream_);
    if (file_ != nullptr) fclose(file_);
  }
  bool ok() const { return ok_; }
  void write(const std::string& bytes, bool last) {
    stream_.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
    stream_.avail_in = bytes.size();
    lzma_ret result;
    do {
      uint8_t out[64 * 1024];
      stream_.next_out = out;
      stream_.avail_out = sizeof(out);
      result = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
      fwrite(out, 1, sizeof(out) - stream_.avail_out, file_);
    } while (result == LZMA_OK && (stream_.avail_in > 0 || (last && result != LZMA_STREAM_END)));
  }

 private:
  FILE* file_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ok_ = false;
};

int make(const std::string& path, long megabytes, int channels) {
  std::vector<std::string> words = makeWords();
  FILE* plain = fopen(path.c_str(), "wb");
  gzFile packed = gzopen((path + ".gz").c_str(), "wb6");
  XzWriter xz(path + ".xz");
  if (plain == nullptr || packed == nullptr || !xz.ok()) return 1;
  const long total = megabytes << 20;
  const long perChannel = total / channels;
  unsigned state = 777;
  auto word = [&]() -> const std::string& {
    state = state * 1103515245u + 12345u;
    return words[(state >> 8) % words.size()];
  };
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    out += "  <channel id=\"" + channelId(c) + "\"><display-name>Channel " + std::to_string(c) +
           "</display-name></channel>\n";
  }
  long written = 0;
  long programmes = 0;
  const time_t today = time(nullptr) / 86400 * 86400;
  for (int c = 0; c < channels; ++c) {
    long channelBytes = 0;
    time_t start = today + 6 * 3600;
    while (channelBytes < perChannel) {
      time_t stop = start + 60 * (20 + static_cast<int>(word().size()) * 5);
      std::string p = "  <programme start=\"" + formatXmltvTime(start) + "\" stop=\"" +
                      formatXmltvTime(stop) + "\" channel=\"" + channelId(c) + "\">\n";
      p += "    <title lang=\"sv\">" + word() + " " + word() + "</title>\n";
      p += "    <sub-title lang=\"sv\">" + word() + " " + word() + " " + word() + "</sub-title>\n";
      p += "    <desc lang=\"sv\">";
      int count = 25 + static_cast<int>(state % 40);
      for (int k = 0; k < count; ++k) p += word() + (k % 9 == 8 ? ". " : " ");
      p += "</desc>\n    <category lang=\"en\">Series</category>\n  </programme>\n";
      out += p;
      channelBytes += static_cast<long>(p.size());
      ++programmes;
      start = stop;
      if (out.size() > (1 << 20)) {
        fwrite(out.data(), 1, out.size(), plain);
        gzwrite(packed, out.data(), static_cast<unsigned>(out.size()));
        xz.write(out, false);
        written += static_cast<long>(out.size());
        out.clear();
      }
    }
  }
  out += "</tv>\n";
  fwrite(out.data(), 1, out.size(), plain);
  gzwrite(packed, out.data(), static_cast<unsigned>(out.size()));
  xz.write(out, true);
  written += static_cast<long>(out.size());
  fclose(plain);
  gzclose(packed);
  printf("%s: %ld bytes, %ld programmes of %d channels\n", path.c_str(), written, programmes,
         channels);
  return 0;
}

// Expat alone: the same blocks, no handlers. Returns the bytes parsed.
long expatAlone(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  XML_Parser parser = XML_ParserCreate(nullptr);
  static char block[64 * 1024];
  long total = 0;
  size_t got;
  bool ok = true;
  while (ok && (got = fread(block, 1, sizeof(block), file)) > 0) {
    ok = XML_Parse(parser, block, static_cast<int>(got), XML_FALSE) == XML_STATUS_OK;
    total += static_cast<long>(got);
  }
  ok = ok && XML_Parse(parser, block, 0, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  fclose(file);
  return ok ? total : -1;
}

// The reader over one channel, or with channel "" over every channel in
// one pass.
long readerAlone(const std::string& path, const std::string& channel, long* handed) {
  XmltvReadOptions options;
  options.channel = channel;
  if (channel.empty()) options.wanted = [](const std::string&) { return true; };
  XmltvReadStats stats;
  std::string problem;
  if (!readXmltvFile(path, options, [](const XmltvProgramme&) {}, &stats, &problem)) {
    fprintf(stderr, "%s\n", problem.c_str());
    return -1;
  }
  *handed = stats.handedOut;
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long fileSize(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fclose(file);
  return size;
}

int rates(const std::string& path, int channels) {
  const std::string gz = path + ".gz";
  const std::string xz = path + ".xz";
  const double mb = static_cast<double>(fileSize(path)) / (1 << 20);
  const std::string channel = channelId(channels / 2);
  std::vector<double> expat, reader, readerAll, readerGz, readerXz, store;
  long handed = 0;
  long handedAll = 0;
  long stored = 0;
  for (int round = 0; round < 3; ++round) {
    double t0 = seconds();
    if (expatAlone(path) < 0) return 1;
    double t1 = seconds();
    if (readerAlone(path, channel, &handed) < 0) return 1;
    double t2 = seconds();
    if (readerAlone(gz, channel, &handed) < 0) return 1;
    double t3 = seconds();
    if (readerAlone(path, "", &handedAll) < 0) return 1;
    double t3a = seconds();
    if (readerAlone(xz, channel, &handed) < 0) return 1;
    double t3b = seconds();
    expat.push_back(t1 - t0);
    reader.push_back(t2 - t1);
    readerGz.push_back(t3 - t2);
    readerAll.push_back(t3a - t3);
    readerXz.push_back(t3b - t3a);

    // One feed: the gzip guide read and its channel stored into a new epg.db.
    char dir[] = "/tmp/orvane-xmltv-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    std::string db = std::string(dir) + "/epg.db";
    Platform platform;
    FILE* sink = fopen("/dev/null", "w");
    platform.out = sink;
    EpgDatabase database;
    if (!database.open(db, false, 0)) return 1;
    // A feed of the channel, read and stored as a run's pass of one member
    // does: in one transaction.
    FeedSettings feed;
    feed.name = "bench";
    feed.skey = "1:0:1:1:1:1:C00000:0:0:0:";
    feed.channel = channel;
    PlannedMember planned;
    planned.feed = &feed;
    planned.name = feed.name;
    PassMember member(planned);
    member.windowStart = std::numeric_limits<Instant>::min();
    member.windowEnd = std::numeric_limits<Instant>::max();
    member.eventSettings.receiverClock = fixedOffsetZone("+01:00");
    XmltvPassRun run;
    run.database = &database;
    run.platform = &platform;
    StoreRun storeRun;
    storeRun.database = &database;
    storeRun.out = sink;
    const std::vector<PassMember*> members = {&member};
    std::unordered_map<std::string, std::string> names;
    XmltvReadStats stats;
    std::string problem;
    double t4 = seconds();
    StoreStep step(storeRun, {StoredFeed{feed.name, &member.outcome.tally}});
    step.begin();
    PassReading(members, run, &step, &names).read(gz, "", "", &stats, &problem);
    step.finish();
    double t5 = seconds();
    const EventTally& tally = member.outcome.tally;
    database.close();
    fclose(sink);
    remove(db.c_str());
    remove((db + "-journal").c_str());
    rmdir(dir);
    store.push_back(t5 - t4);
    stored = tally.stored;
  }
  const double e = median(expat), r = median(reader), g = median(readerGz), s = median(store);
  const double a = median(readerAll), x = median(readerXz);
  printf("guide: %.1f MB decompressed, %.1f MB gzip, %d channels, %ld programmes of the channel read\n",
         mb, static_cast<double>(fileSize(gz)) / (1 << 20), channels, handed);
  printf("expat alone, plain file:             %.1f MB/s\n", mb / e);
  printf("XMLTV reader, plain file, 1 channel: %.1f MB/s  (parse share %.2f of expat's rate)\n",
         mb / r, e / r);
  printf("XMLTV reader, plain file, every channel in one pass: %.1f MB/s  (parse share %.2f; "
         "%ld programmes handed out)\n",
         mb / a, e / a, handedAll);
  printf("XMLTV reader, gzip file, 1 channel:  %.1f MB/s of XML\n", mb / g);
  printf("XMLTV reader, xz file, 1 channel:    %.1f MB/s of XML (%.1f MB xz)\n", mb / x,
         static_cast<double>(fileSize(xz)) / (1 << 20));
  printf("one feed from the gzip file into a new epg.db: %.2f s, %ld programmes stored, "
         "%.0f programmes/s (the read alone: %.2f s)\n",
         s, stored, static_cast<double>(stored) / s, g);
  return 0;
}

int readOnce(const std::string& path, const std::string& channel) {
  long handed = 0;
  if (readerAlone(path, channel, &handed) < 0) return 1;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("%ld programmes; peak resident %.1f MiB\n", handed, usage.ru_maxrss / 1024.0);
  return 0;
}

// `perDay` programmes a day (48: one every half hour) of every channel for
// `days` days from today 00:00 UTC, texts as make writes them, with the
// details guides give: two categories (words of several languages, some that
// no table knows), an age rating for two programmes of three, an episode
// number in both systems; as xz into `path`.
long makeWeek(const std::string& path, int channels, int days, int perDay) {
  std::vector<std::string> words = makeWords();
  XzWriter xz(path);
  if (!xz.ok() || perDay <= 0) return -1;
  unsigned state = 777;
  auto word = [&]() -> const std::string& {
    state = state * 1103515245u + 12345u;
    return words[(state >> 8) % words.size()];
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    out += "  <channel id=\"" + channelId(c) + "\"><display-name>Channel " + std::to_string(c) +
           "</display-name></channel>\n";
  }
  long plainBytes = 0;
  const time_t today = time(nullptr) / 86400 * 86400;
  const time_t slot = 86400 / perDay;
  for (int c = 0; c < channels; ++c) {
    for (int n = 0; n < days * perDay; ++n) {
      time_t start = today + n * slot;
      time_t stop = start + slot;
      out += "  <programme start=\"" + formatXmltvTime(start) + "\" stop=\"" +
             formatXmltvTime(stop) + "\" channel=\"" + channelId(c) + "\">\n";
      out += "    <title lang=\"sv\">" + word() + " " + word() + "</title>\n";
      out += "    <sub-title lang=\"sv\">" + word() + " " + word() + " " + word() + "</sub-title>\n";
      out += "    <desc lang=\"sv\">";
      int count = 25 + static_cast<int>(state % 40);
      for (int k = 0; k < count; ++k) out += word() + (k % 9 == 8 ? ". " : " ");
      static const char* const kCategories[] = {
          "Series", "Krimi", "Dokument\xC3\xA4r", "Sport / Fu\xC3\x9F" "ball", "Nyheter",
          "Comedy", "Serie", "Magazin", "Kinder", "Film", "Unterhaltung", "Drama"};
      const size_t categories = sizeof(kCategories) / sizeof(kCategories[0]);
      out += "</desc>\n    <category lang=\"en\">Series</category>\n    <category lang=\"sv\">";
      out += kCategories[(c + n) % categories];
      out += "</category>\n    <episode-num system=\"xmltv_ns\">" + std::to_string(n % 5) + "." +
             std::to_string(n % 13) + ".</episode-num>\n    <episode-num system=\"onscreen\">S" +
             std::to_string(n % 5 + 1) + "E" + std::to_string(n % 13 + 1) + "</episode-num>\n";
      if (n % 3 != 0) {
        static const char* const kRatings[] = {"FSK 12", "PG-13", "15", "TV-14", "U"};
        out += "    <rating system=\"FSK\">\n      <value>";
        out += kRatings[n % 5];
        out += "</value>\n    </rating>\n";
      }
      out += "  </programme>\n";
      if (out.size() > (1 << 20)) {
        xz.write(out, false);
        plainBytes += static_cast<long>(out.size());
        out.clear();
      }
    }
  }
  out += "</tv>\n";
  xz.write(out, true);
  return plainBytes + static_cast<long>(out.size());
}

std::string referenceOf(int channel, int copy) {
  char text[64];
  snprintf(text, sizeof(text), "1:0:19:%X:%X:1:C00000:0:0:0:", 0x1000 + channel, 0x100 + copy);
  return text;
}

// The xz decompression and one expat parse without handlers, through the
// byte source every document is read with. Returns false on a failure.
bool decodeAndParse(const std::string& path) {
  DocumentBytes bytes{DocumentLimits()};
  std::string problem;
  if (!bytes.open(path, DocumentFile::kNamed, &problem)) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  static char block[64 * 1024];
  long got;
  bool ok = true;
  while (ok && (got = bytes.read(block, sizeof(block), &problem)) > 0) {
    ok = XML_Parse(parser, block, static_cast<int>(got), XML_FALSE) == XML_STATUS_OK;
  }
  ok = ok && got == 0 && XML_Parse(parser, block, 0, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// Which of the guide's channels the map names: all of them, or `mapped`
// spread evenly from the first to the last, so that a run reads a guide far
// larger than what it stores.
std::vector<bool> mappedChannels(int channels, int mapped) {
  std::vector<bool> result(channels, mapped <= 0);
  for (int k = 0; k < mapped && channels > 0; ++k) {
    result[mapped > 1 ? static_cast<long>(k) * (channels - 1) / (mapped - 1) : 0] = true;
  }
  return result;
}

// The events a run stores for the week: each programme in the days under
// each of its mapped channel's services, with the values insertEvent computes.
std::vector<BareEvent> weekEvents(const std::string& path, const std::vector<bool>& mapped,
                                  int refs, int days) {
  std::vector<BareEvent> events;
  XmltvReadOptions options;
  GenreTable genres;
  options.genres = &genres;
  options.wanted = [&mapped](const std::string& id) { return mapped[atoi(id.c_str() + 2)]; };
  const time_t today = time(nullptr) / 86400 * 86400;
  options.windowStart = today;
  options.windowEnd = today + days * 86400;
  const EventSettings settings = benchEventSettings();
  XmltvReadStats stats;
  std::string problem;
  readXmltvFile(path, options, [&](const XmltvProgramme& p) {
    const int channel = atoi(p.channel.c_str() + 2);
    unsigned char dvbStart[5];
    unsigned char duration[3];
    toDvbTime(p.start, dvbStart);
    durationBcd(p.start, p.stop, duration);
    unsigned char record[kEventRecordCapacity];
    const Programme programme = toProgramme(p, "");
    // As the run stores them under the bench's <country>.
    EventFacts facts;
    facts.genre = programme.genre;
    facts.ratingCountry = "DEU";
    facts.minimumAge = programme.minimumAge > 0 ? static_cast<unsigned>(programme.minimumAge) : 0;
    size_t length = buildEventRecord(
        0, dvbStart, duration, encodeText(programme.name, TextCoding::kSingleByte),
        encodeText(programme.shortText, TextCoding::kSingleByte),
        encodeText(programme.longText, TextCoding::kSingleByte), record,
        TextCoding::kSingleByte, facts);
    BareEvent event;
    long column = 0;
    columnSecondsAt(settings.receiverClock, p.start, &column);
    event.startSeconds = static_cast<int>(column);
    columnSecondsAt(settings.receiverClock, p.stop, &column);
    event.stopSeconds = static_cast<int>(column);
    event.record.assign(record, record + length);
    for (int copy = 0; copy < refs; ++copy) {
      event.serviceKey = referenceOf(channel, copy);
      events.push_back(event);
    }
  }, &stats, &problem);
  return events;
}

// The box's own guide, distinct from the document's services: `services`
// services of `events` half-hour events each from today 00:00 UTC, with
// texts as the document's, stored alone into a new database at `path`.
bool makeBoxDatabase(const std::string& path, int services, int events) {
  sqlite3* db = openBareDatabase(path);
  if (db == nullptr) return false;
  std::vector<std::string> words = makeWords();
  unsigned state = 4242;
  auto word = [&]() -> const std::string& {
    state = state * 1103515245u + 12345u;
    return words[(state >> 8) % words.size()];
  };
  const EventSettings settings = benchEventSettings();
  const time_t today = time(nullptr) / 86400 * 86400;
  std::vector<BareEvent> box;
  for (int service = 0; service < services; ++service) {
    char key[64];
    snprintf(key, sizeof(key), "1:0:19:%X:%X:1:C00000:0:0:0:", 0x8000 + service, 0x300);
    for (int n = 0; n < events; ++n) {
      const Instant start = today + n * 1800;
      unsigned char dvbStart[5];
      unsigned char duration[3];
      toDvbTime(start, dvbStart);
      durationBcd(start, start + 1800, duration);
      std::string description;
      for (int k = 0; k < 30; ++k) description += word() + (k % 9 == 8 ? ". " : " ");
      unsigned char record[kEventRecordCapacity];
      size_t length = buildEventRecord(
          0, dvbStart, duration, encodeText(word() + " " + word(), TextCoding::kSingleByte),
          encodeText(word() + ".", TextCoding::kSingleByte),
          encodeText(description, TextCoding::kSingleByte), record);
      BareEvent event;
      event.serviceKey = key;
      long column = 0;
      columnSecondsAt(settings.receiverClock, start, &column);
      event.startSeconds = static_cast<int>(column);
      columnSecondsAt(settings.receiverClock, start + 1800, &column);
      event.stopSeconds = static_cast<int>(column);
      event.record.assign(record, record + length);
      box.push_back(event);
    }
  }
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  const int stored = storeInsertsOnly(db, box);
  const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return committed && stored == services * events;
}

void copyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  FILE* out = fopen(to.c_str(), "wb");
  static char block[1 << 16];
  size_t got;
  while (in != nullptr && out != nullptr && (got = fread(block, 1, sizeof(block), in)) > 0) {
    fwrite(block, 1, got, out);
  }
  if (in != nullptr) fclose(in);
  if (out != nullptr) fclose(out);
}

// The document, its map and the box's database for a <source> run, in `dir`.
int sourceFiles(const std::string& dir, int channels, int days, int perDay, int refs,
                int mappedCount, int boxServices, int boxEvents) {
  const std::string guide = dir + "/week.xml.xz";
  const long plainBytes = makeWeek(guide, channels, days, perDay);
  FILE* map = fopen((dir + "/week.channels.xml").c_str(), "w");
  if (plainBytes < 0 || map == nullptr) return 1;
  const std::vector<bool> mapped = mappedChannels(channels, mappedCount);
  fputs("<channels>\n", map);
  for (int c = 0; c < channels; ++c) {
    if (!mapped[c]) continue;
    for (int copy = 0; copy < refs; ++copy) {
      fprintf(map, "<channel id=\"%s\">%s</channel>\n", channelId(c).c_str(),
              referenceOf(c, copy).c_str());
    }
  }
  fputs("</channels>\n", map);
  fclose(map);
  const std::string box = dir + "/box.db";
  if (!makeBoxDatabase(box, boxServices, boxEvents)) return 1;
  printf("week: %d channels x %d days x %d programmes, %.1f MB of XML, %.1f MB xz (%d services "
         "an id)\n",
         channels, days, perDay, plainBytes / 1048576.0, fileSize(guide) / 1048576.0, refs);
  printf("box database: %d services x %d events, %.1f MB\n", boxServices, boxEvents,
         fileSize(box) / 1048576.0);
  return 0;
}

// What a <source> run of the files in `dir` stands next to: the xz
// decompression and one expat parse of the document, and the floor of
// storing its events, the same rows inserted alone in one transaction into a
// copy of the box's database. $BENCH_ROUNDS rounds (default 1), medians.
int floorFigures(const std::string& dir, int channels, int days, int refs, int mappedCount) {
  const std::string guide = dir + "/week.xml.xz";
  const std::string box = dir + "/box.db";
  const std::vector<BareEvent> events =
      weekEvents(guide, mappedChannels(channels, mappedCount), refs, days);
  std::vector<double> parseCpu, parseWall, floorCpu, floorWall;
  int stored = 0;
  const char* roundsText = getenv("BENCH_ROUNDS");
  const int rounds = roundsText != nullptr && atoi(roundsText) > 0 ? atoi(roundsText) : 1;
  for (int round = 0; round < rounds; ++round) {
    double c0 = cpuSeconds(), t0 = seconds();
    if (!decodeAndParse(guide)) return 1;
    double c1 = cpuSeconds(), t1 = seconds();
    const std::string db = dir + "/floor.db";
    removeFile(db);
    removeFile(db + "-journal");
    copyFile(box, db);
    sync();  // the copy's writing is not the inserts'
    sqlite3* handle = openFilledDatabase(db);
    if (handle == nullptr) return 1;
    double c2 = cpuSeconds(), t2 = seconds();
    sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    stored = storeInsertsOnly(handle, events);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    double c3 = cpuSeconds(), t3 = seconds();
    sqlite3_close(handle);
    removeFile(db);
    parseCpu.push_back(c1 - c0);
    parseWall.push_back(t1 - t0);
    floorCpu.push_back(c3 - c2);
    floorWall.push_back(t3 - t2);
  }
  printf("read: xz decompression + one expat parse: %.2f s CPU, %.2f s wall\n", median(parseCpu),
         median(parseWall));
  printf("floor: %d rows inserted alone into a copy of the box database, one transaction: "
         "%.2f s CPU, %.2f s wall\n",
         stored, median(floorCpu), median(floorWall));
  printf("floor + read: %.2f s CPU, %.2f s wall\n", median(parseCpu) + median(floorCpu),
         median(parseWall) + median(floorWall));
  return stored == static_cast<int>(events.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 5) return make(argv[2], atol(argv[3]), atoi(argv[4]));
  if (command == "rates" && argc == 4) return rates(argv[2], atoi(argv[3]));
  if (command == "read" && argc == 4) return readOnce(argv[2], argv[3]);
  if (command == "source" && argc == 10) {
    return sourceFiles(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                       atoi(argv[7]), atoi(argv[8]), atoi(argv[9]));
  }
  if (command == "floor" && argc == 7) {
    return floorFigures(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
  }
  fputs("usage: orvane_xmltv_bench make FILE MB CHANNELS | rates FILE CHANNELS | read FILE CHANNEL\n"
        "       | source DIR CHANNELS DAYS PER_DAY REFS MAPPED BOX_SERVICES BOX_EVENTS\n"
        "       | floor DIR CHANNELS DAYS REFS MAPPED\n",
        stderr);
  return 2;
}
