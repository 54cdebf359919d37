/*
 * A dark panel that shows log lines under a header with an icon and a title. The lines live in a
 * string list model that a read-only list view shows. appendLine adds one row at the end, and
 * animateToEnd scrolls the list's vertical bar to its maximum with an eased animation. clear stops
 * that animation before emptying the model.
 */
#include "ui/widgets/generation_log_view.h"

#include "ui/theme/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

GenerationLogView::GenerationLogView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("generationLog"));
    // The selectors go by object name, so the frame, the header and the list must keep these
    // names; the header's rounded top matches the frame's 8px corners.
    setStyleSheet(QStringLiteral("#generationLog { background: #1E1E1E; border-radius: 8px; }"
                                 "#generationLogHeader { background: #2D2D2D; border-top-left-radius: 8px;"
                                 " border-top-right-radius: 8px; }"
                                 "#generationLogHeader QLabel { color: #E0E0E0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("generationLogHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(theme::icon(QStringLiteral("terminal"), QColor(0xE0, 0xE0, 0xE0), 18).pixmap(18, 18));
    auto* title = new QLabel(QStringLiteral("سجل العمليات"), header);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headerRow->addWidget(symbol);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    layout->addWidget(header);

    m_model = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("generationLogList"));
    m_list->setModel(m_model);
    // The log can't be edited, selected or focused, so Tab passes it by.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Long lines wrap instead of running off the panel; the view lays lines out in batches and draws
    // only those in sight.
    m_list->setWordWrap(true);
    // Wrapped lines differ in height, so rows are not taken as uniform; Adjust lays the rows out
    // again on resize, re-wrapping lines to the new width.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_list->setTextElideMode(Qt::ElideNone);
    // With wrapping there is nothing to scroll sideways; per-pixel scrolling lets the animation
    // move smoothly through tall rows.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Arabic has no glyphs in the fixed font; the interface font fills them in.
    mono.setFamilies({mono.family(), font().family()});
    mono.setPointSize(10);
    m_list->setFont(mono);
    m_list->setStyleSheet(QStringLiteral("QListView { background: #1E1E1E; color: #A5D6A7; border: none; padding: 8px; }"));
    layout->addWidget(m_list, 1);

    // Animates the scroll bar's value property directly; as a child of the panel, it is deleted
    // with it.
    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(300);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
}

void GenerationLogView::appendLine(const QString& line) {
    // Inserts one empty row at the end and then sets its text, leaving the earlier rows as they
    // are instead of resetting the whole list.
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row), line);
}

void GenerationLogView::clear() {
    // Stopped first, so that a running animation no longer writes to the bar of the emptied list.
    m_scroll->stop();
    m_model->setStringList({});
}

QStringList GenerationLogView::lines() const {
    return m_model->stringList();
}

bool GenerationLogView::hasView() const {
    // True only while the list and all its ancestors are shown.
    return m_list->isVisible();
}

void GenerationLogView::animateToEnd() {
    QScrollBar* bar = m_list->verticalScrollBar();
    m_scroll->stop();
    // Runs from where the bar is now to the maximum at this call; the animation ends where the
    // list ended at that moment.
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(bar->maximum());
    m_scroll->start();
}
