#include "guide/entities.h"

#include <algorithm>
#include <cstring>

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool holdsAt(const char* bytes, size_t size, size_t position, const char* text, size_t length) {
  if (size - position < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[position + i] != text[i]) return false;
  }
  return true;
}

bool isNumericReference(const char* bytes, size_t size, size_t position) {
  return bytes[position] == '&' && position + 1 < size && bytes[position + 1] == '#';
}

// Moves the bytes from `read` up to the next '&' (or the end) down to
// `written`; returns the position of that '&', or `size`.
size_t copyToReference(char* bytes, size_t size, size_t read, size_t* written) {
  const void* found = memchr(bytes + read, '&', size - read);
  size_t stop = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - bytes)
                                 : size;
  if (*written != read) memmove(bytes + *written, bytes + read, stop - read);
  *written += stop - read;
  return stop;
}

// A reference found at a position: how many bytes it takes (0: there is
// none) and the byte that takes its place (none when negative).
struct FoundReference {
  size_t length;
  int replacement;
};

// One pass over a run from `from` on (nothing before the run's first '&' can
// change); `find(bytes, size, position)` tells the pass's reference at an
// '&'. A reference with a replacement is replaced in place and looked at
// again from the replacement on, so '&amp;amp;' ends as '&'; one without is
// removed. The replacement byte is put at the reference's last position,
// which the reading has already passed, so the pass needs no second buffer.
// The bytes between references move in one piece. Returns whether the run
// changed; every reference shortens it, so a changed run is a shorter one.
template <typename FindReference>
bool rewritePass(std::string* run, size_t from, FindReference find) {
  char* bytes = &(*run)[0];
  const size_t size = run->size();
  size_t read = from;
  size_t written = from;
  while (read < size) {
    read = copyToReference(bytes, size, read, &written);
    if (read >= size) break;
    const FoundReference found = find(bytes, size, read);
    if (found.length != 0) {
      read += found.length;
      if (found.replacement >= 0) bytes[--read] = static_cast<char>(found.replacement);
      continue;
    }
    bytes[written++] = bytes[read++];
  }
  if (written == size) return false;
  run->resize(written);
  return true;
}

// The pass for a fixed reference, replaced by `replacement` (removed when it
// is negative).
bool rewriteReference(std::string* run, size_t from, const char* reference, size_t length,
                      int replacement) {
  return rewritePass(run, from, [&](const char* bytes, size_t size, size_t at) {
    return holdsAt(bytes, size, at, reference, length) ? FoundReference{length, replacement}
                                                       : FoundReference{0, -1};
  });
}

// A numeric reference '&#nnnn;': up to four bytes after "&#" are scanned
// (the digits among them make the number), then one more byte is taken into
// the reference, the ';' or whatever follows. The byte number % 256 takes its
// place; 0 takes none.
struct NumericReference {
  size_t length;
  int value;
};

NumericReference readNumericReference(const char* bytes, size_t size, size_t at) {
  size_t end = at + 2;
  int number = 0;
  for (int scanned = 0; scanned < 4 && end < size && bytes[end] != ';'; ++scanned, ++end) {
    if (isDigit(bytes[end])) number = number * 10 + (bytes[end] - '0');
  }
  if (end < size) ++end;
  return {end - at, number % 256};
}

// The numeric pass. A reference's byte is looked at again, so '&#38;#65;' is
// 'A'.
bool decodeNumericReferences(std::string* run, size_t from) {
  return rewritePass(run, from, [](const char* bytes, size_t size, size_t at) {
    if (!isNumericReference(bytes, size, at)) return FoundReference{0, -1};
    const NumericReference reference = readNumericReference(bytes, size, at);
    return FoundReference{reference.length, reference.value != 0 ? reference.value : -1};
  });
}

// Which kinds of reference a run holds, as far as its first two or more
// bytes tell: a pass whose reference does not occur in the run leaves it as
// it is and need not run.
constexpr unsigned kNumericSeen = 1;  // "&#"
constexpr unsigned kNbspSeen = 2;     // "&nbsp", which both "&nbsp;" and "&nbsp" begin with
constexpr unsigned kAmpSeen = 4;      // "&amp;"
constexpr unsigned kQuotSeen = 8;     // "&quot;"

