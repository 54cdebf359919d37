#pragma once

#include "data/services/timetable_repository.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// The choice of a source and a target version for a copy. Both start empty; "نسخ" is enabled only for
// two different versions. With a count, the notice says what the target holds now and what replaces it,
// as the database counts it for the two chosen, and "نسخ" waits for that count. The count is asked for the
// last choice only, once the choices rest, one at a time.
class CopyScheduleDialog : public QDialog {
    Q_OBJECT
public:
    // Counts a copy of source onto target; none when the count could not be read.
    using Count = std::function<QCoro::Task<std::optional<CopyScheduleCount>>(int source, int target)>;

    explicit CopyScheduleDialog(QWidget* parent = nullptr, Count count = {});

    // The notice for a copy of `source` onto `target` as counted (none: the count failed).
    static QString countedNotice(int source, int target, const std::optional<CopyScheduleCount>& count);

    // Source and target, when both are chosen and differ.
    std::optional<std::pair<int, int>> choice() const;
    void choose(int source, int target);  // tests

private:
    void refresh();
    void askCount();
    QCoro::Task<> _count(int source, int target);

    QComboBox* m_source;
    QComboBox* m_target;
    QLabel* m_notice;
    QPushButton* m_copy;
    Count m_count;
    QTimer* m_countRest;    // the choices rest before their count is asked
    int m_countsAsked = 0;  // the last choice made; an answer to an earlier choice is dropped
    bool m_counting = false;
};

// Shows the announcement's title and preview before it is sent; "إرسال الآن" accepts.
class ScheduleAnnouncementDialog : public QDialog {
    Q_OBJECT
public:
    ScheduleAnnouncementDialog(const QString& title, const QString& preview, QWidget* parent = nullptr);
};
