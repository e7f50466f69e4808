#include "run/xml_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// A tree in one line: tag, then its text in quotes when it has one, then its
// children in braces: <r>x<b>y</b></r> is r"x"{b"y"}.
std::string render(const XMLTreeElement& element) {
  std::string text = element.tagName();
  if (!element.text().empty()) text += "\"" + element.text() + "\"";
  if (element.firstChild() != nullptr) {
    text += "{";
    for (const XMLTreeElement* child = element.firstChild(); child != nullptr;
         child = child->nextSibling()) {
      if (child != element.firstChild()) text += " ";
      text += render(*child);
    }
    text += "}";
  }
  return text;
}

// The rendered tree, or "error" when the document is refused.
std::string parse(const std::string& document) {
  XMLTreeParser parser("ISO-8859-1");
  bool parsed = parser.parseDocument(document.data(), document.size());
  const XMLTreeElement* root = parser.rootElement();
  if (!parsed) return root == nullptr ? "error" : "error with a root";
  return root == nullptr ? "no root" : render(*root);
}

TEST(XMLTreeParser, Trees) {
  struct Case {
    std::string document;
    std::string tree;
  } cases[] = {
      {"<r/>", "r"},
      {"<?xml version=\"1.0\"?>\n<!-- feeds -->\n<r a=\"1\"><a>1</a><b/><a>2</a></r>\n",
       "r{a\"1\" b a\"2\"}"},
      {"<r><a><b><c>deep</c></b></a><d/></r>", "r{a{b{c\"deep\"}} d}"},
      // All character data directly inside an element is its text, also
      // what follows a child element.
      {"<r>x<b>y</b>z</r>", "r\"xz\"{b\"y\"}"},
      {"<r>a<!-- note -->b<?pi data?>c</r>", "r\"abc\""},
      {"<r>a &amp; b &lt;c&gt; &quot;&apos;</r>", "r\"a & b <c> \"'\""},
      {"<r><![CDATA[<b>&amp;]]></r>", "r\"<b>&amp;\""},
      // The document's own bytes come back, in texts and tag names alike,
      // whatever encoding the document claims.
      {"<r>Kan\xE5l \xF6st</r>", "r\"Kan\xE5l \xF6st\""},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xE5</r>", "r\"\xE5\""},
      {"<r><n\xE5me>v</n\xE5me></r>", "r{n\xE5me\"v\"}"},
      {"<r>&#229;&#xF6;</r>", "r\"\xE5\xF6\""},
      // A character that has no ISO 8859-1 byte keeps its UTF-8 bytes.
      {"<r>&#x4E2D;</r>", "r\"\xE4\xB8\xAD\""},
      // White space around a text goes, white space inside it stays.
      {"<r>\n  <url>\n    http://x/?a=1\n  </url>\n</r>\n", "r{url\"http://x/?a=1\"}"},
      {"<r> \t\r\n a  b\t \r\n</r>", "r\"a  b\""},
      {"<r>\xA0x\xA0</r>", "r\"\xA0x\xA0\""},
      {"<r>   </r>", "r"},
      // A system identifier is never fetched: the reference to an entity it
      // would declare stays unresolved and empty.
      {"<!DOCTYPE r SYSTEM \"/etc/passwd\"><r>&secret;</r>", "r"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tree, parse(c.document)) << c.document;
}

TEST(XMLTreeParser, RefusedDocuments) {
  const char* documents[] = {
      "",
      "<!-- nothing but a comment -->",
      "text",
      "<r>",
      "<r></s>",
      "<r/><s/>",
      "<r>a & b</r>",
      "<r>&undeclared;</r>",
      // Declared entities of any kind are refused before anything expands.
      "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>",
      "<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\" NDATA n>]><r/>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><r>&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;</r>",
  };
  for (const char* document : documents) EXPECT_EQ("error", parse(document)) << document;
}

TEST(XMLTreeParser, LocalFileNamedByEntityIsNotRead) {
  TempDir dir;
  std::string secret = dir.file("secret");
  writeFile(secret, "password");
  std::string dtd = dir.file("entities.dtd");
  writeFile(dtd, "<!ENTITY s SYSTEM \"" + secret + "\">");
  EXPECT_EQ("error", parse("<!DOCTYPE r [<!ENTITY s SYSTEM \"" + secret + "\">]><r>&s;</r>"));
  EXPECT_EQ("r", parse("<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&s;</r>"));
}

TEST(XMLTreeParser, NestingUpToTheLimitIsBuiltDeeperIsRefused) {
  struct Case {
    size_t depth;
    bool closed;  // every start tag has its end tag
    bool parses;
  } cases[] = {
      {kMaxElementDepth, true, true},
      {kMaxElementDepth + 1, true, false},
      {200000, true, false},
      {200000, false, false},
  };
  for (const Case& c : cases) {
    std::string document;
    for (size_t i = 0; i < c.depth; ++i) document += "<e>";
    document += "bottom";
    if (c.closed) {
      for (size_t i = 0; i < c.depth; ++i) document += "</e>";
    }
    std::string label = std::to_string(c.depth) + (c.closed ? " closed" : " open");
    XMLTreeParser parser("ISO-8859-1");
    ASSERT_EQ(c.parses, parser.parseDocument(document.data(), document.size())) << label;
    if (!c.parses) continue;
    size_t depth = 0;
    const XMLTreeElement* element = parser.rootElement();
    for (; element->firstChild() != nullptr; element = element->firstChild()) ++depth;
    EXPECT_EQ(c.depth - 1, depth) << label;
    EXPECT_EQ("bottom", element->text()) << label;
  }
}

TEST(XMLTreeParser, ParsesOnlyOnce) {
  XMLTreeParser parser("ISO-8859-1");
  std::string first = "<a/>";
  std::string second = "<b/>";
  EXPECT_TRUE(parser.parseDocument(first.data(), first.size()));
  EXPECT_FALSE(parser.parseDocument(second.data(), second.size()));
  ASSERT_NE(nullptr, parser.rootElement());
  EXPECT_EQ("a", parser.rootElement()->tagName());
}

}  // namespace
