// The XML DOM as the package uses it: a document that loads a local file, nodes
// found by selectSingleNode, and their attributes. The platform's class of
// CLSID_DOMDocument reads with pugixml: no DTD, no external entity, no URL.
#pragma once

#include <oleauto.h>

struct IXMLDOMNamedNodeMap;

struct IXMLDOMNode : IDispatch {
  STDMETHOD(get_nodeName)(BSTR *name) PURE;
  // Attributes and text nodes: VT_BSTR. Elements and documents: VT_NULL.
  STDMETHOD(get_nodeValue)(VARIANT *value) PURE;
  // Elements: their attributes. Other nodes: S_FALSE and null.
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap **attributeMap) PURE;
  // The text of the node and everything below it.
  STDMETHOD(get_text)(BSTR *text) PURE;
  // The first node in document order that the expression selects; S_FALSE and
  // null when none does.
  STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode **resultNode) PURE;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNamedNodeMap : IDispatch {
  // S_FALSE and null when there is no item of that name.
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode **namedItem) PURE;
  STDMETHOD(get_length)(LONG *listLength) PURE;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
  STDMETHOD(get_async)(VARIANT_BOOL *isAsync) PURE;
  STDMETHOD(put_async)(VARIANT_BOOL isAsync) PURE;
  STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL *isPreserving) PURE;
  STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) PURE;
  // xmlSource is a VT_BSTR path of a local file. *isSuccessful tells whether the
  // document was read; a failed load leaves the document empty.
  STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL *isSuccessful) PURE;
  STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL *isSuccessful) PURE;

 protected:
  ~IXMLDOMDocument() = default;
};

extern "C" const CLSID CLSID_DOMDocument;
extern "C" const IID IID_IXMLDOMNode;
extern "C" const IID IID_IXMLDOMNamedNodeMap;
extern "C" const IID IID_IXMLDOMDocument;
