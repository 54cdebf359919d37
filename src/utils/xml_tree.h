#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A small element tree for the files we read (FET's files in the benchmark, aSc exports in the
// import): elements with their local names (any namespace prefix dropped), attributes as written,
// own text and children in document order. Enough for readers that pick out a few elements; not a
// general DOM.
struct XmlNode {
    QString name;     // local name: "a:timetable" is "timetable"
    QString text;     // the element's own text, trimmed
    QList<std::pair<QString, QString>> attributes;  // qualified names, document order
    QList<std::shared_ptr<XmlNode>> children;
    const XmlNode* parent = nullptr;  // nullptr for the root

    XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    // Releases the subtree without recursion, so that a deeply nested document cannot exhaust the stack.
    ~XmlNode();

    // The first child of that name, or nullptr.
    const XmlNode* child(const QString& childName) const;
    // The text of the first child of that name, or fallback when there is none.
    QString childText(const QString& childName, const QString& fallback = {}) const;
    // Every child of that name, in document order.
    QList<const XmlNode*> all(const QString& childName) const;
    // Every element of that name below this one, at any depth, in document order.
    QList<const XmlNode*> descendants(const QString& elementName) const;
    // The attribute's value as written; the empty text when it is absent.
    QString attribute(const QString& attrName) const;
    // The attribute's value as written, or nullopt when it is absent (an empty value is present).
    std::optional<QString> attributeValue(const QString& attrName) const;
};

// A malformed document. `what()` reads "<reader's text> (line L, column C)"; description() is the
// same text for messages shown to users.
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const QString& description);
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// Parses a whole document and returns its root element; throws XmlError on malformed input, on an
// input without a root element and on more than one root. The text overload ignores any encoding
// named in the XML declaration: the text is already decoded.
std::shared_ptr<XmlNode> parseXml(const QByteArray& bytes);
std::shared_ptr<XmlNode> parseXml(const QString& text);
// Reads a file (throws XmlError when it cannot be read) and parses it.
std::shared_ptr<XmlNode> readXmlFile(const QString& path);
