#include "guide/xmltv_reader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/calendar.h"
#include "guide/age_rating.h"
#include "guide/episode_number.h"
#include "guide/genre_table.h"
#include "guide/xml_stream.h"

namespace {

enum Field { kNoField = -1, kTitle = 0, kSubTitle = 1, kDesc = 2, kFieldCount = 3 };

// The programme's details besides its texts, and the channel's name.
enum Detail {
  kNoDetail,
  kCategory,
  kEpisodeNs,
  kEpisodeOnscreen,
  kRating,
  kDisplayName,
};

// Bytes kept of one detail's text: categories, ratings and episode numbers
// are words, never paragraphs.
constexpr size_t kDetailLimit = 256;

// One text field of the programme being read: the text chosen so far and
// whether its language is the wanted one.
struct FieldChoice {
  bool has = false;
  bool langMatches = false;
  std::string text;
};

// One wanted channel's run of programmes: the one without a stop that waits
// for the channel's next start. Nothing more of a channel is kept, so memory
// grows with the wanted channels that lack stops, never with the document.
struct ChannelTimeline {
  bool hasPending = false;
  XmltvProgramme pending;
};

// The state of one read, shared by expat's callbacks.
struct ReadState {
  const XmltvReadOptions* options = nullptr;
  const std::function<void(const XmltvProgramme&)>* take = nullptr;
  XmltvReadStats* stats = nullptr;
  XmlStream* stream = nullptr;

  // The channel of the last programme tag and what was decided for it:
  // guides list a channel's programmes one after another, so a channel is
  // looked at once per run of its programmes, not once per programme.
  bool hasChannel = false;
  std::string channel;
  ChannelTimeline* timeline = nullptr;  // null when the channel is not wanted
  std::unordered_map<std::string, ChannelTimeline> timelines;

  bool inProgramme = false;  // inside a programme of a wanted channel
  std::string startText;
  std::string stopText;
  bool hasStop = false;
  FieldChoice fields[kFieldCount];

  Field capturing = kNoField;  // the field whose text is being gathered
  bool captureLangMatches = false;
  bool captureFull = false;  // textLimit reached: the rest of the text is dropped
  std::string capture;
  int programmeTextsCut = 0;  // texts of the programme being read that were cut

  // The programme's details as its elements end.
  Detail detail = kNoDetail;  // the detail whose text is being gathered
  size_t detailDepth = 0;     // ... at this depth
  std::string detailText;
  unsigned genre = 0;
  int minimumAge = -1;
  bool ratingGiven = false;  // a rating gave an age: later ones are passed over
  std::string nsEpisode;     // the first xmltv_ns and onscreen values
  std::string onscreenEpisode;
  bool hasNsEpisode = false;
  bool hasOnscreenEpisode = false;

