#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>

// A small element tree for FET's files: they are plain nested elements with text leaves and no
// attributes that matter, so a tree of names, texts and children is all the converter needs.
struct XmlNode {
    QString name;
    QString text;  // the element's own text, trimmed
    QList<std::pair<QString, QString>> attributes;
    QList<std::shared_ptr<XmlNode>> children;

    // The first child of that name, or nullptr.
    const XmlNode* child(const QString& childName) const;
    // The text of the first child of that name, or fallback when there is none.
    QString childText(const QString& childName, const QString& fallback = {}) const;
    // Every child of that name, in document order.
    QList<const XmlNode*> all(const QString& childName) const;
    QString attribute(const QString& attrName) const;
};

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole document and returns its root element; throws XmlError on malformed input.
std::shared_ptr<XmlNode> parseXml(const QByteArray& bytes);
// Reads a file (throws XmlError when it cannot be read) and parses it.
std::shared_ptr<XmlNode> readXmlFile(const QString& path);
