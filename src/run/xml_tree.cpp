#include "run/xml_tree.h"

#include <expat.h>

#include <climits>
#include <deque>

#include "guide/xml_stream.h"

// The tree is built by expat's callbacks. Every element lives in one deque
// owned by the parser and is linked to its relatives by plain pointers, so
// neither building nor freeing the tree recurses, and nesting is cut off at
// kMaxElementDepth before it costs much heap either.
struct XMLTreeParser::Impl {
  XML_Parser expat = nullptr;
  std::deque<XMLTreeElement> elements;
  std::vector<XMLTreeElement*> open;  // the elements whose end tag is still to come
  XMLTreeElement* root = nullptr;
  bool used = false;    // parseDocument has been called
  bool parsed = false;  // ... and the document was accepted

  static void startElement(void* data, const XML_Char* name, const XML_Char** attributes);
  static void endElement(void* data, const XML_Char* name);
  static void characterData(void* data, const XML_Char* text, int length);
  static void entityDeclaration(void* data, const XML_Char* name, int isParameterEntity,
                                const XML_Char* value, int valueLength, const XML_Char* base,
                                const XML_Char* systemId, const XML_Char* publicId,
                                const XML_Char* notationName);
};

namespace {

// Expat hands every text over in UTF-8, whatever the document's encoding.
// The document is ISO 8859-1, so each character it holds is one of the
// code points 0..255 and goes back to the very byte the file had. A
// character reference beyond that range has no such byte and keeps its
// UTF-8 bytes.
std::string toDocumentBytes(const std::string& utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      unsigned char trail = static_cast<unsigned char>(utf8[i + 1]);
      bytes += static_cast<char>(((lead & 0x03) << 6) | (trail & 0x3F));
      ++i;
    } else {
      bytes += static_cast<char>(lead);
    }
  }
  return bytes;
}

// A value written on its own indented line between its tags still reads as
// the value alone.
std::string trimmedValue(std::string text) {
  trimXmlSpace(&text);
  return text;
}

}  // namespace

void XMLTreeParser::Impl::startElement(void* data, const XML_Char* name, const XML_Char**) {
  Impl* impl = static_cast<Impl*>(data);
  if (impl->open.size() >= kMaxElementDepth) {
    XML_StopParser(impl->expat, XML_FALSE);
    return;
  }
  impl->elements.emplace_back();
  XMLTreeElement* element = &impl->elements.back();
  element->tagName_ = toDocumentBytes(name);
  if (impl->open.empty()) {
    impl->root = element;
  } else {
    XMLTreeElement* parent = impl->open.back();
    if (parent->lastChild_ == nullptr) {
      parent->firstChild_ = element;
    } else {
      parent->lastChild_->nextSibling_ = element;
    }
    parent->lastChild_ = element;
  }
  impl->open.push_back(element);
}

void XMLTreeParser::Impl::endElement(void* data, const XML_Char*) {
  Impl* impl = static_cast<Impl*>(data);
  if (impl->open.empty()) return;
  XMLTreeElement* element = impl->open.back();
  element->text_ = trimmedValue(toDocumentBytes(element->text_));
  impl->open.pop_back();
}

// An element's text is all character data directly inside it, also the
// pieces between and after its child elements. Expat delivers one text in
// several pieces (around every resolved reference, at every line end), so the
// pieces are gathered here and converted once the element ends.
void XMLTreeParser::Impl::characterData(void* data, const XML_Char* text, int length) {
  Impl* impl = static_cast<Impl*>(data);
  if (impl->open.empty() || length <= 0) return;
  impl->open.back()->text_.append(text, static_cast<size_t>(length));
}

// The configuration never needs an entity of its own, and a declared entity
// is how a hostile file expands itself a billion-fold or pulls in a local
// file. Any declaration ends the parse with an error before anything is
// expanded. No external entity handler is ever installed, so expat reads
// nothing but the text it is given.
void XMLTreeParser::Impl::entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                            const XML_Char*, const XML_Char*, const XML_Char*,
                                            const XML_Char*) {
  Impl* impl = static_cast<Impl*>(data);
  XML_StopParser(impl->expat, XML_FALSE);
}

XMLTreeParser::XMLTreeParser(const char* encoding) : impl_(new Impl) {
  impl_->expat = XML_ParserCreate(encoding);
  if (impl_->expat == nullptr) return;
  XML_SetUserData(impl_->expat, impl_.get());
  XML_SetElementHandler(impl_->expat, Impl::startElement, Impl::endElement);
  XML_SetCharacterDataHandler(impl_->expat, Impl::characterData);
  XML_SetEntityDeclHandler(impl_->expat, Impl::entityDeclaration);
  XML_SetParamEntityParsing(impl_->expat, XML_PARAM_ENTITY_PARSING_NEVER);
}

XMLTreeParser::~XMLTreeParser() {
  if (impl_->expat != nullptr) XML_ParserFree(impl_->expat);
}

bool XMLTreeParser::parseDocument(const char* text, size_t length) {
  if (impl_->expat == nullptr || impl_->used) return false;
  impl_->used = true;
  // Expat takes an int length; a larger text goes in as several pieces of
  // one document.
  const size_t kPiece = INT_MAX / 2;
  bool ok = true;
  do {
    size_t piece = length < kPiece ? length : kPiece;
    bool last = piece == length;
    ok = XML_Parse(impl_->expat, text, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) ==
         XML_STATUS_OK;
    text += piece;
    length -= piece;
  } while (ok && length > 0);
  impl_->parsed = ok && impl_->root != nullptr;
  impl_->open.clear();
  // The expat state is no longer needed once the tree stands.
  XML_ParserFree(impl_->expat);
  impl_->expat = nullptr;
  return impl_->parsed;
}

// A document that did not parse has no root: a partial tree is never offered.
const XMLTreeElement* XMLTreeParser::rootElement() const {
  return impl_->parsed ? impl_->root : nullptr;
}
