#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTextEdit>

class QPainter;
class QTextDocument;

// A stored text of one or more lines (an absence's reason, a cover's note, a swap's reason, a saved copy's
// description, a message to the operator and its reply) as every read-only view shows it: its lines kept,
// each read in the direction of its own first letters, all of them set from the start edge of the card or
// box that shows them, wrapped at the width it is given. In a right-to-left card "Term 1 (final)." reads
// as typed and stands at the right edge under the Arabic lines. Each line is a paragraph of its own, so the
// text needs no direction marks and none are added.
namespace storedtext {

// Fills `document` with `text` as plain paragraphs at `font`, laid out `width` wide, without a margin, each
// line set from the start edge of `direction`.
void layOut(QTextDocument* document, const QString& text, const QFont& font, qreal width,
            Qt::LayoutDirection direction);
// The height `text` takes `width` wide.
int height(const QString& text, const QFont& font, int width);
// Paints `text` whole from `topLeft`, `width` wide, in `color`, its lines from the start edge of
// `direction` (the card's), and gives the height it took (height()'s).
int paint(QPainter* painter, QPoint topLeft, int width, const QString& text, const QFont& font, const QColor& color,
          Qt::LayoutDirection direction);

}  // namespace storedtext

// A read-only view of a stored text in a form or a card: no frame, no ground and no scroll bars of its
// own, as tall as its text at its width. It takes no focus, as a label does; the mouse selects in it.
class StoredTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit StoredTextView(const QString& text = {}, QWidget* parent = nullptr);

    void setStoredText(const QString& text);
    QString storedText() const { return m_text; }
    // The colour of the text (the palette's by default).
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    int m_laidOutHeight = -1;
};
