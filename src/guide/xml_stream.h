// An XML document fed to expat block by block from its file (through
// DocumentBytes: plain, gzip, xz or lzma), with the guards that every
// document from outside needs: entity declarations refused (nothing is ever
// expanded or fetched), nesting and single tags bounded, an empty document
// or one with a foreign root refused with a reason. The reader of each
// format installs its own element and text handlers and keeps its own state.
#ifndef ORVANE_GUIDE_XML_STREAM_H_
#define ORVANE_GUIDE_XML_STREAM_H_

#include <expat.h>

#include <cstddef>
#include <string>

#include "guide/document_bytes.h"

// How far one document may go.
struct XmlStreamLimits {
  size_t maxDepth = 32;            // deeper nesting refuses the document
  size_t maxTokenBytes = 4 << 20;  // a tag, comment or declaration longer than this refuses it
  DocumentLimits document;         // decompression and length
};

class XmlStream {
 public:
  // `owner` is the reader's state, which its handlers get back by owner().
  XmlStream(const XmlStreamLimits& limits, void* owner);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // The parser; its user data is this XmlStream (see from()). Null when
  // expat could not start (then parseFile fails).
  XML_Parser parser() const { return expat_; }

  // Installs the reader's element and text handlers (nothing when expat
  // could not start).
  void setHandlers(XML_StartElementHandler start, XML_EndElementHandler end,
                   XML_CharacterDataHandler text);

  // Reads the document at `path` through DocumentBytes and parses it whole.
  // Returns true when it was read to its end; false with *problem: the
  // reason the reader's handlers gave to stop(), or DocumentBytes's, or
  // "the document is empty", or expat's own ("not well-formed XML at line
  // N: ..."), or a guard's (entities, nesting, a long token). Call it once.
  bool parseFile(const std::string& path, DocumentFile file, std::string* problem);

  // For the handlers: the stream behind expat's user data.
  static XmlStream* from(void* userData) { return static_cast<XmlStream*>(userData); }
  void* owner() const { return owner_; }

  // Every handler calls this first: how far expat has come, which bounds
  // the unfinished token that it keeps whole in its buffer.
  void noteEvent() { lastEventAt_ = XML_GetCurrentByteIndex(expat_); }

  // The first line of every handler of a reader whose state is `Owner`:
  // notes the event and returns the state.
  template <class Owner>
  static Owner* ownerOf(void* userData) {
    XmlStream* stream = from(userData);
    stream->noteEvent();
    return static_cast<Owner*>(stream->owner());
  }

  // Stops the parse; parseFile returns false with `problem` (the first one
  // given).
  void stop(const std::string& problem);

  // For a start tag: counts one level more. Returns false, having stopped
  // the parse ("elements nested deeper than N levels"), beyond maxDepth.
  bool enter();
  // For an end tag: one level less.
  void leave() { --depth_; }
  // The open elements, counting the one just entered: 1 inside the root.
  size_t depth() const { return depth_; }

  // For the root's start tag: returns true when it is `<expected>`; else
  // stops the parse ("the root element is <NAME>, not <EXPECTED>: not
  // WHAT") and returns false.
  bool acceptRoot(const char* name, const char* expected, const char* what);

 private:
  XmlStreamLimits limits_;
  void* owner_;
  XML_Parser expat_ = nullptr;
  XML_Index lastEventAt_ = 0;
  size_t depth_ = 0;
  std::string problem_;
};

// Returns the value of attribute `name` among expat's attribute pairs, or
// null when the tag has none.
const char* findAttribute(const XML_Char** attributes, const char* name);

// XML's white space (blank, tab, CR, LF) removed from both ends of *text.
void trimXmlSpace(std::string* text);

// A text of a document as a message shows it: at most 64 bytes (cut before
// a UTF-8 continuation byte, "..." after), control bytes as '?', so that a
// message stays one line of a sensible length.
std::string shownText(const std::string& text);

#endif  // ORVANE_GUIDE_XML_STREAM_H_
