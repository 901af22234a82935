// What the DOM document reads: a text that is well-formed XML 1.0 without a
// document type declaration, checked by the XML library's strict parser before
// pugixml builds it (pugixml is lenient: it takes a second root element, an
// undefined entity as text, a reference to any number, and skips comments and
// processing instructions unread). The character classes serve the names and
// values the DOM writes itself.
#pragma once

#include <cstddef>

namespace platform_xml {

// A character XML 1.0 allows: tab, line feed, carriage return, U+0020 to U+D7FF,
// U+E000 to U+FFFD and U+10000 to U+10FFFF.
bool XmlChar(char32_t c);
// The characters a name may begin with, and those it may go on with.
bool XmlNameStartChar(char32_t c);
bool XmlNameChar(char32_t c);

// TRUE when the UTF-8 text is one well-formed document: an optional XML
// declaration at its very start, one root element, comments, processing
// instructions and white space around it; only characters XML 1.0 allows,
// written or by reference; only the five predefined entities; every attribute
// once per element; no document type declaration; elements nested no deeper
// than the parser's limit (256 below the root). The text is read as UTF-8
// whatever encoding its declaration names; nothing is loaded from outside.
bool XmlWellFormed(const char *pText, size_t cbText);

}  // namespace platform_xml
