#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// An element of an XML document read whole, for the definition documents of
// tile services. Names are local: a prefix ("ows:", "xlink:") is dropped,
// since services write the same element with any prefix or none.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // local names, in document order
    std::string text;                                            // its own character data, blanks around removed
    long long line = 0;                                          // where its start tag ends
    std::vector<XmlElement> children;

    // The first child of that name, or nullptr.
    const XmlElement* child(const char* childName) const;
    // Every child of that name, in document order.
    std::vector<const XmlElement*> all(const char* childName) const;
    // The text of the first child of that name; "" when there is none.
    std::string childText(const char* childName) const;
    // The first non-empty attribute of that local name; "" when there is none.
    std::string attribute(const char* attributeName) const;
};

// Reads an XML document from untrusted bytes: a document type that declares
// entities, or any entity reference beyond the five of XML, is refused, so
// that nothing is expanded and no file or address is read through one; so
// is nesting deeper than any definition needs. Throws ImportError naming
// `documentName` and the line.
XmlElement ReadXmlDocument(const std::string& bytes, const std::string& documentName);

} // namespace tessaro
