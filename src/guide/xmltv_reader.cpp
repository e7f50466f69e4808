#include "guide/xmltv_reader.h"

#include <expat.h>
#include <fcntl.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/private_file.h"
#include "base/calendar.h"

namespace {

// The file is read, and fed to expat, in blocks of this size.
constexpr size_t kBlockSize = 64 * 1024;

enum Field { kNoField = -1, kTitle = 0, kSubTitle = 1, kDesc = 2, kFieldCount = 3 };

// One text field of the programme being read: the text chosen so far and
// whether its language is the wanted one.
struct FieldChoice {
  bool has = false;
  bool langMatches = false;
  std::string text;
};

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void trimXmlSpace(std::string* text) {
  size_t begin = 0;
  size_t end = text->size();
  while (begin < end && isXmlSpace((*text)[begin])) ++begin;
  while (end > begin && isXmlSpace((*text)[end - 1])) --end;
  text->assign(*text, begin, end - begin);
}

bool readDigits(const char* text, size_t count, int64_t* value) {
  *value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// The state of one read, shared by expat's callbacks.
struct ReadState {
  const XmltvReadOptions* options = nullptr;
  const std::function<void(const XmltvProgramme&)>* take = nullptr;
  XmltvReadStats* stats = nullptr;
  XML_Parser expat = nullptr;
  std::string problem;  // set when a callback stopped the parse

  size_t depth = 0;
  XML_Index lastEventAt = 0;  // byte index of the last callback: how far expat has come

  bool inProgramme = false;  // inside a programme of the wanted channel
  std::string startText;
  std::string stopText;
  bool hasStop = false;
  FieldChoice fields[kFieldCount];

  Field capturing = kNoField;  // the field whose text is being gathered
  bool captureLangMatches = false;
  bool captureFull = false;  // textLimit reached: the rest of the text is dropped
  std::string capture;

  bool hasPending = false;  // a programme without stop, waiting for the next start
  XmltvProgramme pending;
};

void stopParse(ReadState* state, const std::string& problem) {
  if (state->problem.empty()) state->problem = problem;
  XML_StopParser(state->expat, XML_FALSE);
}

const char* findAttribute(const XML_Char** attributes, const char* name) {
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    if (strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

Field fieldNamed(const char* name) {
  if (strcmp(name, "title") == 0) return kTitle;
  if (strcmp(name, "sub-title") == 0) return kSubTitle;
  if (strcmp(name, "desc") == 0) return kDesc;
  return kNoField;
}

void handOut(ReadState* state, const XmltvProgramme& programme) {
  const XmltvReadOptions& options = *state->options;
  if (programme.stop <= options.windowStart || programme.start >= options.windowEnd) {
    ++state->stats->outsideWindow;
    return;
  }
  ++state->stats->handedOut;
  (*state->take)(programme);
}

// A programme's end tag: its times read, the one waiting for a stop closed
// by this start, and this one handed out or kept waiting.
void finishProgramme(ReadState* state) {
  const XmltvReadOptions& options = *state->options;
  XmltvProgramme programme;
  int64_t stop = 0;
  if (!parseXmltvTime(state->startText, options.defaultZone, &programme.start) ||
      (state->hasStop && !parseXmltvTime(state->stopText, options.defaultZone, &stop))) {
    ++state->stats->unreadableTime;
    return;
  }
  programme.stop = stop;
  programme.title = state->fields[kTitle].text;
  programme.subTitle = state->fields[kSubTitle].text;
  programme.desc = state->fields[kDesc].text;
  if (state->hasPending) {
    state->pending.stop = programme.start;
    state->hasPending = false;
    handOut(state, state->pending);
  }
  if (state->hasStop) {
    handOut(state, programme);
  } else {
    state->pending = std::move(programme);
    state->hasPending = true;
  }
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  ReadState* state = static_cast<ReadState*>(data);
  state->lastEventAt = XML_GetCurrentByteIndex(state->expat);
  ++state->depth;
  if (state->depth > state->options->maxDepth) {
    stopParse(state, "elements nested deeper than " + std::to_string(state->options->maxDepth) +
                         " levels");
    return;
  }
  if (state->depth == 1) {
    if (strcmp(name, "tv") != 0) {
      stopParse(state, "the root element is <" + std::string(name).substr(0, 64) +
                           ">, not <tv>: not an XMLTV document");
    }
    return;
  }
  if (state->depth == 2) {
    if (strcmp(name, "programme") != 0) return;
    const char* channel = findAttribute(attributes, "channel");
    if (channel == nullptr || state->options->channel != channel) return;
    state->inProgramme = true;
    ++state->stats->programmes;
    const char* start = findAttribute(attributes, "start");
    const char* stop = findAttribute(attributes, "stop");
    state->startText = start != nullptr ? start : "";
    state->hasStop = stop != nullptr;
    state->stopText = stop != nullptr ? stop : "";
    for (FieldChoice& field : state->fields) field = FieldChoice();
    return;
  }
  if (state->depth == 3 && state->inProgramme) {
    Field field = fieldNamed(name);
    if (field == kNoField) return;
    const std::string& wanted = state->options->lang;
    const char* lang = findAttribute(attributes, "lang");
    bool matches = !wanted.empty() && lang != nullptr && wanted == lang;
    const FieldChoice& chosen = state->fields[field];
    // The first text of a field, unless a later one is in the wanted language.
    if (!chosen.has || (matches && !chosen.langMatches)) {
      state->capturing = field;
      state->captureLangMatches = matches;
      state->captureFull = false;
      state->capture.clear();
    }
  }
}

void XMLCALL endElement(void* data, const XML_Char*) {
  ReadState* state = static_cast<ReadState*>(data);
  state->lastEventAt = XML_GetCurrentByteIndex(state->expat);
  if (state->depth == 3 && state->capturing != kNoField) {
    FieldChoice& field = state->fields[state->capturing];
    trimXmlSpace(&state->capture);
    field.text.swap(state->capture);
    field.has = true;
    field.langMatches = state->captureLangMatches;
    state->capturing = kNoField;
  } else if (state->depth == 2 && state->inProgramme) {
    state->inProgramme = false;
    finishProgramme(state);
  }
  --state->depth;
}

// Only the text directly inside a wanted field is kept, at most textLimit
// bytes of it, cut before a UTF-8 continuation byte so that no character is
// split; the rest streams past.
void XMLCALL characterData(void* data, const XML_Char* text, int length) {
  ReadState* state = static_cast<ReadState*>(data);
  state->lastEventAt = XML_GetCurrentByteIndex(state->expat);
  if (state->capturing == kNoField || state->depth != 3 || length <= 0) return;
  if (state->captureFull) return;
  const size_t limit = state->options->textLimit;
  std::string& capture = state->capture;
  size_t take = static_cast<size_t>(length);
  if (capture.size() + take > limit) {
    take = limit - capture.size();
    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    state->captureFull = true;
    ++state->stats->textsCut;
  }
  capture.append(text, take);
}

// Everything else expat reports (comments, declarations, processing
// instructions) only tells how far the parse has come.
void XMLCALL otherMarkup(void* data, const XML_Char*, int) {
  ReadState* state = static_cast<ReadState*>(data);
  state->lastEventAt = XML_GetCurrentByteIndex(state->expat);
}

// XMLTV never needs an entity of its own, and a declared entity is how a
// hostile document expands itself a billion-fold or pulls in a local file.
void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
  stopParse(static_cast<ReadState*>(data),
            "the document declares entities (refused: nothing is expanded)");
}

// The byte source under the parser: the file as it is, or inflated.
class DocumentSource {
 public:
  explicit DocumentSource(const XmltvReadOptions& options) : options_(options) {}
  ~DocumentSource() {
    if (file_ != nullptr) fclose(file_);
    if (inflating_) inflateEnd(&stream_);
  }

  bool open(const std::string& path, std::string* problem) {
    file_ = openPrivateFile(path, O_RDONLY, "rb");
    if (file_ == nullptr) {
      *problem = "no document (" + path + " missing or not a plain file)";
      return false;
    }
    inputLength_ = fread(input_, 1, sizeof(input_), file_);
    inputUsed_ = 0;
    totalIn_ = inputLength_;
    gzip_ = inputLength_ >= 2 && input_[0] == 0x1F && input_[1] == 0x8B;
    if (gzip_) {
      memset(&stream_, 0, sizeof(stream_));
      // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
      if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
        *problem = "gzip decoder could not start";
        return false;
      }
      inflating_ = true;
    }
    return true;
  }

  // Puts the next bytes of the document into `block` (kBlockSize). Returns
  // their count, 0 at the document's end; -1 with *problem on a fault.
  long next(char* block, std::string* problem) {
    long got = gzip_ ? nextInflated(block, problem) : nextPlain(block, problem);
    if (got > 0) {
      totalOut_ += static_cast<uint64_t>(got);
      if (totalOut_ > options_.maxDocumentBytes) {
        *problem = "the document is longer than " +
                   std::to_string(options_.maxDocumentBytes >> 20) + " MiB";
        return -1;
      }
    }
    return got;
  }

 private:
  long nextPlain(char* block, std::string* problem) {
    if (inputUsed_ < inputLength_) {
      size_t n = inputLength_ - inputUsed_;
      memcpy(block, input_ + inputUsed_, n);
      inputUsed_ = inputLength_;
      return static_cast<long>(n);
    }
    size_t n = fread(block, 1, kBlockSize, file_);
    if (n == 0 && ferror(file_)) {
      *problem = "read error";
      return -1;
    }
    return static_cast<long>(n);
  }

  long nextInflated(char* block, std::string* problem) {
    stream_.next_out = reinterpret_cast<Bytef*>(block);
    stream_.avail_out = static_cast<uInt>(kBlockSize);
    while (stream_.avail_out == kBlockSize) {
      if (inputUsed_ == inputLength_) {
        inputLength_ = fread(input_, 1, sizeof(input_), file_);
        inputUsed_ = 0;
        totalIn_ += inputLength_;
        if (inputLength_ == 0) {
          if (ferror(file_)) {
            *problem = "read error";
            return -1;
          }
          if (!streamEnded_) {
            *problem = "the gzip stream ends early (truncated download?)";
            return -1;
          }
          return 0;
        }
      }
      if (streamEnded_) {
        // Another gzip member follows the one that ended.
        inflateReset(&stream_);
        streamEnded_ = false;
      }
      stream_.next_in = input_ + inputUsed_;
      stream_.avail_in = static_cast<uInt>(inputLength_ - inputUsed_);
      int result = inflate(&stream_, Z_NO_FLUSH);
      inputUsed_ = inputLength_ - stream_.avail_in;
      if (result == Z_STREAM_END) {
        streamEnded_ = true;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        *problem = std::string("the gzip stream is broken (") +
                   (stream_.msg != nullptr ? stream_.msg : "inflate failed") + ")";
        return -1;
      }
    }
    long got = static_cast<long>(kBlockSize - stream_.avail_out);
    // Streaming keeps the memory flat whatever comes out; the ratio keeps a
    // few kilobytes from occupying the run for hours.
    uint64_t out = totalOut_ + static_cast<uint64_t>(got);
    if (out > options_.inflateRatioFloor && out / options_.maxInflateRatio > totalIn_) {
      *problem = "the gzip stream expands more than " +
                 std::to_string(options_.maxInflateRatio) +
                 "-fold (refused as a decompression bomb)";
      return -1;
    }
    return got;
  }

  const XmltvReadOptions& options_;
  FILE* file_ = nullptr;
  bool gzip_ = false;
  bool inflating_ = false;
  bool streamEnded_ = false;
  z_stream stream_;
  unsigned char input_[kBlockSize];
  size_t inputLength_ = 0;
  size_t inputUsed_ = 0;
  uint64_t totalIn_ = 0;
  uint64_t totalOut_ = 0;
};

// Expat's own description of where the document broke.
std::string describeParseError(XML_Parser expat) {
  return std::string("not well-formed XML at line ") +
         std::to_string(XML_GetCurrentLineNumber(expat)) + ": " +
         XML_ErrorString(XML_GetErrorCode(expat));
}

}  // namespace

bool parseXmltvTime(const std::string& text, const TimeZone& defaultZone, int64_t* seconds) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits != 12 && digits != 14) return false;
  int64_t year, month, day, hour, minute, second = 0;
  const char* t = text.c_str();
  readDigits(t, 4, &year);
  readDigits(t + 4, 2, &month);
  readDigits(t + 6, 2, &day);
  readDigits(t + 8, 2, &hour);
  readDigits(t + 10, 2, &minute);
  if (digits == 14) readDigits(t + 12, 2, &second);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  size_t at = digits;
  while (at < text.size() && text[at] == ' ') ++at;
  std::string zone = text.substr(at);
  const CalendarFields fields = {static_cast<long>(year), static_cast<long>(month),
                                 static_cast<long>(day),  static_cast<long>(hour),
                                 static_cast<long>(minute), static_cast<long>(second)};
  if (zone.empty()) {
    // A wall-clock time of the feed's zone, with the offset in force then.
    *seconds = instantOfWallClock(defaultZone, fields);
    return true;
  }
  int64_t offset = 0;
  if (zone != "UTC" && zone != "GMT" && zone != "Z") {
    int64_t hours, minutes;
    if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') ||
        !readDigits(zone.c_str() + 1, 2, &hours) || !readDigits(zone.c_str() + 3, 2, &minutes) ||
        minutes > 59) {
      return false;
    }
    offset = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  *seconds = instantOfFields(fields) - offset * 60;
  return true;
}

