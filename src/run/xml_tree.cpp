#include "run/xml_tree.h"

struct XMLTreeParser::Impl {};
XMLTreeParser::XMLTreeParser(const char*) : impl_(new Impl) {}
XMLTreeParser::~XMLTreeParser() = default;
bool XMLTreeParser::parseDocument(const char*, size_t) { return false; }
const XMLTreeElement* XMLTreeParser::rootElement() const { return nullptr; }