unsigned referencesIn(const std::string& run, size_t from) {
  const char* bytes = run.data();
  const size_t size = run.size();
  unsigned seen = 0;
  for (size_t at = from; at < size; ++at) {
    const void* found = memchr(bytes + at, '&', size - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    if (at + 1 >= size) break;
    switch (bytes[at + 1]) {
      case '#': seen |= kNumericSeen; break;
      case 'n': seen |= holdsAt(bytes, size, at, "&nbsp", 5) ? kNbspSeen : 0u; break;
      case 'a': seen |= holdsAt(bytes, size, at, "&amp;", 5) ? kAmpSeen : 0u; break;
      case 'q': seen |= holdsAt(bytes, size, at, "&quot;", 6) ? kQuotSeen : 0u; break;
      default: break;
    }
  }
  return seen;
}

// The five passes, each run only when its reference is in the run.
void decodeEntitiesInPasses(std::string* run) {
  const void* first = memchr(run->data(), '&', run->size());
  if (first == nullptr) return;
  const size_t from = static_cast<size_t>(static_cast<const char*>(first) - run->data());
  // Most runs hold one or two kinds of reference: a pass runs only when its
  // reference is in the run as that pass gets it. A pass that changed the run
  // may have made new references for the passes after it ('&a&#109;p;'), so
  // the run is looked at again after every change.
  unsigned seen = referencesIn(*run, from);
  if ((seen & kNumericSeen) != 0 && decodeNumericReferences(run, from)) {
    seen = referencesIn(*run, from);
  }
  if ((seen & kNbspSeen) != 0 && rewriteReference(run, from, "&nbsp;", 6, -1)) {
    seen = referencesIn(*run, from);
  }
  if ((seen & kNbspSeen) != 0 && rewriteReference(run, from, "&nbsp", 5, -1)) {
    seen = referencesIn(*run, from);
  }
  if ((seen & kAmpSeen) != 0 && rewriteReference(run, from, "&amp;", 5, '&')) {
    seen = referencesIn(*run, from);
  }
  if ((seen & kQuotSeen) != 0) rewriteReference(run, from, "&quot;", 6, '\'');
}

// The passes by the order they run in. The one walk compares these ranks to
// tell whether a pass could still see, and take, what an earlier one left.
enum PassRank : int {
  kBeforeEveryPass = 0,  // no '&' met yet
  kNumericPass = 1,      // "&#" and up to four bytes
  kNbspPass = 2,         // "&nbsp;"
  kBareNbspPass = 3,     // "&nbsp" without its ';'
  kAmpPass = 4,          // "&amp;"
  kQuotPass = 5,         // "&quot;"
  kAfterEveryPass = 6,   // any other '&', which no removal may follow
};

// A byte that could make part of a reference with the bytes around it.
bool mayBelongToReference(int byte) {
  return byte == '&' || byte == '#' || byte == ';' || (byte >= 'a' && byte <= 'z');
}

// Decodes a run's references in one walk from left to right, which gives
// what the five passes give as long as no pass makes a reference for a later
// pass. Returns false, with `out` unfinished, when that cannot be ruled out:
// a numeric reference's byte could take part in a reference, or a removed
// reference joins text after an '&' that a later pass (or none) takes, and
// so might close a reference around it ('&a&nbsp;mp;'). It also gives up on
// a numeric reference to a line end, so that a run it decodes holds none
// when the run it was given held none.
bool decodeInOneWalk(const char* bytes, size_t size, char* out, size_t* decodedSize) {
  size_t written = 0;
  size_t read = 0;
  // The latest pass that takes an '&' met so far; any other '&' counts as
  // kAfterEveryPass, whether the "&amp;" or "&quot;" pass takes it or none
  // does. A removal in pass k joins only text that no later pass will look at
  // again when this is k or less.
  PassRank latestPass = kBeforeEveryPass;
  auto mayRemove = [&](PassRank pass) {
    if (latestPass > pass) return false;
    latestPass = pass;
    return true;
  };
  while (read < size) {
    // Runs are short and their references close together: a plain copy up
    // to the next '&' beats a memchr and a memcpy call per stretch.
    if (bytes[read] != '&') {
      out[written++] = bytes[read++];
      continue;
    }
    if (isNumericReference(bytes, size, read)) {
      const NumericReference reference = readNumericReference(bytes, size, read);
      read += reference.length;
      if (reference.value == 0) {
        if (!mayRemove(kNumericPass)) return false;
      } else {
        if (mayBelongToReference(reference.value) || reference.value == '\n') return false;
        out[written++] = static_cast<char>(reference.value);
        latestPass = std::max(latestPass, kNumericPass);
      }
    } else if (holdsAt(bytes, size, read, "&nbsp;", 6)) {
      if (!mayRemove(kNbspPass)) return false;
      read += 6;
    } else if (holdsAt(bytes, size, read, "&nbsp", 5)) {
      if (!mayRemove(kBareNbspPass)) return false;
      read += 5;
    } else {
      // "&amp;" leaves an '&' that is looked at again with the bytes after
      // it, as "&amp;" and, in the last pass, as "&quot;".
      size_t after = read + 1;  // the bytes that follow the '&'
      while (holdsAt(bytes, size, after, "amp;", 4)) after += 4;
      if (holdsAt(bytes, size, after, "quot;", 5)) {
        out[written++] = '\'';
        after += 5;
      } else {
        out[written++] = '&';
      }
      read = after;
      latestPass = kAfterEveryPass;
    }
  }
  *decodedSize = written;
  return true;
}

// The five passes over a copy of bytes[0, size), written to `out`. Returns
// the decoded run's length.
size_t decodeInPasses(const char* bytes, size_t size, char* out) {
  std::string run(bytes, size);
  decodeEntitiesInPasses(&run);
  memcpy(out, run.data(), run.size());
  return run.size();
}

}  // namespace

size_t decodeEntities(const char* bytes, size_t size, char* out) {
  size_t decodedSize;
  if (decodeInOneWalk(bytes, size, out, &decodedSize)) return decodedSize;
  return decodeInPasses(bytes, size, out);
}

void decodeEntities(std::string* run) {
  if (memchr(run->data(), '&', run->size()) == nullptr) return;
  std::string decoded(run->size(), '\0');
  decoded.resize(decodeEntities(run->data(), run->size(), &decoded[0]));
  run->swap(decoded);
}

size_t decodeEntitiesOnOneLine(const char* bytes, size_t size, char* out) {
  // The walk makes no line end (it leaves such runs to the passes), so only
  // the passes' result needs looking through.
  size_t decodedSize;
  if (decodeInOneWalk(bytes, size, out, &decodedSize)) return decodedSize;
  decodedSize = decodeInPasses(bytes, size, out);
  return static_cast<size_t>(std::remove(out, out + decodedSize, '\n') - out);
}
