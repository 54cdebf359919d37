#include "ui/substitutions/add_swap_dialog.h"

#include "ui/widgets/text_direction.h"
#include "utils/substitution_labels.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString idOf(const Json& slot) {
    return json::textOf(json::member(slot, "id")).value_or(QString());
}

QLabel* emptyLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #757575;"));
    return label;
}

}  // namespace

SwapSlotModel::SwapSlotModel(ScheduleSlotRows slotRows, const QStringList& workDays,
                             const QHash<QString, QString>& teacherNames, const QHash<QString, QString>& classNames,
                             QObject* parent)
    : QAbstractListModel(parent), _slots(std::move(slotRows)) {
    using namespace substitutionlabels;
    std::stable_sort(_slots.begin(), _slots.end(), [](const Json& a, const Json& b) {
        const int da = slotDayIndex(a), db = slotDayIndex(b);
        return da != db ? da < db : slotPeriodIndex(a) < slotPeriodIndex(b);
    });
    _texts.reserve(_slots.size());
    _classes.reserve(_slots.size());
    for (int row = 0; row < _slots.size(); ++row) {
        const Json& slot = _slots.at(row);
        const Json& lesson = json::member(slot, "lesson");
        const std::optional<QString> subject = json::textOf(json::member(json::member(lesson, "subject"), "name"));
        // Names isolated: a Latin name that starts with a digit ("1. nyelv") keeps its order in the Arabic row.
        QString text = textdir::isolated(subject.value_or(QStringLiteral("مادة غير معروفة"))) + QLatin1Char('\n') +
                       dayLabel(slotDayIndex(slot), workDays) + QStringLiteral(" - الحصة ") +
                       QString::number(slotPeriodIndex(slot) + 1);
        const QString teacherId = json::textOf(json::member(lesson, "teacher_id")).value_or(QString());
        const QString teacher = teacherId.isEmpty() ? QString() : teacherNames.value(teacherId);
        if (!teacher.isEmpty())
            text += QStringLiteral("\n👤 ") + textdir::isolated(teacher);
        // Stored class ids as they are (compared as stored), and their names for the row.
        QStringList ids;
        const Json& list = json::member(lesson, "class_ids");
        if (list.is_array())
            for (const Json& id : list)
                ids << QString::fromStdString(id.dump());
        QStringList names;
        for (const QString& id : slotClassIds(slot)) {
            const QString name = classNames.value(id);
            if (!name.isEmpty())
                names << name;
        }
        if (!names.isEmpty())
            text += QStringLiteral("\n🏫 ") + names.join(QStringLiteral(", "));
        _texts << text;
        _classes << ids;
        const QString id = idOf(slot);
        if (!_rowById.contains(id))
            _rowById.insert(id, row);
    }
}

int SwapSlotModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_slots.size());
}

QVariant SwapSlotModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _slots.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return _texts.at(index.row());
    case IdRole:
        return idOf(_slots.at(index.row()));
    case DayRole:
        return substitutionlabels::slotDayIndex(_slots.at(index.row()));
    case ClassesRole:
        return _classes.at(index.row());
    default:
        return {};
    }
}

void SwapPaneFilter::setDay(std::optional<int> day) {
    _day = day;
    invalidateFilter();
}

void SwapPaneFilter::setClassFilter(std::optional<QStringList> classes, const QString& exceptId) {
    _classes = std::move(classes);
    _except = exceptId;
    invalidateFilter();
}

void SwapPaneFilter::setChosen(const QString& id, const QColor& tint) {
    _chosen = id;
    _tint = tint;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::BackgroundRole});
}

QVariant SwapPaneFilter::data(const QModelIndex& index, int role) const {
    const bool chosen = !_chosen.isEmpty() && QSortFilterProxyModel::data(index, SwapSlotModel::IdRole).toString() == _chosen;
    if (role == Qt::DisplayRole)
        return (chosen ? QStringLiteral("◉  ") : QStringLiteral("○  ")) + QSortFilterProxyModel::data(index, role).toString();
    if (role == Qt::BackgroundRole && chosen)
        return _tint;
    return QSortFilterProxyModel::data(index, role);
}

