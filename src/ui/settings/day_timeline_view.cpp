#include "ui/settings/day_timeline_view.h"

#include "ui/theme/theme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {


}  // namespace

DayTimelineView::DayTimelineView(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("dayTimeline"));
    setAcceptDrops(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
}

void DayTimelineView::setTimeline(const Timeline& timeline,
                                  const std::function<QString(const TimelineItem&)>& timingOf) {
    m_timeline = timeline;
    // Later, not now: a drop ends inside the dragged row's own event handling.
    for (QWidget* row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_inputs.clear();
    for (int i = 0; i < timeline.size(); ++i) {
        QWidget* row = makeRow(i, timeline.at(i), timingOf(timeline.at(i)));
        m_layout->addWidget(row);
        m_rows.append(row);
    }
}

QWidget* DayTimelineView::makeRow(int index, const TimelineItem& item, const QString& timing) {
    const bool isBreak = item.kind == TimelineItem::Break;
    auto* row = new QFrame(this);
    row->setObjectName(isBreak ? QStringLiteral("breakRow%1").arg(item.number)
                               : QStringLiteral("periodRow%1").arg(item.number));
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(row->objectName(), isBreak ? theme::css(theme::colors::breakGround()) : QStringLiteral("white"),
                                isBreak ? theme::css(theme::colors::breakBorder()) : theme::css(theme::colors::sectionBorder())));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);

    auto* lead = new QLabel(row);
    lead->setFixedSize(24, 24);
    if (isBreak) {
        lead->setObjectName(QStringLiteral("dragHandle"));
        lead->setPixmap(theme::icon(QStringLiteral("drag_indicator"), theme::colors::info(), 24).pixmap(24, 24));
        lead->setCursor(Qt::OpenHandCursor);
        lead->setProperty("timelineRow", index);
        lead->installEventFilter(this);
    } else {
        lead->setPixmap(theme::icon(QStringLiteral("schedule"), theme::grey600(), 22).pixmap(22, 22));
    }
    layout->addWidget(lead);

    auto* title = new QLabel(isBreak ? QStringLiteral("فرصة %1").arg(item.number)
                                     : QStringLiteral("الحصة %1").arg(item.number),
                             row);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setMinimumWidth(70);
    layout->addWidget(title);
    layout->addStretch(1);

    auto* input = new QLineEdit(timing, row);
    input->setObjectName(QStringLiteral("timingInput"));
    input->setPlaceholderText(isBreak ? QStringLiteral("مثال: 08:45 - 09:00") : QStringLiteral("مثال: 08:00 - 08:45"));
    input->setFixedWidth(240);
    connect(input, &QLineEdit::textEdited, this, [this, item](const QString& text) { emit timingEdited(item, text); });
    layout->addWidget(input);
    m_inputs.append(input);
    return row;
}

QLineEdit* DayTimelineView::timingInput(int row) const {
    return row >= 0 && row < m_inputs.size() ? m_inputs.at(row) : nullptr;
}

int DayTimelineView::dropPlaceAt(int y) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (y < m_rows.at(i)->geometry().center().y())
            return i;
    return static_cast<int>(m_rows.size());
}

bool DayTimelineView::eventFilter(QObject* watched, QEvent* event) {
    auto* handle = qobject_cast<QWidget*>(watched);
    if (!handle)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressPos = e->position().toPoint();
            m_pressRow = handle->property("timelineRow").toInt();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove && m_pressRow >= 0) {
        auto* e = static_cast<QMouseEvent*>(event);
        if ((e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return true;
        const int from = m_pressRow;
        m_pressRow = -1;
        auto* mime = new QMimeData;
        mime->setData(kMimeType, QByteArray::number(from));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        if (QWidget* row = m_rows.value(from))
            drag->setPixmap(row->grab());
        drag->exec(Qt::MoveAction);
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_pressRow = -1;
    }
    return false;
}

void DayTimelineView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kMimeType))
        event->acceptProposedAction();
}

void DayTimelineView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kMimeType))
        event->acceptProposedAction();
}

void DayTimelineView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(kMimeType))
        return;
    bool ok = false;
    const int from = event->mimeData()->data(kMimeType).toInt(&ok);
    if (!ok)
        return;
    event->acceptProposedAction();
    emit rowMoved(from, dropPlaceAt(event->position().toPoint().y()));
}
