/*
 * Builds and queries the small XmlNode tree. parseXml walks QXmlStreamReader tokens and keeps a
 * stack of open elements. A start element becomes a child of the stack's top, or the root,
 * character data is appended to the top's text, and an end element trims that text and pops it.
 * The lookup methods scan children in order and compare names exactly.
 */
#include "fet_xml.h"

#include <QFile>
#include <QXmlStreamReader>

const XmlNode* XmlNode::child(const QString& childName) const
{
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

QString XmlNode::childText(const QString& childName, const QString& fallback) const
{
    const XmlNode* c = child(childName);
    return c ? c->text : fallback;
}

QList<const XmlNode*> XmlNode::all(const QString& childName) const
{
    QList<const XmlNode*> out;
    for (const auto& c : children)
        if (c->name == childName)
            out.append(c.get());
    return out;
}

QString XmlNode::attribute(const QString& attrName) const
{
    for (const auto& a : attributes)
        if (a.first == attrName)
            return a.second;
    // An absent attribute and one with an empty value both give an empty string.
    return {};
}

std::shared_ptr<XmlNode> parseXml(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    std::shared_ptr<XmlNode> root;
    // Raw pointers are enough here, because each node is owned by the shared_ptr held by its
    // parent or by root.
    QList<XmlNode*> stack;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            auto node = std::make_shared<XmlNode>();
            node->name = reader.name().toString();
            for (const auto& a : reader.attributes())
                node->attributes.append({a.name().toString(), a.value().toString()});
            if (stack.isEmpty()) {
                // A second top-level element is rejected as soon as it starts.
                if (root)
                    throw XmlError("more than one root element");
                root = node;
            } else {
                stack.last()->children.append(node);
            }
            stack.append(node.get());
        } else if (token == QXmlStreamReader::EndElement) {
            // Text is trimmed only when the element closes, so text split around children is
            // joined first: "<a> x <b/> y </a>" gives "x  y".
            stack.last()->text = stack.last()->text.trimmed();
            stack.removeLast();
        } else if (token == QXmlStreamReader::Characters && !stack.isEmpty()) {
            stack.last()->text += reader.text();
        }
    }
    // Errors are checked after the loop, because atEnd also turns true once the reader has hit an
    // error.
    if (reader.hasError())
        throw XmlError(QStringLiteral("XML error at line %1: %2")
                           .arg(reader.lineNumber())
                           .arg(reader.errorString())
                           .toStdString());
    if (!root)
        throw XmlError("empty document");
    return root;
}

std::shared_ptr<XmlNode> readXmlFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw XmlError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()).toStdString());
    return parseXml(f.readAll());
}
