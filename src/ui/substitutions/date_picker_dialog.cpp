/*
 * Shows a calendar bounded to [first, last] and recolours the school's rest days in red. pick()
 * opens it with open(), awaits its close through dialogClosing, and yields the selected date only
 * when the dialog was accepted and the date lies within the bounds. restDays turns normalized
 * Arabic work-day names into the Qt weekdays left over.
 */
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/theme/theme.h"
#include "platform/dialog_closing.h"

#include "utils/week_days.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <QCoroSignal>

QList<Qt::DayOfWeek> DatePickerDialog::restDays(const QStringList& workDays) {
    const QStringList work = normalizeWorkDays(workDays);
    const QStringList& week = arabicWeekDays();  // Sunday first
    QList<Qt::DayOfWeek> rest;
    // arabicWeekDays puts Sunday at index 0 while Qt numbers Monday as 1 through Sunday as 7.
    // Indices 1 to 6 therefore map directly, and index 0 maps to Qt::Sunday. With work days Sunday
    // to Thursday, indices 5 and 6 remain, giving Qt::Friday and Qt::Saturday.
    for (int i = 0; i < week.size(); ++i)
        if (!work.contains(week.at(i)))
            rest.append(i == 0 ? Qt::Sunday : Qt::DayOfWeek(i));
    return rest;
}

DatePickerDialog::DatePickerDialog(QWidget* parent, QDate initial, QDate first, QDate last, const QStringList& workDays)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("اختر التاريخ"));
    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setMinimumDate(first);
    m_calendar->setMaximumDate(last);
    // An invalid initial date falls back to today, and clamping keeps the selection within the
    // bounds.
    m_calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : QDate::currentDate(), first, last));
    m_calendar->setGridVisible(true);
    // The calendar's own weekend (Saturday and Sunday) is not the school's: its rest days take the red.
    const QList<Qt::DayOfWeek> rest = restDays(workDays);
    // Every weekday is set, not only the rest days, so the calendar's default Saturday and Sunday
    // colour is replaced by plain text colour.
    for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
        const auto day = Qt::DayOfWeek(d);
        QTextCharFormat format = m_calendar->weekdayTextFormat(day);
        format.setForeground(rest.contains(day) ? theme::red700() : palette().color(QPalette::Text));
        m_calendar->setWeekdayTextFormat(day, format);
    }
    layout->addWidget(m_calendar);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("موافق"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("إلغاء"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a day, by double click or Enter, accepts the dialog at once.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePickerDialog::chosen() const {
    return m_calendar->selectedDate();
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, QDate initial, QDate first, QDate last,
                                                         QStringList workDays) {
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(parent, initial, first, last, workDays);
    // Automatic deletion is off so the dialog still exists after it closes and chosen() can be
    // read.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    // A close that reports no result counts as a rejection.
    const int result = closed.value_or(QDialog::Rejected);
    // The pointer is null once the dialog is gone, for example when its parent was destroyed
    // during the wait.
    if (!dialog)
        co_return std::nullopt;
    const QDate day = dialog->chosen();
    // The dialog is deleted through the event loop only after its date has been read.
    dialog->deleteLater();
    // The bounds are checked again, so a date outside [first, last] never comes back.
    if (result != QDialog::Accepted || day < first || day > last)
        co_return std::nullopt;
    co_return day;
}
