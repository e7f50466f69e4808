// The settings of a <feed> or a <source>: each a child element whose text is
// the value, read by one walk from a table of the tags the element knows.
// The tree hands every text with the XML white space at either end removed,
// so a value written on its own indented line, or as " 3", reads as the
// value alone for every element alike.
#ifndef ORVANE_RUN_ELEMENT_SETTINGS_H_
#define ORVANE_RUN_ELEMENT_SETTINGS_H_

#include <cstddef>
#include <string>

#include "run/xml_tree.h"

// One setting: the tag of its child element and what its text sets in the
// values being read.
template <typename Values>
struct SettingReader {
  const char* tag;
  void (*read)(const std::string& value, Values* values);
};

// Reads every child of `element` whose tag one of `readers` names (whole and
// with letter case), in document order, so that a later one (an empty one
// included) replaces an earlier one; other children and attributes are
// passed over. The defaults are in *values before the call. Never fails.
template <typename Values, size_t N>
void readElementSettings(const XMLTreeElement& element, const SettingReader<Values> (&readers)[N],
                         Values* values) {
  for (const XMLTreeElement* child = element.firstChild(); child != nullptr;
       child = child->nextSibling()) {
    for (const SettingReader<Values>& reader : readers) {
      if (child->tagName() == reader.tag) {
        reader.read(child->text(), values);
        break;
      }
    }
  }
}

#endif  // ORVANE_RUN_ELEMENT_SETTINGS_H_
