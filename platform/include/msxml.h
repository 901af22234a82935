// The XML DOM as the package uses it: a document that loads a local file or a
// text, nodes found by selectSingleNode or by walking the children, their
// attributes, and documents built element by element and written out as text.
// The platform's class of CLSID_DOMDocument reads with pugixml: no DTD, no
// external entity, no URL.
#pragma once

#include <oleauto.h>

struct IXMLDOMNamedNodeMap;

typedef enum tagDOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
} DOMNodeType;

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
  STDMETHOD(get_nodeType)(DOMNodeType *type) PURE;
  // S_FALSE and null when there is none.
  STDMETHOD(get_firstChild)(IXMLDOMNode **firstChild) PURE;
  STDMETHOD(get_nextSibling)(IXMLDOMNode **nextSibling) PURE;
  // Moves newChild (a node of any document of this class) to the end of this
  // node's children; newChild then stands for the node in its new place.
  STDMETHOD(appendChild)(IXMLDOMNode *newChild, IXMLDOMNode **outNewChild) PURE;
  // The node and everything below it as XML text.
  STDMETHOD(get_xml)(BSTR *xmlString) PURE;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  // VT_BSTR; S_FALSE and VT_NULL when the element has no such attribute.
  STDMETHOD(getAttribute)(BSTR name, VARIANT *value) PURE;
  // value must be VT_BSTR. A new attribute is placed after the others.
  STDMETHOD(setAttribute)(BSTR name, VARIANT value) PURE;
  // S_FALSE when the element has no such attribute.
  STDMETHOD(removeAttribute)(BSTR name) PURE;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
 protected:
  ~IXMLDOMProcessingInstruction() = default;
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
  // S_FALSE and null when the document has no root element.
  STDMETHOD(get_documentElement)(IXMLDOMElement **element) PURE;
  // A new element outside the tree, until it is appended.
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement **element) PURE;
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction **pi) PURE;

 protected:
  ~IXMLDOMDocument() = default;
};

extern "C" const CLSID CLSID_DOMDocument;
extern "C" const IID IID_IXMLDOMNode;
extern "C" const IID IID_IXMLDOMNamedNodeMap;
extern "C" const IID IID_IXMLDOMElement;
extern "C" const IID IID_IXMLDOMProcessingInstruction;
extern "C" const IID IID_IXMLDOMDocument;
