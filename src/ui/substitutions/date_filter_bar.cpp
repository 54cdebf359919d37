#include "ui/substitutions/date_filter_bar.h"

#include "ui/substitutions/date_picker_dialog.h"
#include "ui/widgets/text_direction.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

DateFilterBar::DateFilterBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("📅 فلتر التاريخ:"), this));
    _combo = new QComboBox(this);
    _combo->setObjectName(QStringLiteral("dateFilter"));
    _combo->addItem(QStringLiteral("الكل"), QStringLiteral("all"));
    _combo->addItem(QString(), QStringLiteral("specific"));
    layout->addWidget(_combo);
    _change = new QPushButton(QStringLiteral("✎ تغيير"), this);
    _change->setObjectName(QStringLiteral("changeDate"));
    layout->addWidget(_change);
    layout->addStretch();
    // activated, not currentIndexChanged: choosing the date entry again opens the picker again.
    connect(_combo, &QComboBox::activated, this, &DateFilterBar::_entryChosen);
    connect(_change, &QPushButton::clicked, this, &DateFilterBar::_changeClicked);
    _refresh();
}

void DateFilterBar::setDate(std::optional<QDate> date) {
    if (_date == date)
        return;
    _date = date;
    _refresh();
    emit dateChanged(_date);
}

void DateFilterBar::applyEntryPick(std::optional<QDate> picked) {
    if (picked)
        _lastPicked = *picked;
    setDate(picked ? *picked : QDate::currentDate());
    _refresh();
}

void DateFilterBar::applyChangePick(std::optional<QDate> picked) {
    if (!picked)
        return;
    _lastPicked = *picked;
    setDate(*picked);
}

void DateFilterBar::_refresh() {
    _combo->setItemText(1, _date ? textdir::ltr(_date->toString(Qt::ISODate))
                                 : QStringLiteral("اختر التاريخ"));
    _combo->setCurrentIndex(_date ? 1 : 0);
    _change->setVisible(_date.has_value());
}

void DateFilterBar::_entryChosen(int index) {
    if (index == 0) {
        setDate(std::nullopt);
        return;
    }
    auto task = [](QPointer<DateFilterBar> self, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), workDays);
        if (self)
            self->applyEntryPick(day);
    };
    task(QPointer<DateFilterBar>(this), _lastPicked, _workDays);
}

void DateFilterBar::_changeClicked() {
    auto task = [](QPointer<DateFilterBar> self, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), workDays);
        if (self)
            self->applyChangePick(day);
    };
    task(QPointer<DateFilterBar>(this), _date.value_or(QDate::currentDate()), _workDays);
}
