#pragma once

#include <QCoroTask>

#include <QDate>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QCalendarWidget;

// A calendar limited to [first, last]: a day outside the bounds cannot be chosen. The days of the week
// that are not the school's work days (Arabic day names; Sunday to Thursday when none are given) are
// marked as the calendar marks a weekend.
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, QDate initial, QDate first, QDate last, const QStringList& workDays = {});

    // The days of the week that are not among `workDays`, as the calendar marks them.
    static QList<Qt::DayOfWeek> restDays(const QStringList& workDays);

    QCalendarWidget* calendar() const { return m_calendar; }
    QDate chosen() const;

    // The chosen day; none when the picker is dismissed or its parent goes.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QDate initial, QDate first, QDate last,
                                                  QStringList workDays = {});

private:
    QCalendarWidget* m_calendar = nullptr;
};
