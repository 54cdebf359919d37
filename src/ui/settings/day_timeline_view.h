#pragma once

#include "logic/settings/school_settings_rules.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

// The school day as a list of period and break rows, each with its timing input. Only break rows
// have a drag handle; a drop reports the row's old place and the place it was dropped at (both before
// the move). The list has no scrolling of its own: its page scrolls.
class DayTimelineView : public QWidget {
    Q_OBJECT
public:
    static inline const char* kMimeType = "application/x-tavro-timeline-row";

    explicit DayTimelineView(QWidget* parent = nullptr);

    // Rebuilds the rows; the timing texts are read through `timingOf`.
    void setTimeline(const Timeline& timeline, const std::function<QString(const TimelineItem&)>& timingOf);
    const Timeline& timeline() const { return m_timeline; }

    // The widget and the timing input of a row (tests, focus).
    QWidget* rowWidget(int row) const { return m_rows.value(row); }
    QLineEdit* timingInput(int row) const;
    // The place a drop at `y` (in this widget) puts a row at: before the first row whose middle lies below.
    int dropPlaceAt(int y) const;

signals:
    void rowMoved(int from, int to);
    void timingEdited(const TimelineItem& item, const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeRow(int index, const TimelineItem& item, const QString& timing);

    Timeline m_timeline;
    QVBoxLayout* m_layout;
    QList<QWidget*> m_rows;
    QList<QLineEdit*> m_inputs;
    QPoint m_pressPos;
    int m_pressRow = -1;
};
