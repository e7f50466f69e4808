// A small XML tree parser over expat: the whole document becomes a tree of
// elements with their tag names and texts, walked with firstChild/nextSibling.
// It offers exactly what the feed configuration needs.
#ifndef ORVANE_RUN_XML_TREE_H_
#define ORVANE_RUN_XML_TREE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Elements nested deeper than this refuse the document. A configuration has
// three levels; every open element costs expat and the tree memory of their
// own, so a file of nothing but start tags would otherwise take memory many
// times its size.
constexpr size_t kMaxElementDepth = 1000;

class XMLTreeElement {
 public:
  const std::string& tagName() const { return tagName_; }
  // The element's character data in the document's own bytes (an ISO 8859-1
  // document's byte 0xE5 stays 0xE5), predefined entities resolved, leading
  // and trailing XML white space removed. Empty when the element has none.
  const std::string& text() const { return text_; }
  // The first child element, or null.
  const XMLTreeElement* firstChild() const { return firstChild_; }
  // The next element with the same parent, or null.
  const XMLTreeElement* nextSibling() const { return nextSibling_; }

 private:
  friend class XMLTreeParser;
  std::string tagName_;
  std::string text_;
  XMLTreeElement* firstChild_ = nullptr;
  XMLTreeElement* lastChild_ = nullptr;
  XMLTreeElement* nextSibling_ = nullptr;
};

class XMLTreeParser {
 public:
  // `encoding` names the document's encoding for expat, e.g. "ISO-8859-1".
  explicit XMLTreeParser(const char* encoding);
  ~XMLTreeParser();
  XMLTreeParser(const XMLTreeParser&) = delete;
  XMLTreeParser& operator=(const XMLTreeParser&) = delete;

  // Parses the whole text as one complete document. Returns true when it
  // parsed, false on any error (a document type declaration with entity
  // declarations counts as an error: nothing is ever expanded or fetched; so
  // does nesting deeper than kMaxElementDepth).
  // Call it once per parser.
  bool parseDocument(const char* text, size_t length);

  // The document's root element, or null when there is none.
  const XMLTreeElement* rootElement() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // ORVANE_RUN_XML_TREE_H_
