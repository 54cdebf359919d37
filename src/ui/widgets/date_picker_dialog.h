#pragma once

#include <QCoroTask>

#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

// A calendar limited to [first, last]: a day outside the bounds cannot be chosen.
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, QDate initial, QDate first, QDate last);

    QCalendarWidget* calendar() const { return _calendar; }
    QDate chosen() const;

    // The chosen day; none when the picker is dismissed or its parent goes.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QDate initial, QDate first, QDate last);

private:
    QCalendarWidget* _calendar = nullptr;
};