bool SwapPaneFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    if (_day && row.data(SwapSlotModel::DayRole).toInt() != *_day)
        return false;
    if (!_classes)
        return true;
    if (row.data(SwapSlotModel::IdRole).toString() == _except)
        return false;
    const QStringList classes = row.data(SwapSlotModel::ClassesRole).toStringList();
    return std::any_of(classes.begin(), classes.end(), [this](const QString& c) { return _classes->contains(c); });
}

std::optional<QString> AddSwapDialog::nonWorkDayMessage(const QDate& date, const QStringList& workDays) {
    if (substitutionlabels::dayIndexOfDate(date, workDays))
        return std::nullopt;
    return QStringLiteral("⚠️ ") + substitutionlabels::weekdayName(date) +
           QStringLiteral(" ليس من أيام العمل في المدرسة.\nأيام العمل: ") + workDays.join(QStringLiteral(", "));
}

bool AddSwapDialog::sharesClass(const Json& first, const Json& second) {
    const Json& a = json::member(json::member(first, "lesson"), "class_ids");
    const Json& b = json::member(json::member(second, "lesson"), "class_ids");
    if (!a.is_array() || !b.is_array())
        return false;
    for (const Json& x : a)
        for (const Json& y : b)
            if (x == y)
                return true;
    return false;
}

AddSwapDialog::AddSwapDialog(QWidget* parent, QDate swapDate, int dayPosition, ScheduleSlotRows slotRows,
                             const QStringList& workDays, const QHash<QString, QString>& teacherNames,
                             const QHash<QString, QString>& classNames, QColor accent)
    : QDialog(parent), _date(swapDate), _day(dayPosition) {
    setWindowTitle(QStringLiteral("تبديل حصص"));
    // Half the window's width and 85 % of its height, measured when it opens.
    const QWidget* window = parent ? parent->window() : nullptr;
    const QSize area = window ? window->size() : QSize(1200, 800);
    resize(std::max(560, area.width() / 2), std::max(420, area.height() * 85 / 100));

    _model = new SwapSlotModel(std::move(slotRows), workDays, teacherNames, classNames, this);
    _firstFilter = new SwapPaneFilter(this);
    _firstFilter->setSourceModel(_model);
    _secondFilter = new SwapPaneFilter(this);
    _secondFilter->setSourceModel(_model);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("تبديل حصص") + QStringLiteral(" (") +
                                 substitutionlabels::dayLabel(_day, workDays) + QStringLiteral(")"),
                             this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
    _showAll = new QCheckBox(QStringLiteral("عرض جميع أيام الأسبوع"), this);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(_showAll);
    layout->addLayout(header);

    const auto pane = [this](const QString& heading, const QString& color, QListView*& view, QStackedWidget*& stack,
                             QLabel*& empty, QLabel** headingLabel) {
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(heading, this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
        if (headingLabel)
            *headingLabel = label;
        box->addWidget(label);
        stack = new QStackedWidget(this);
        view = new QListView(stack);
        view->setUniformItemSizes(true);
        view->setSpacing(2);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        stack->addWidget(view);
        empty = emptyLabel(stack);
        stack->addWidget(empty);
        box->addWidget(stack, 1);
        return box;
    };
    auto* panes = new QHBoxLayout;
    panes->addLayout(pane(QStringLiteral("الحصة الأولى"), QStringLiteral("#1565C0"), _firstView, _firstStack, _firstEmpty,
                          nullptr),
                     1);
    panes->addLayout(pane(QStringLiteral("الحصة الثانية"), QStringLiteral("#9E9E9E"), _secondView, _secondStack,
                          _secondEmpty, &_secondHeader),
                     1);
    layout->addLayout(panes, 1);
    _firstView->setModel(_firstFilter);
    _secondView->setModel(_secondFilter);

    _reason = new QLineEdit(this);
    _reason->setPlaceholderText(QStringLiteral("سبب التبديل (اختياري)"));
    layout->addWidget(new QLabel(QStringLiteral("سبب التبديل (اختياري)"), this));
    layout->addWidget(_reason);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    _save = new QPushButton(QStringLiteral("حفظ"), this);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 6px 18px; border-radius: 6px; }"
                                        "QPushButton:disabled { background: #BDBDBD; }")
                             .arg(accent.name()));
    buttons->addWidget(cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] {
        if (!_first.isEmpty() && !_second.isEmpty())
            accept();
    });
    connect(_showAll, &QCheckBox::toggled, this, &AddSwapDialog::setShowAllDays);
    connect(_firstView, &QListView::clicked, this,
            [this](const QModelIndex& index) { chooseFirst(index.data(SwapSlotModel::IdRole).toString()); });
    connect(_secondView, &QListView::clicked, this,
            [this](const QModelIndex& index) { chooseSecond(index.data(SwapSlotModel::IdRole).toString()); });
    _refresh();
}