  // A programme of a channel that is not wanted, while `unwanted` asks for them.
  bool watchingUnwanted = false;
  // The <channel> being read, when channelNamed is set.
  bool inChannel = false;
  bool hasDisplayName = false;
  std::string channelId;
  std::string displayName;
};

Field fieldNamed(const char* name) {
  if (strcmp(name, "title") == 0) return kTitle;
  if (strcmp(name, "sub-title") == 0) return kSubTitle;
  if (strcmp(name, "desc") == 0) return kDesc;
  return kNoField;
}

// Returns whether the programmes of `channel` are wanted, and points
// state->timeline at that channel's.
bool selectChannel(ReadState* state, const char* channel) {
  if (state->hasChannel && state->channel == channel) return state->timeline != nullptr;
  const XmltvReadOptions& options = *state->options;
  state->hasChannel = true;
  state->channel = channel;
  const bool wanted = options.wanted ? options.wanted(state->channel) : options.channel == channel;
  state->timeline = wanted ? &state->timelines[state->channel] : nullptr;
  state->watchingUnwanted = !wanted && options.unwanted != nullptr;
  return wanted;
}

// A programme of a channel nobody takes, told to `unwanted` while it asks.
void noteUnwanted(ReadState* state, const XML_Char** attributes) {
  const XmltvReadOptions& options = *state->options;
  const char* start = findAttribute(attributes, "start");
  const char* stop = findAttribute(attributes, "stop");
  int64_t startAt = 0, stopAt = 0;
  if (start == nullptr || !parseXmltvTime(start, options.defaultZone, &startAt)) return;
  // Without a stop, a programme is taken as lasting to its start, which is
  // in the days when its start is.
  if (stop == nullptr || !parseXmltvTime(stop, options.defaultZone, &stopAt)) stopAt = startAt + 1;
  state->watchingUnwanted = options.unwanted(state->channel, startAt, stopAt);
}

// The details a programme ends with: its genre from its categories, its
// first rating that gives an age, and its episode number shown.
void takeDetail(ReadState* state) {
  std::string& text = state->detailText;
  switch (state->detail) {
    case kCategory:
      if (state->options->genres != nullptr) {
        trimXmlSpace(&text);
        state->genre = combineGenres(state->genre, state->options->genres->genreOf(text));
      }
      break;
    case kRating:
      if (!state->ratingGiven) {
        const int age = minimumAgeOfRating(text);
        if (age >= 0) {
          state->minimumAge = age;
          state->ratingGiven = true;
        }
      }
      break;
    case kEpisodeNs:
      if (!state->hasNsEpisode) {
        state->nsEpisode.swap(text);
        state->hasNsEpisode = true;
      }
      break;
    case kEpisodeOnscreen:
      if (!state->hasOnscreenEpisode) {
        state->onscreenEpisode.swap(text);
        state->hasOnscreenEpisode = true;
      }
      break;
    case kDisplayName:
      if (!state->hasDisplayName) {
        trimXmlSpace(&text);
        state->displayName.swap(text);
        state->hasDisplayName = true;
      }
      break;
    case kNoDetail:
      break;
  }
  state->detail = kNoDetail;
  text.clear();
}

void startDetail(ReadState* state, Detail detail) {
  state->detail = detail;
  state->detailDepth = state->stream->depth();
  state->detailText.clear();
}

// A programme's child element that is a detail: categories, episode
// numbers of the two systems it reads (onscreen when no system is named, as
// the DTD defaults it) and ratings, whose value may stand in a <value> or,
// as older documents write it, in the element itself.
void startProgrammeDetail(ReadState* state, const XML_Char* name, const XML_Char** attributes) {
  if (strcmp(name, "category") == 0) {
    startDetail(state, kCategory);
  } else if (strcmp(name, "rating") == 0) {
    startDetail(state, kRating);
  } else if (strcmp(name, "episode-num") == 0) {
    const char* system = findAttribute(attributes, "system");
    if (system == nullptr || strcmp(system, "onscreen") == 0) {
      startDetail(state, kEpisodeOnscreen);
    } else if (strcmp(system, "xmltv_ns") == 0) {
      startDetail(state, kEpisodeNs);
    }
  }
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

// A programme's end tag: its times read, the one of its channel waiting for
// a stop closed by this start, and this one handed out or kept waiting. A
// start that cannot be read leaves the end of the waiting one unknown: it is
// passed over with this one rather than run on to a later start.
void finishProgramme(ReadState* state) {
  const XmltvReadOptions& options = *state->options;
  ChannelTimeline& timeline = *state->timeline;
  XmltvProgramme programme;
  const bool startRead = parseXmltvTime(state->startText, options.defaultZone, &programme.start);
  const bool stopRead =
      !state->hasStop || parseXmltvTime(state->stopText, options.defaultZone, &programme.stop);
  if (timeline.hasPending) {
    timeline.hasPending = false;
    if (startRead) {
      timeline.pending.stop = programme.start;
      handOut(state, timeline.pending);
    } else {
      ++state->stats->noStop;
    }
  }
  if (!startRead || !stopRead) {
    ++state->stats->unreadableTime;
    if (options.unreadableTime) options.unreadableTime(state->channel);
    return;
  }
  programme.channel = state->channel;
  programme.textsCut = state->programmeTextsCut;
  programme.genre = state->genre;
  programme.minimumAge = state->minimumAge;
  if (state->hasNsEpisode) programme.episode = episodeOfXmltvNs(state->nsEpisode);
  if (programme.episode.empty() && state->hasOnscreenEpisode) {
    programme.episode = episodeOfOnscreen(state->onscreenEpisode);
  }
  // The fields are cleared at the next programme's start tag.
  programme.title.swap(state->fields[kTitle].text);
  programme.subTitle.swap(state->fields[kSubTitle].text);
  programme.desc.swap(state->fields[kDesc].text);
  if (state->hasStop) {
    handOut(state, programme);
  } else {
    timeline.pending = std::move(programme);
    timeline.hasPending = true;
  }
}

void startProgramme(ReadState* state, const XML_Char** attributes) {
  const char* channel = findAttribute(attributes, "channel");
  if (channel == nullptr) return;
  if (!selectChannel(state, channel)) {
    if (state->watchingUnwanted) noteUnwanted(state, attributes);
    return;
  }
  state->inProgramme = true;
  ++state->stats->programmes;
  const char* start = findAttribute(attributes, "start");
  const char* stop = findAttribute(attributes, "stop");
  state->startText = start != nullptr ? start : "";
  state->hasStop = stop != nullptr;
  state->stopText = stop != nullptr ? stop : "";
  for (FieldChoice& field : state->fields) field = FieldChoice();
  state->programmeTextsCut = 0;
  state->genre = 0;
  state->minimumAge = -1;
  state->ratingGiven = false;
  state->hasNsEpisode = state->hasOnscreenEpisode = false;
}

void startChannel(ReadState* state, const XML_Char** attributes) {
  ++state->stats->channels;
  if (!state->options->channelNamed) return;
  const char* id = findAttribute(attributes, "id");
  state->inChannel = id != nullptr;
  state->channelId = id != nullptr ? id : "";
  state->displayName.clear();
  state->hasDisplayName = false;
}

void startField(ReadState* state, const XML_Char* name, const XML_Char** attributes) {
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

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  ReadState* state = XmlStream::ownerOf<ReadState>(data);
  XmlStream* stream = state->stream;
  if (!stream->enter()) return;
  if (stream->depth() == 1) {
    stream->acceptRoot(name, "tv", "an XMLTV document");
  } else if (stream->depth() == 2) {
    if (strcmp(name, "programme") == 0) {
      startProgramme(state, attributes);
    } else if (strcmp(name, "channel") == 0) {
      startChannel(state, attributes);
    }
  } else if (stream->depth() == 3 && state->inProgramme) {
    startField(state, name, attributes);
    startProgrammeDetail(state, name, attributes);
  } else if (stream->depth() == 4 && state->inProgramme && state->detail == kRating &&
             strcmp(name, "value") == 0) {
    startDetail(state, kRating);
  } else if (stream->depth() == 3 && state->inChannel && strcmp(name, "display-name") == 0) {
    startDetail(state, kDisplayName);
  }
}

void XMLCALL endElement(void* data, const XML_Char*) {
  ReadState* state = XmlStream::ownerOf<ReadState>(data);
  const size_t depth = state->stream->depth();
  if (state->detail != kNoDetail && depth == state->detailDepth) {
    // A rating's own element ends after its value was taken, or with the
    // value written in it.
    takeDetail(state);
  }
  if (depth == 2 && state->inChannel) {
    state->inChannel = false;
    state->options->channelNamed(state->channelId, state->displayName);
  }
  if (depth == 3 && state->capturing != kNoField) {
    FieldChoice& field = state->fields[state->capturing];
    trimXmlSpace(&state->capture);
    field.text.swap(state->capture);
    field.has = true;
    field.langMatches = state->captureLangMatches;
    state->capturing = kNoField;
  } else if (depth == 2 && state->inProgramme) {
    state->inProgramme = false;
    finishProgramme(state);
  }
  state->stream->leave();
}

// Only the text directly inside a wanted field is kept, at most textLimit
// bytes of it, cut before a UTF-8 continuation byte so that no character is
// split; the rest streams past.
void XMLCALL characterData(void* data, const XML_Char* text, int length) {
  ReadState* state = XmlStream::ownerOf<ReadState>(data);
  if (state->detail != kNoDetail && state->stream->depth() == state->detailDepth && length > 0) {
    std::string& detail = state->detailText;
    if (detail.size() < kDetailLimit) {
      detail.append(text, std::min(static_cast<size_t>(length), kDetailLimit - detail.size()));
    }
  }
  if (state->capturing == kNoField || state->stream->depth() != 3 || length <= 0) return;
  if (state->captureFull) return;
  const size_t limit = state->options->textLimit;
  std::string& capture = state->capture;
  size_t take = static_cast<size_t>(length);
  if (capture.size() + take > limit) {
    take = limit - capture.size();
    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    state->captureFull = true;
    ++state->stats->textsCut;
    ++state->programmeTextsCut;
  }
  capture.append(text, take);
}

}  // namespace

bool readXmltvFile(const std::string& path, const XmltvReadOptions& options,
                   const std::function<void(const XmltvProgramme&)>& take,
                   XmltvReadStats* stats, std::string* problem) {
  *stats = XmltvReadStats();
  ReadState state;
  state.options = &options;
  state.take = &take;
  state.stats = stats;
  XmlStream stream(options.limits, &state);
  state.stream = &stream;
  stream.setHandlers(startElement, endElement, characterData);
  const bool ok = stream.parseFile(path, DocumentFile::kDownloaded, problem);
  if (ok) {
    for (const auto& entry : state.timelines) {
      if (entry.second.hasPending) ++stats->noStop;
    }
  }
  return ok;
}
