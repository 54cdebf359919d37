#pragma once

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;

// The date filter of the cover and swaps tabs: "الكل" or one date, with "تغيير" to pick another. The
// date entry opens a picker on the last picked date; closing it without a date shows today.
class DateFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit DateFilterBar(QWidget* parent = nullptr);

    std::optional<QDate> date() const { return m_date; }
    // The school's work days, which the pickers mark apart from the rest days.
    void setWorkDays(const QStringList& workDays) { m_workDays = workDays; }
    void setDate(std::optional<QDate> date);

    // The outcome of the pickers, for the widget's own handlers and for tests.
    void applyEntryPick(std::optional<QDate> picked);   // the date entry's picker closed
    void applyChangePick(std::optional<QDate> picked);  // the "تغيير" picker closed

    QComboBox* comboBox() const { return m_combo; }
    QPushButton* changeButton() const { return m_change; }

signals:
    void dateChanged(std::optional<QDate> date);

private:
    void _refresh();
    void _entryChosen(int index);
    void _changeClicked();

    std::optional<QDate> m_date = QDate::currentDate();
    QDate m_lastPicked = QDate::currentDate();
    QComboBox* m_combo = nullptr;
    QPushButton* m_change = nullptr;
    bool m_refreshing = false;
    QStringList m_workDays;
};