bool readXmltvFile(const std::string& path, const XmltvReadOptions& options,
                   const std::function<void(const XmltvProgramme&)>& take,
                   XmltvReadStats* stats, std::string* problem) {
  *stats = XmltvReadStats();
  problem->clear();
  DocumentSource source(options);
  if (!source.open(path, problem)) return false;

  ReadState state;
  state.options = &options;
  state.take = &take;
  state.stats = stats;
  // No encoding forced: expat honours the document's declaration and hands
  // every text over in UTF-8.
  state.expat = XML_ParserCreate(nullptr);
  if (state.expat == nullptr) {
    *problem = "XML parser could not start";
    return false;
  }
  XML_SetUserData(state.expat, &state);
  XML_SetElementHandler(state.expat, startElement, endElement);
  XML_SetCharacterDataHandler(state.expat, characterData);
  XML_SetDefaultHandlerExpand(state.expat, otherMarkup);
  XML_SetEntityDeclHandler(state.expat, entityDeclaration);
  XML_SetParamEntityParsing(state.expat, XML_PARAM_ENTITY_PARSING_NEVER);

  // The block lives on the heap for the one document. A static
  // thread_local array would be the program's own thread-local storage,
  // which the loader allocates and clears when any run starts, XMLTV or not.
  std::unique_ptr<char[]> blockMemory(new char[kBlockSize]);
  char* const block = blockMemory.get();
  uint64_t fed = 0;
  bool ok = true;
  for (;;) {
    long got = source.next(block, problem);
    if (got < 0) {
      ok = false;
      break;
    }
    bool last = got == 0;
    if (last && fed == 0) {
      // What a failed download leaves behind.
      *problem = "the document is empty";
      ok = false;
      break;
    }
    if (XML_Parse(state.expat, block, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      *problem = !state.problem.empty() ? state.problem : describeParseError(state.expat);
      ok = false;
      break;
    }
    if (last) break;
    fed += static_cast<uint64_t>(got);
    // Expat keeps an unfinished tag, comment or declaration whole in its
    // buffer; one that never ends would take the memory the stream saves.
    if (fed - static_cast<uint64_t>(state.lastEventAt) > options.maxTokenBytes) {
      *problem = "a tag, comment or declaration longer than " +
                 std::to_string(options.maxTokenBytes >> 20) + " MiB";
      ok = false;
      break;
    }
  }
  XML_ParserFree(state.expat);
  if (ok && state.hasPending) ++stats->noStop;
  return ok;
}
