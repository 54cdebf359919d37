#pragma once

#include <QDialog>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;

// The choice of a source and a target version for a copy. Both start empty; "نسخ" is enabled only for
// two different versions.
class CopyScheduleDialog : public QDialog {
    Q_OBJECT
public:
    explicit CopyScheduleDialog(QWidget* parent = nullptr);

    // Source and target, when both are chosen and differ.
    std::optional<std::pair<int, int>> choice() const;
    void choose(int source, int target);  // tests

private:
    void refresh();

    QComboBox* m_source;
    QComboBox* m_target;
    QLabel* m_notice;
    QPushButton* m_copy;
};

// Shows the announcement's title and preview before it is sent; "إرسال الآن" accepts.
class ScheduleAnnouncementDialog : public QDialog {
    Q_OBJECT
public:
    ScheduleAnnouncementDialog(const QString& title, const QString& preview, QWidget* parent = nullptr);
};
