#include "guide/xml_stream.h"

#include <cstring>
#include <memory>

namespace {

// The document is fed to expat in blocks of this size.
constexpr size_t kBlockSize = 64 * 1024;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Everything expat reports that has no handler of the reader's own
// (comments, declarations, processing instructions) only tells how far the
// parse has come.
void XMLCALL otherMarkup(void* data, const XML_Char*, int) { XmlStream::from(data)->noteEvent(); }

// No format Orvane reads needs an entity of its own, and a declared entity
// is how a hostile document expands itself a billion-fold or pulls in a
// local file.
void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
  XmlStream::from(data)->stop("the document declares entities (refused: nothing is expanded)");
}

// Expat's own description of where the document broke.
std::string describeParseError(XML_Parser expat) {
  return std::string("not well-formed XML at line ") +
         std::to_string(XML_GetCurrentLineNumber(expat)) + ": " +
         XML_ErrorString(XML_GetErrorCode(expat));
}

}  // namespace

XmlStream::XmlStream(const XmlStreamLimits& limits, void* owner) : limits_(limits), owner_(owner) {
  // No encoding forced: expat honours the document's declaration and hands
  // every text over in UTF-8.
  expat_ = XML_ParserCreate(nullptr);
  if (expat_ == nullptr) return;
  XML_SetUserData(expat_, this);
  XML_SetDefaultHandlerExpand(expat_, otherMarkup);
  XML_SetEntityDeclHandler(expat_, entityDeclaration);
  XML_SetParamEntityParsing(expat_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() {
  if (expat_ != nullptr) XML_ParserFree(expat_);
}

void XmlStream::setHandlers(XML_StartElementHandler start, XML_EndElementHandler end,
                            XML_CharacterDataHandler text) {
  if (expat_ == nullptr) return;
  XML_SetElementHandler(expat_, start, end);
  XML_SetCharacterDataHandler(expat_, text);
}

void XmlStream::stop(const std::string& problem) {
  if (problem_.empty()) problem_ = problem;
  XML_StopParser(expat_, XML_FALSE);
}

bool XmlStream::enter() {
  if (++depth_ <= limits_.maxDepth) return true;
  stop("elements nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
  return false;
}

bool XmlStream::acceptRoot(const char* name, const char* expected, const char* what) {
  if (strcmp(name, expected) == 0) return true;
  stop("the root element is <" + std::string(name).substr(0, 64) + ">, not <" + expected +
       ">: not " + what);
  return false;
}

bool XmlStream::parseFile(const std::string& path, DocumentFile file, std::string* problem) {
  problem->clear();
  if (expat_ == nullptr) {
    *problem = "XML parser could not start";
    return false;
  }
  DocumentBytes bytes(limits_.document);
  if (!bytes.open(path, file, problem)) return false;
  // The block lives on the heap for the one document. A static
  // thread_local array would be the program's own thread-local storage,
  // which the loader allocates and clears when any run starts, XML or not.
  std::unique_ptr<char[]> blockMemory(new char[kBlockSize]);
  char* const block = blockMemory.get();
  uint64_t fed = 0;
  for (;;) {
    long got = bytes.read(block, kBlockSize, problem);
    if (got < 0) return false;
    bool last = got == 0;
    if (last && fed == 0) {
      // What a failed download leaves behind.
      *problem = "the document is empty";
      return false;
    }
    if (XML_Parse(expat_, block, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      *problem = !problem_.empty() ? problem_ : describeParseError(expat_);
      return false;
    }
    if (last) return true;
    fed += static_cast<uint64_t>(got);
    // Expat keeps an unfinished tag, comment or declaration whole in its
    // buffer; one that never ends would take the memory the stream saves.
    if (fed - static_cast<uint64_t>(lastEventAt_) > limits_.maxTokenBytes) {
      *problem = "a tag, comment or declaration longer than " +
                 std::to_string(limits_.maxTokenBytes >> 20) + " MiB";
      return false;
    }
  }
}

const char* findAttribute(const XML_Char** attributes, const char* name) {
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    if (strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

void trimXmlSpace(std::string* text) {
  size_t begin = 0;
  size_t end = text->size();
  while (begin < end && isXmlSpace((*text)[begin])) ++begin;
  while (end > begin && isXmlSpace((*text)[end - 1])) --end;
  text->assign(*text, begin, end - begin);
}

std::string shownText(const std::string& text) {
  size_t length = text.size();
  if (length > 64) {
    length = 64;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::string out = text.substr(0, length);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out + (length < text.size() ? "..." : "");
}
