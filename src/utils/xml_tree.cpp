/*
 * Builds an XmlNode tree from QXmlStreamReader tokens and answers lookups on it. Children are held
 * by shared_ptr in their parent's list, and the root by the caller. Parent pointers and the parse
 * stack hold raw pointers that do not own anything. Lookups compare names exactly and scan the
 * children in order. The destructor and descendants walk explicit lists instead of recursing.
 */
#include "utils/xml_tree.h"

#include <QFile>
#include <QXmlStreamReader>

XmlNode::~XmlNode()
{
    // Children whose only owner is this subtree are emptied one by one from a flat list.
    QList<std::shared_ptr<XmlNode>> pending = std::move(children);
    while (!pending.isEmpty()) {
        std::shared_ptr<XmlNode> node = pending.takeLast();
        if (node.use_count() == 1) {
            // The grandchildren move to the pending list before the child is released at the end
            // of the iteration. The child's own destructor therefore finds no children and does
            // not recurse.
            pending.append(std::move(node->children));
            node->children.clear();
        }
    }
}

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

QList<const XmlNode*> XmlNode::descendants(const QString& elementName) const
{
    // Depth-first, children pushed in reverse so that they are visited in document order.
    QList<const XmlNode*> out;
    QList<const XmlNode*> stack;
    // Example: children a, b, c are pushed as c, b, a, so takeLast yields a first.
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        stack.append(children.at(i).get());
    while (!stack.isEmpty()) {
        const XmlNode* n = stack.takeLast();
        if (n->name == elementName)
            out.append(n);
        for (qsizetype i = n->children.size() - 1; i >= 0; --i)
            stack.append(n->children.at(i).get());
    }
    return out;
}

QString XmlNode::attribute(const QString& attrName) const
{
    return attributeValue(attrName).value_or(QString());
}

std::optional<QString> XmlNode::attributeValue(const QString& attrName) const
{
    for (const auto& a : attributes)
        if (a.first == attrName)
            return a.second;
    return std::nullopt;
}

// what() holds the UTF-8 text of the description, and description() keeps the QString.
XmlError::XmlError(const QString& description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{
}

namespace {

std::shared_ptr<XmlNode> parseWith(QXmlStreamReader& reader)
{
    // Prefixes are dropped rather than resolved: the files we read rarely declare namespaces, and an
    // undeclared prefix should not make an otherwise readable file fail.
    reader.setNamespaceProcessing(false);
    std::shared_ptr<XmlNode> root;
    QList<XmlNode*> stack;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            auto node = std::make_shared<XmlNode>();
            node->name = reader.name().toString();
            for (const auto& a : reader.attributes())
                node->attributes.append({a.qualifiedName().toString(), a.value().toString()});
            if (stack.isEmpty()) {
                // The stack is empty only between top-level elements, so a start tag there while a
                // root exists is a second root.
                if (root)
                    throw XmlError(QStringLiteral("more than one root element"));
                root = node;
            } else {
                node->parent = stack.last();
                stack.last()->children.append(node);
            }
            // The raw pointer points into a node that root or its parent's children list keeps
            // alive.
            stack.append(node.get());
        } else if (token == QXmlStreamReader::EndElement) {
            // Trimming waits for the closing tag, after every text chunk has been appended,
            // including chunks separated by child elements. For example, "<p> x <c/> y </p>" gives
            // "x  y".
            stack.last()->text = stack.last()->text.trimmed();
            stack.removeLast();
        } else if (token == QXmlStreamReader::Characters && !stack.isEmpty()) {
            stack.last()->text += reader.text();
        }
    }
    // A truncated or malformed document leaves hasError set, so it throws here instead of
    // returning a partial tree.
    if (reader.hasError())
        throw XmlError(QStringLiteral("%1 (line %2, column %3)")
                           .arg(reader.errorString())
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber()));
    if (!root)
        throw XmlError(QStringLiteral("no root element"));
    return root;
}

}  // namespace

std::shared_ptr<XmlNode> parseXml(const QByteArray& bytes)
{
    // The byte overload lets the reader detect the encoding from the XML declaration.
    QXmlStreamReader reader(bytes);
    return parseWith(reader);
}

std::shared_ptr<XmlNode> parseXml(const QString& text)
{
    QXmlStreamReader reader(text);
    return parseWith(reader);
}

std::shared_ptr<XmlNode> readXmlFile(const QString& path)
{
    QFile f(path);
    // The message names both the path and the reason the file could not be opened.
    if (!f.open(QIODevice::ReadOnly))
        throw XmlError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return parseXml(f.readAll());
}
