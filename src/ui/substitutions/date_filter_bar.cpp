/*
 * Holds an optional date filter: a combo with "الكل" (data "all") and a date entry (data
 * "specific"), plus a change button. Either control opens a DatePickerDialog in a coroutine, and
 * its outcome goes through applyEntryPick or applyChangePick into setDate. setDate emits
 * dateChanged only when the value really changes. _refresh keeps the entry's text, the current
 * index and the button's visibility in line with m_date.
 */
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
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("dateFilter"));
    m_combo->addItem(QStringLiteral("الكل"), QStringLiteral("all"));
    // Left blank here; _refresh writes either the chosen date or the prompt into this entry.
    m_combo->addItem(QString(), QStringLiteral("specific"));
    layout->addWidget(m_combo);
    m_change = new QPushButton(QStringLiteral("✎ تغيير"), this);
    m_change->setObjectName(QStringLiteral("changeDate"));
    layout->addWidget(m_change);
    layout->addStretch();
    // activated, not currentIndexChanged: choosing the date entry again opens the picker again.
    connect(m_combo, &QComboBox::activated, this, &DateFilterBar::_entryChosen);
    connect(m_change, &QPushButton::clicked, this, &DateFilterBar::_changeClicked);
    // m_date starts as today, so the bar opens on the date entry with the change button visible.
    _refresh();
}

void DateFilterBar::setDate(std::optional<QDate> date) {
    // Equal values return before refreshing or emitting, so listeners hear only real changes.
    if (m_date == date)
        return;
    m_date = date;
    _refresh();
    emit dateChanged(m_date);
}

void DateFilterBar::applyEntryPick(std::optional<QDate> picked) {
    if (picked)
        m_lastPicked = *picked;
    // A dismissed entry picker falls back to today rather than to "الكل", and m_lastPicked stays
    // as it was.
    setDate(picked ? *picked : QDate::currentDate());
    // Needed when setDate returned early on an equal date, so the combo's text and index still
    // match m_date afterwards.
    _refresh();
}

void DateFilterBar::applyChangePick(std::optional<QDate> picked) {
    // A dismissed change picker leaves the filter as it was.
    if (!picked)
        return;
    m_lastPicked = *picked;
    setDate(*picked);
}

void DateFilterBar::_refresh() {
    // The date is shown in ISO form (yyyy-MM-dd); with no date the entry reads as a prompt.
    m_combo->setItemText(1, m_date ? textdir::ltr(m_date->toString(Qt::ISODate))
                                 : QStringLiteral("اختر التاريخ"));
    m_combo->setCurrentIndex(m_date ? 1 : 0);
    m_change->setVisible(m_date.has_value());
}

void DateFilterBar::_entryChosen(int index) {
    if (index == 0) {
        setDate(std::nullopt);
        return;
    }
    // The bar may be destroyed while the picker is open, so the coroutine gets a QPointer and
    // copied values instead of this. It checks the pointer again after the await.
    auto task = [](QPointer<DateFilterBar> self, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), workDays);
        if (self)
            self->applyEntryPick(day);
    };
    // This picker opens on the last date picked, not on the current filter date.
    task(QPointer<DateFilterBar>(this), m_lastPicked, m_workDays);
}

void DateFilterBar::_changeClicked() {
    auto task = [](QPointer<DateFilterBar> self, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(self, initial, today.addDays(-365), today.addDays(365), workDays);
        if (self)
            self->applyChangePick(day);
    };
    // This picker opens on the current filter date, or on today when the filter is "الكل".
    task(QPointer<DateFilterBar>(this), m_date.value_or(QDate::currentDate()), m_workDays);
}
