#include "ui/widgets/date_picker_dialog.h"
#include "platform/dialog_closing.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

DatePickerDialog::DatePickerDialog(QWidget* parent, QDate initial, QDate first, QDate last) : QDialog(parent) {
    setWindowTitle(QStringLiteral("اختر التاريخ"));
    auto* layout = new QVBoxLayout(this);
    _calendar = new QCalendarWidget(this);
    _calendar->setMinimumDate(first);
    _calendar->setMaximumDate(last);
    _calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : QDate::currentDate(), first, last));
    _calendar->setGridVisible(true);
    layout->addWidget(_calendar);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("موافق"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("إلغاء"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePickerDialog::chosen() const {
    return _calendar->selectedDate();
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, QDate initial, QDate first, QDate last) {
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(parent, initial, first, last);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> closed = co_await dialogClosing(dialog.data());
    const int result = closed.value_or(QDialog::Rejected);
    if (!dialog)
        co_return std::nullopt;
    const QDate day = dialog->chosen();
    dialog->deleteLater();
    if (result != QDialog::Accepted || day < first || day > last)
        co_return std::nullopt;
    co_return day;
}