QStringList AddSwapDialog::firstPaneIds() const {
    QStringList ids;
    for (int row = 0; row < _firstFilter->rowCount(); ++row)
        ids << _firstFilter->index(row, 0).data(SwapSlotModel::IdRole).toString();
    return ids;
}

QStringList AddSwapDialog::secondPaneIds() const {
    QStringList ids;
    if (_first.isEmpty())
        return ids;
    for (int row = 0; row < _secondFilter->rowCount(); ++row)
        ids << _secondFilter->index(row, 0).data(SwapSlotModel::IdRole).toString();
    return ids;
}

std::optional<Json> AddSwapDialog::firstChoice() const {
    const int row = _first.isEmpty() ? -1 : _model->rowOf(_first);
    return row < 0 ? std::nullopt : std::optional<Json>(_model->slotAt(row));
}

std::optional<Json> AddSwapDialog::secondChoice() const {
    const int row = _second.isEmpty() ? -1 : _model->rowOf(_second);
    return row < 0 ? std::nullopt : std::optional<Json>(_model->slotAt(row));
}

QString AddSwapDialog::reasonText() const {
    return _reason->text();
}

void AddSwapDialog::chooseFirst(const QString& slotId) {
    if (_model->rowOf(slotId) < 0)
        return;
    _first = slotId;
    // The second choice must stay a slot of a shared class: "حفظ" never records two unrelated periods.
    if (_second == _first || (!_second.isEmpty() && !sharesClass(*firstChoice(), *secondChoice())))
        _second.clear();
    _refresh();
}

void AddSwapDialog::chooseSecond(const QString& slotId) {
    if (_first.isEmpty() || !secondPaneIds().contains(slotId))
        return;
    _second = slotId;
    _refresh();
}

void AddSwapDialog::setShowAllDays(bool all) {
    if (_showAll->isChecked() != all) {
        _showAll->setChecked(all);  // comes back here through toggled
        return;
    }
    _first.clear();
    _second.clear();
    _refresh();
}

void AddSwapDialog::_refresh() {
    const std::optional<int> day = _showAll->isChecked() ? std::nullopt : std::optional<int>(_day);
    _firstFilter->setDay(day);
    _secondFilter->setDay(day);
    const int firstRow = _first.isEmpty() ? -1 : _model->rowOf(_first);
    if (firstRow >= 0)
        _secondFilter->setClassFilter(_model->index(firstRow).data(SwapSlotModel::ClassesRole).toStringList(), _first);
    else
        _secondFilter->setClassFilter(QStringList{}, QString());
    _firstFilter->setChosen(_first, QColor(0xE3, 0xF2, 0xFD));
    _secondFilter->setChosen(_second, QColor(0xFF, 0xF3, 0xE0));

    _firstEmpty->setText(QStringLiteral("لا توجد حصص"));
    _firstStack->setCurrentIndex(_firstFilter->rowCount() > 0 ? 0 : 1);
    if (_first.isEmpty()) {
        _secondEmpty->setText(QStringLiteral("👆\nاختر الحصة الأولى أولاً"));
        _secondStack->setCurrentIndex(1);
        _secondHeader->setText(QStringLiteral("🔒 الحصة الثانية"));
        _secondHeader->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    } else {
        _secondEmpty->setText(QStringLiteral("ⓘ\nلا توجد حصص أخرى لنفس الفصل"));
        _secondStack->setCurrentIndex(_secondFilter->rowCount() > 0 ? 0 : 1);
        _secondHeader->setText(QStringLiteral("الحصة الثانية"));
        _secondHeader->setStyleSheet(QStringLiteral("color: #E65100;"));
    }
    _save->setEnabled(!_first.isEmpty() && !_second.isEmpty());
}
