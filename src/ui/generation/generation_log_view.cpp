/*
 * Builds the generation log panel: a styled header row, then a list view over a string model whose
 * rows are drawn by LogLineDelegate. appendLine adds one row at the end of the model, clear stops
 * any running scroll before emptying it, and animateToEnd drives the list's vertical scroll bar
 * toward its maximum. The delegate uses one QTextLayout pass both to measure each line and to draw
 * it, so a row is exactly as tall as its wrapped text. The list shows lines only and takes no
 * edits, selection or focus.
 */
#include "ui/generation/generation_log_view.h"

#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One log line, wrapped to the list's width. The style's own item layout measured a long mixed line
// (Arabic, Latin names, an emoji from another font) shorter than it draws, and cut it after its first
// row; here the height and the drawing come from the same text layout.
class LogLineDelegate : public QStyledItemDelegate {
public:
    // Pixels of space on every side of a line: sizeHint adds it twice to both width and height,
    // and paint offsets the text by it.
    static constexpr int kPadding = 2;

    explicit LogLineDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {}

    // The width comes from the list's viewport, not from option.rect, so the height is measured at
    // the width the row will have. Heights are summed line heights rounded up, then padded: three
    // wrapped lines of 15.4 px give 46.2, then ceil gives 47, plus 4 gives 51.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = lineWidth();
        QTextLayout layout;
        const qreal height = lay(layout, index.data().toString(), option.font, width);
        return {width + 2 * kPadding, int(std::ceil(height)) + 2 * kPadding};
    }

    // The text is laid out again at the item's own width less the padding on both sides, with the
    // same wrap and direction rules as sizeHint, so the rows break where they were measured.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTextLayout layout;
        lay(layout, index.data().toString(), option.font, option.rect.width() - 2 * kPadding);
        // Saving and restoring keeps the pen change from carrying over to whatever this painter
        // draws next.
        p->save();
        p->setPen(option.palette.color(QPalette::Text));
        layout.draw(p, QPointF(option.rect.left() + kPadding, option.rect.top() + kPadding));
        p->restore();
    }

private:
    // The 40 px floor keeps the wrap width positive while the viewport is tiny or not yet sized: a
    // 30 px viewport gives 40, not 26.
    int lineWidth() const {
        // The list's own padding (its style sheet) and its scroll bar are outside the viewport.
        return std::max(40, m_view->viewport()->width() - 2 * kPadding);
    }

    // Each line is placed at the running y and the sum of line heights is returned, so the caller
    // gets the full wrapped height. The text direction follows the view, so right-to-left lines
    // start at the right. A word wider than the width is broken anywhere rather than left to
    // overflow.
    qreal lay(QTextLayout& layout, const QString& text, const QFont& font, int width) const {
        layout.setText(text);
        layout.setFont(font);
        QTextOption option(Qt::AlignLeading);
        option.setTextDirection(m_view->layoutDirection());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Including the leading makes each line's height cover its spacing, so the summed
            // height matches the space draw() uses.
            line.setLeadingIncluded(true);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    QAbstractItemView* m_view;
};

}  // namespace

GenerationLogView::GenerationLogView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("generationLog"));
    setStyleSheet(QStringLiteral("#generationLog { background: %1; border-radius: 8px; }"
                                 "#generationLogHeader { background: %2; border-top-left-radius: 8px;"
                                 " border-top-right-radius: 8px; }"
                                 "#generationLogHeader QLabel { color: %3; }")
                      .arg(theme::css(theme::colors::consoleGround()), theme::css(theme::colors::consoleHeader()),
                           theme::css(theme::colors::consoleCaption())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("generationLogHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(theme::icon(QStringLiteral("terminal"), theme::grey300(), 18).pixmap(18, 18));
    auto* title = new QLabel(QStringLiteral("سجل العمليات"), header);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headerRow->addWidget(symbol);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    layout->addWidget(header);

    // The model holds the log's text. The delegate is parented to the list and is destroyed with
    // it.
    m_model = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("generationLogList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogLineDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Long lines wrap instead of running off the panel; the view lays lines out in batches and draws
    // only those in sight.
    m_list->setWordWrap(true);
    // Row heights differ once lines wrap, so uniform sizes are off. With Adjust, the items are
    // laid out again when the list is resized, so sizeHint runs at the new viewport width.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling lets the animation move the bar smoothly, not in whole rows.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Arabic has no glyphs in the fixed font; the interface font fills them in.
    mono.setFamilies({mono.family(), font().family()});
    mono.setPointSize(10);
    m_list->setFont(mono);
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; color: %2; border: none; padding: 8px; }")
                              .arg(theme::css(theme::colors::consoleGround()), theme::css(theme::colors::consoleLine())));
    layout->addWidget(m_list, 1);

    // A single animation on the scroll bar's value property, reused by every animateToEnd call.
    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(300);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
}

// Appending does not scroll. Callers follow it with animateToEnd if the new line should come into
// view.
void GenerationLogView::appendLine(const QString& line) {
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row), line);
}

void GenerationLogView::clear() {
    // The animation is stopped first, so it does not keep pushing the bar toward a maximum
    // measured for the old lines.
    m_scroll->stop();
    m_model->setStringList({});
}

QStringList GenerationLogView::lines() const {
    return m_model->stringList();
}

bool GenerationLogView::hasView() const {
    return m_list->isVisible();
}

// The target is the maximum at call time. Lines laid out after this call are not included. If the
// bar is already at its maximum, start and end are equal and nothing moves.
void GenerationLogView::animateToEnd() {
    QScrollBar* bar = m_list->verticalScrollBar();
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(bar->maximum());
    m_scroll->start();
}
