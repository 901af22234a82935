// The well-formedness check is the XML library's strict parser: it reads the
// text as UTF-8 whatever the declaration names, loads nothing from outside,
// prints nothing, recovers from nothing, and stops at a document type
// declaration. The tree it builds is thrown away; the DOM is built by pugixml.
#include "com/xmlwellformed.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

namespace platform_xml {

bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool XmlNameStartChar(char32_t c) {
  return c == u':' || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool XmlNameChar(char32_t c) {
  return XmlNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

namespace {

// Called when the parser meets "<!DOCTYPE", before it reads an internal subset:
// the text is refused there, so no entity of the document's own is ever read.
void RefuseDocumentType(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
  auto *parser = static_cast<xmlParserCtxtPtr>(context);
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

// Options of the check: no network, no DTD loaded, no entity substituted, no
// recovery, nothing printed, and the encoding the declaration names ignored
// (the text handed in is UTF-8 already).
constexpr int kCheckOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

}  // namespace

bool XmlWellFormed(const char *pText, size_t cbText) {
  if (pText == nullptr || cbText > static_cast<size_t>(INT_MAX)) return false;
  // The library's own tables, set up once before the first parse in any thread.
  static const bool initialized = (xmlInitParser(), true);
  (void)initialized;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) return false;
  parser->sax->internalSubset = RefuseDocumentType;
  xmlDocPtr document = xmlCtxtReadMemory(parser, pText, static_cast<int>(cbText), nullptr, "UTF-8", kCheckOptions);
  const bool ok = document != nullptr && parser->wellFormed != 0 && document->intSubset == nullptr &&
                  document->extSubset == nullptr;
  xmlFreeDoc(document);
  xmlFreeParserCtxt(parser);
  return ok;
}

}  // namespace platform_xml
