#pragma once

#include "ui/teachers/teacher_form.h"

#include <QStringList>
#include <QWidget>

#include <functional>

// A teacher's unavailable periods over the school's week: one row per work day, one cell per period;
// a tap marks or clears a cell. Painted in one widget (right to left: the first period sits next to the
// day names on the right). As a grid of the desktop it takes the focus (Tab or a click), the arrows move
// its current cell, framed while it has the focus, and Space marks or clears that cell.
class TimeOffGrid : public QWidget {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const TimeOffMap&)>;

    TimeOffGrid(int periods, QStringList days, TimeOffMap initial, ChangeCallback onChanged,
                QWidget* parent = nullptr);

    const TimeOffMap& unavailable() const { return m_unavailable; }
    // The rectangle of a cell, for tests and hit tests; empty outside the grid.
    QRect cellRect(int dayRow, int period) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _toggleSlot(const QString& day, int period);
    int dayColumnWidth() const;
    int rowHeight() const;
    int headerHeight() const;

    int m_periods;
    QStringList m_days;
    TimeOffMap m_unavailable;
    ChangeCallback m_onChanged;
    int m_currentRow = 0;
    int m_currentPeriod = 0;
};
