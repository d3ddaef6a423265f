/*
 * Builds a tree of XmlElement from a byte string with Qt's stream reader, and answers lookups on
 * that tree by local name. The reader walks the tokens once, keeping a stack of the elements still
 * open and, beside it, the character data each has gathered; an end tag stores the trimmed text
 * and closes the innermost element. Entity declarations, entity references and nesting past
 * kDeepestNesting throw ImportFailure with the document's name and a line, as do reader errors and
 * a document without an element. The lookups scan an element's direct children or attributes in
 * document order.
 */
#include "XmlElement.h"

// Local
#include "SourceFormats.h"

// Qt
#include <QXmlStreamReader>

namespace tessaro {

namespace {

// Far more than any service definition nests; what is read stays small
// enough to free without deep recursion.
constexpr int kDeepestNesting = 64;

// "ows:Title" gives "Title"; a name with no colon is kept whole.
std::string LocalName(const QStringView qualified)
{
    const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString().toStdString();
}

// The line of the first entity declaration of a document type that ends on
// `endLine`.
long long EntityLine(const QString& dtd, long long endLine)
{
    const qsizetype at = dtd.indexOf(QStringLiteral("<!ENTITY"));
    return at < 0 ? endLine : endLine - dtd.mid(at).count(QLatin1Char('\n'));
}

} // namespace

const XmlElement* XmlElement::child(const char* childName) const
{
    for (const XmlElement& element : children)
        if (element.name == childName) return &element;
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::all(const char* childName) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& element : children)
        if (element.name == childName) found.push_back(&element);
    return found;
}

std::string XmlElement::childText(const char* childName) const
{
    const XmlElement* element = child(childName);
    return element ? element->text : std::string();
}

std::string XmlElement::attribute(const char* attributeName) const
{
    // Empty values are skipped, so of "a:href"="" and "b:href"="x" the result is "x".
    for (const auto& [key, value] : attributes)
        if (key == attributeName && !value.empty()) return value;
    return std::string();
}

XmlElement ReadXmlDocument(const std::string& bytes, const std::string& documentName)
{
    // fromRawData does not copy, so `bytes` must stay alive while the reader runs, as it does
    // within this call.
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Prefixes are dropped rather than resolved: a QGIS export writes
    // "http-header:referer" without declaring the prefix.
    reader.setNamespaceProcessing(false);
    // Nothing to expand even if a declaration slipped through.
    reader.setEntityExpansionLimit(0);

    XmlElement root;
    // Pointers into the tree stay valid: only the innermost open element gains children, and those
    // it already has are closed, so no vector holding an open element ever grows.
    std::vector<XmlElement*> open;
    std::vector<QString> texts;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(QStringLiteral("<!ENTITY")))
                throw ImportFailure(documentName, EntityLine(reader.text().toString(), reader.lineNumber()),
                                    "declares entities, which an imported document may not");
            break;
        case QXmlStreamReader::EntityReference:
            throw ImportFailure(documentName, reader.lineNumber(),
                                "refers to the entity &" + reader.name().toString().toStdString() +
                                    ";, which an imported document may not");
        case QXmlStreamReader::StartElement: {
            XmlElement* element = nullptr;
            if (open.empty()) {
                element = &root;
                rootSeen = true;
            } else {
                // The root counts as one level, so at most 64 elements are open at once.
                if (open.size() >= kDeepestNesting)
                    throw ImportFailure(documentName, reader.lineNumber(), "elements are nested too deeply");
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->name = LocalName(reader.qualifiedName());
            element->line = reader.lineNumber();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->attributes.emplace_back(LocalName(attribute.qualifiedName()),
                                                 attribute.value().toString().toStdString());
            open.push_back(element);
            texts.emplace_back();
            break;
        }
        case QXmlStreamReader::Characters:
            // Text outside the root has no entry in `texts` and is dropped.
            if (!texts.empty()) texts.back() += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // Only the element's own text, the pieces around its children joined: "<a> x <b/> y
            // </a>" gives "x  y".
            open.back()->text = texts.back().trimmed().toStdString();
            open.pop_back();
            texts.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) throw ImportFailure(documentName, reader.lineNumber(), reader.errorString().toStdString());
    if (!rootSeen) throw ImportFailure(documentName, reader.lineNumber(), "holds no XML element");
    return root;
}

} // namespace tessaro
