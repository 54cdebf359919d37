#include "ui/widgets/stored_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace storedtext {

void layOut(QTextDocument* document, const QString& text, const QFont& font, qreal width,
            Qt::LayoutDirection direction) {
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    // Each paragraph reads in the direction of its own first letters; all of them stand at the start edge
    // of what shows them, so that a Latin line of an Arabic text is not thrown to the far side.
    QTextOption option = document->defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setAlignment(Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(text);
    document->setTextWidth(width);
}

int height(const QString& text, const QFont& font, int width) {
    if (text.isEmpty())
        return 0;
    QTextDocument document;
    layOut(&document, text, font, width, Qt::LeftToRight);  // the edge lines start from takes no height
    return int(std::ceil(document.size().height()));
}

int paint(QPainter* painter, QPoint topLeft, int width, const QString& text, const QFont& font, const QColor& color,
          Qt::LayoutDirection direction) {
    if (text.isEmpty() || width <= 0)
        return 0;
    // Laid out once: its height is both what is drawn and what the caller moves on by.
    QTextDocument document;
    layOut(&document, text, font, width, direction);
    const int height = int(std::ceil(document.size().height()));
    painter->save();
    painter->translate(topLeft);
    const QRect area(0, 0, width, height);
    painter->setClipRect(area, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.clip = area;
    document.documentLayout()->draw(painter, context);
    painter->restore();
    return height;
}

}  // namespace storedtext

StoredTextView::StoredTextView(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContentsMargins(0, 0, 0, 0);
    setViewportMargins(0, 0, 0, 0);
    // The ground of the card or box it stands in.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setStoredText(text);
}

void StoredTextView::setStoredText(const QString& text) {
    m_text = text;
    storedtext::layOut(document(), text, font(), viewport()->width(), layoutDirection());
    m_laidOutHeight = -1;
    updateGeometry();
}

void StoredTextView::setTextColor(const QColor& color) {
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, color);
    setPalette(p);
}

int StoredTextView::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return storedtext::height(m_text, font(), width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize StoredTextView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : fontMetrics().averageCharWidth() * 40;
    return QSize(fontMetrics().averageCharWidth() * 20, heightForWidth(width));
}

QSize StoredTextView::minimumSizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 4, heightForWidth(width() > 0 ? width() : 320));
}

void StoredTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Wider or narrower, the text takes more or fewer lines: the layout gives the view its new height.
    const int laidOut = heightForWidth(event->size().width());
    if (laidOut != m_laidOutHeight) {
        m_laidOutHeight = laidOut;
        updateGeometry();
    }
}

void StoredTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        storedtext::layOut(document(), m_text, font(), viewport()->width(), layoutDirection());
        updateGeometry();
    }
}
