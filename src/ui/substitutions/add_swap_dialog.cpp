/*
 * Builds the swap dialog, where the user picks two periods that share a class. One SwapSlotModel
 * sorts the slots by day and period and prepares each row's text and stored class ids once. Two
 * SwapPaneFilter proxies over that one model feed the two panes. Both filter by day, and the
 * second also keeps only slots that share a class with the first choice. The choices live as slot
 * ids in m_first and m_second. Selection and activation signals call chooseFirst or chooseSecond,
 * and each change goes through _refresh. _refresh reapplies the filters and marks and reselects
 * the chosen rows under the m_syncing guard, so its own selection changes are not read as user
 * choices.
 */
#include "ui/substitutions/add_swap_dialog.h"

#include "ui/theme/theme.h"
#include "ui/widgets/text_direction.h"
#include "utils/substitution_labels.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A slot without an id gets an empty string, which the dialog's checks read as no choice.
QString idOf(const Json& slot) {
    return json::textOf(json::member(slot, "id")).value_or(QString());
}

const QColor kFirstTint(0xE3, 0xF2, 0xFD);

// The chosen row of a pane in the pane's tint, its text as the others', whether the pane has the focus or not.
void tintSelection(QListView* view, const QColor& tint) {
    // The Active and Inactive groups are both set, so the tint stays when focus moves to the other
    // pane. The highlighted text reuses the normal Text colour.
    QPalette palette = view->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, tint);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    view->setPalette(palette);
}

// This is the page each pane's stack shows when its list has no rows. _refresh sets its text.
QLabel* emptyLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    return label;
}

}  // namespace

SwapSlotModel::SwapSlotModel(ScheduleSlotRows slotRows, const QStringList& workDays,
                             const QHash<QString, QString>& teacherNames, const QHash<QString, QString>& classNames,
                             QObject* parent)
    : QAbstractListModel(parent), m_slots(std::move(slotRows)) {
    using namespace substitutionlabels;
    // Slots of the same day and period keep the order they were given in.
    std::stable_sort(m_slots.begin(), m_slots.end(), [](const Json& a, const Json& b) {
        const int da = slotDayIndex(a), db = slotDayIndex(b);
        return da != db ? da < db : slotPeriodIndex(a) < slotPeriodIndex(b);
    });
    m_texts.reserve(m_slots.size());
    m_classes.reserve(m_slots.size());
    // Texts and class ids are built once, in sorted row order, so data() only has to index into
    // them.
    for (int row = 0; row < m_slots.size(); ++row) {
        const Json& slot = m_slots.at(row);
        const Json& lesson = json::member(slot, "lesson");
        const std::optional<QString> subject = json::textOf(json::member(json::member(lesson, "subject"), "name"));
        // Names isolated: a Latin name that starts with a digit ("1. nyelv") keeps its order in the Arabic row.
        QString text = textdir::isolated(subject.value_or(QStringLiteral("مادة غير معروفة"))) + QLatin1Char('\n') +
                       dayLabel(slotDayIndex(slot), workDays) + QStringLiteral(" - الحصة ") +
                       QString::number(slotPeriodIndex(slot) + 1);
        const QString teacherId = json::textOf(json::member(lesson, "teacher_id")).value_or(QString());
        const QString teacher = teacherId.isEmpty() ? QString() : teacherNames.value(teacherId);
        // The teacher line is added only when the lesson's teacher id maps to a non-empty name.
        if (!teacher.isEmpty())
            text += QStringLiteral("\n👤 ") + textdir::isolated(teacher);
        // Stored class ids as they are (compared as stored), and their names for the row.
        QStringList ids;
        // The ids are the dump() text of each array element, so class ids are compared in their
        // stored form and never converted. A missing or non-array class_ids gives no ids.
        const Json& list = json::member(lesson, "class_ids");
        if (list.is_array())
            for (const Json& id : list)
                ids << QString::fromStdString(id.dump());
        QStringList names;
        // Class names whose ids have no name are left out here instead of shown as a placeholder.
        for (const QString& id : slotClassIds(slot)) {
            const QString name = classNames.value(id);
            if (!name.isEmpty())
                names << name;
        }
        if (!names.isEmpty())
            text += QStringLiteral("\n🏫 ") + textdir::isolatedList(names, QStringLiteral(", "));
        m_texts << text;
        m_classes << ids;
        // When ids repeat, the first row keeps the id, so rowOf resolves it to that row.
        const QString id = idOf(slot);
        if (!m_rowById.contains(id))
            m_rowById.insert(id, row);
    }
}

int SwapSlotModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_slots.size());
}

QVariant SwapSlotModel::data(const QModelIndex& index, int role) const {
    // An invalid or out-of-range index gives an empty QVariant for every role.
    if (!index.isValid() || index.row() >= m_slots.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_texts.at(index.row());
    case IdRole:
        return idOf(m_slots.at(index.row()));
    case DayRole:
        return substitutionlabels::slotDayIndex(m_slots.at(index.row()));
    case ClassesRole:
        return m_classes.at(index.row());
    default:
        return {};
    }
}

void SwapPaneFilter::setDay(std::optional<int> day) {
    // std::nullopt turns off the day test, so every day's slots pass.
    m_day = day;
    invalidateFilter();
}

void SwapPaneFilter::setClassFilter(std::optional<QStringList> classes, const QString& exceptId) {
    // std::nullopt turns the class test off. An empty list keeps it on and rejects every row,
    // because no class can be found in it.
    m_classes = std::move(classes);
    m_except = exceptId;
    invalidateFilter();
}

void SwapPaneFilter::setChosen(const QString& id, const QColor& tint) {
    m_chosen = id;
    m_tint = tint;
    // Choosing changes no filtering, so only data changes are announced. Every row is covered
    // because both the old and the new chosen row must be redrawn. The guard skips the signal when
    // no rows are left.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::BackgroundRole});
}

QVariant SwapPaneFilter::data(const QModelIndex& index, int role) const {
    // The chosen row is matched by the source's IdRole. An empty m_chosen marks no row.
    const bool chosen = !m_chosen.isEmpty() && QSortFilterProxyModel::data(index, SwapSlotModel::IdRole).toString() == m_chosen;
    if (role == Qt::DisplayRole)
        return (chosen ? QStringLiteral("◉  ") : QStringLiteral("○  ")) + QSortFilterProxyModel::data(index, role).toString();
    if (role == Qt::BackgroundRole && chosen)
        return m_tint;
    return QSortFilterProxyModel::data(index, role);
}

// The tests run in order: day; then, with no class filter, accept; then reject the first choice
// itself; then require one shared class id. Example: the first choice has ["a"], and a row with
// ["b","a"] passes.
bool SwapPaneFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    if (m_day && row.data(SwapSlotModel::DayRole).toInt() != *m_day)
        return false;
    if (!m_classes)
        return true;
    if (row.data(SwapSlotModel::IdRole).toString() == m_except)
        return false;
    const QStringList classes = row.data(SwapSlotModel::ClassesRole).toStringList();
    return std::any_of(classes.begin(), classes.end(), [this](const QString& c) { return m_classes->contains(c); });
}

std::optional<QString> AddSwapDialog::nonWorkDayMessage(const QDate& date, const QStringList& workDays) {
    // std::nullopt means the date falls on a work day. Otherwise the message names the weekday and
    // lists the work days.
    if (substitutionlabels::dayIndexOfDate(date, workDays))
        return std::nullopt;
    return QStringLiteral("⚠️ ") + substitutionlabels::weekdayName(date) +
           QStringLiteral(" ليس من أيام العمل في المدرسة.\nأيام العمل: ") + workDays.join(QStringLiteral(", "));
}

// Class ids are compared as JSON values. If either list is missing or not an array, the two share
// nothing.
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
    : QDialog(parent), m_date(swapDate), m_day(dayPosition) {
    setWindowTitle(QStringLiteral("تبديل حصص"));
    // Half the window's width and 85 % of its height, measured when it opens.
    const QWidget* window = parent ? parent->window() : nullptr;
    // Without a parent window the base is 1200x800; no screen is consulted.
    const QSize area = window ? window->size() : QSize(1200, 800);
    // Example: a 1000x700 window gives 560 wide (500 raised to the floor) by 595 tall.
    resize(std::max(560, area.width() / 2), std::max(420, area.height() * 85 / 100));

    // Both filters read this one model, so a slot has the same id and row text in each pane.
    m_model = new SwapSlotModel(std::move(slotRows), workDays, teacherNames, classNames, this);
    m_firstFilter = new SwapPaneFilter(this);
    m_firstFilter->setSourceModel(m_model);
    m_secondFilter = new SwapPaneFilter(this);
    m_secondFilter->setSourceModel(m_model);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("تبديل حصص") + QStringLiteral(" (") +
                                 substitutionlabels::dayLabel(m_day, workDays) + QStringLiteral(")"),
                             this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
    m_showAll = new QCheckBox(QStringLiteral("عرض جميع أيام الأسبوع"), this);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_showAll);
    layout->addLayout(header);

    // The lambda fills the references it is given. Only the second pane asks for its heading
    // label, because _refresh retitles that heading.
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
        // Each row as tall and wide as its own lines: a slot without a teacher or class line must not set the
        // size of the others, which would cut their last line and shorten their names.
        view->setResizeMode(QListView::Adjust);
        view->setSpacing(2);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A list box: the arrows and Space choose the row they reach, Enter chooses it too (and then gives
        // the dialog its default action), as a click does. The chosen row is the selection, drawn in the
        // pane's own tint rather than the style's highlight.
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // Stack page 0 is the list and page 1 the empty label, the indices _refresh switches
        // between.
        stack->addWidget(view);
        empty = emptyLabel(stack);
        stack->addWidget(empty);
        box->addWidget(stack, 1);
        return box;
    };
    auto* panes = new QHBoxLayout;
    panes->addLayout(pane(QStringLiteral("الحصة الأولى"), theme::css(theme::colors::accentText()), m_firstView, m_firstStack, m_firstEmpty,
                          nullptr),
                     1);
    panes->addLayout(pane(QStringLiteral("الحصة الثانية"), theme::css(theme::colors::disabledText()), m_secondView, m_secondStack,
                          m_secondEmpty, &m_secondHeader),
                     1);
    layout->addLayout(panes, 1);
    m_firstView->setModel(m_firstFilter);
    m_secondView->setModel(m_secondFilter);
    tintSelection(m_firstView, kFirstTint);
    tintSelection(m_secondView, theme::orange50());

    m_reason = new QLineEdit(this);
    m_reason->setPlaceholderText(QStringLiteral("سبب التبديل (اختياري)"));
    layout->addWidget(new QLabel(QStringLiteral("سبب التبديل (اختياري)"), this));
    layout->addWidget(m_reason);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 6px 18px; border-radius: 6px; }"
                                        "QPushButton:disabled { background: %2; }")
                             .arg(accent.name(), theme::css(theme::colors::disabledFill())));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // accept() runs only when both ids are set, whatever the button's enabled state.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_first.isEmpty() && !m_second.isEmpty())
            accept();
    });
    connect(m_showAll, &QCheckBox::toggled, this, &AddSwapDialog::setShowAllDays);
    const auto follow = [this](QListView* view, void (AddSwapDialog::*choose)(const QString&)) {
        // Changes made while m_syncing is set come from _refresh or selectChosen and are ignored.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view, choose] {
            if (m_syncing)
                return;
            const QModelIndexList selected = view->selectionModel()->selectedIndexes();
            if (selected.isEmpty())
                _refresh();  // a choice is changed, never taken back: the chosen row stays selected
            else
                (this->*choose)(selected.first().data(SwapSlotModel::IdRole).toString());
        });
        // Activation is handled too, so a row that is already selected can still be chosen again.
        connect(view, &QListView::activated, this,
                [this, choose](const QModelIndex& index) { (this->*choose)(index.data(SwapSlotModel::IdRole).toString()); });
    };
    follow(m_firstView, &AddSwapDialog::chooseFirst);
    follow(m_secondView, &AddSwapDialog::chooseSecond);
    _refresh();
}

QStringList AddSwapDialog::firstPaneIds() const {
    // The ids come in the pane's current filtered order.
    QStringList ids;
    for (int row = 0; row < m_firstFilter->rowCount(); ++row)
        ids << m_firstFilter->index(row, 0).data(SwapSlotModel::IdRole).toString();
    return ids;
}

QStringList AddSwapDialog::secondPaneIds() const {
    QStringList ids;
    // With no first choice the list is empty, which also makes chooseSecond refuse any id.
    if (m_first.isEmpty())
        return ids;
    for (int row = 0; row < m_secondFilter->rowCount(); ++row)
        ids << m_secondFilter->index(row, 0).data(SwapSlotModel::IdRole).toString();
    return ids;
}

std::optional<Json> AddSwapDialog::firstChoice() const {
    // An id the model does not know gives row -1, and so std::nullopt.
    const int row = m_first.isEmpty() ? -1 : m_model->rowOf(m_first);
    return row < 0 ? std::nullopt : std::optional<Json>(m_model->slotAt(row));
}

std::optional<Json> AddSwapDialog::secondChoice() const {
    const int row = m_second.isEmpty() ? -1 : m_model->rowOf(m_second);
    return row < 0 ? std::nullopt : std::optional<Json>(m_model->slotAt(row));
}

QString AddSwapDialog::reasonText() const {
    return m_reason->text();
}

void AddSwapDialog::chooseFirst(const QString& slotId) {
    // An unknown id leaves both choices as they were.
    if (m_model->rowOf(slotId) < 0)
        return;
    m_first = slotId;
    // The second choice must stay a slot of a shared class: "حفظ" never records two unrelated periods.
    if (m_second == m_first || (!m_second.isEmpty() && !sharesClass(*firstChoice(), *secondChoice())))
        m_second.clear();
    _refresh();
}

void AddSwapDialog::chooseSecond(const QString& slotId) {
    // Only a slot the second pane shows now, meaning it passes the day and shared-class filters,
    // can become the second choice.
    if (m_first.isEmpty() || !secondPaneIds().contains(slotId))
        return;
    m_second = slotId;
    _refresh();
}

void AddSwapDialog::setShowAllDays(bool all) {
    // Called with a value the checkbox lacks, this only sets the box. toggled then calls back with
    // matching state, so the clearing below runs once.
    if (m_showAll->isChecked() != all) {
        m_showAll->setChecked(all);  // comes back here through toggled
        return;
    }
    // Both choices are cleared when the day scope changes, since they may fall outside the new
    // filter.
    m_first.clear();
    m_second.clear();
    _refresh();
}

void AddSwapDialog::selectChosen(QListView* view, const QString& id) {
    // The rollback restores m_syncing on return, so even a call from inside _refresh leaves it as
    // it found it.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // An empty id matches no row, so the view's selection is cleared.
        if (!id.isEmpty() && index.data(SwapSlotModel::IdRole).toString() == id) {
            if (!view->selectionModel()->isSelected(index))
                view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    view->selectionModel()->clearSelection();
}

void AddSwapDialog::_refresh() {
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const std::optional<int> day = m_showAll->isChecked() ? std::nullopt : std::optional<int>(m_day);
    m_firstFilter->setDay(day);
    m_secondFilter->setDay(day);
    // The second pane follows the first choice's classes, leaving out that slot itself. With no
    // first choice, an empty list hides every row.
    const int firstRow = m_first.isEmpty() ? -1 : m_model->rowOf(m_first);
    if (firstRow >= 0)
        m_secondFilter->setClassFilter(m_model->index(firstRow).data(SwapSlotModel::ClassesRole).toStringList(), m_first);
    else
        m_secondFilter->setClassFilter(QStringList{}, QString());
    // The filters are set first, then the marks, then the selection, because selectChosen looks
    // for the rows the filters leave.
    m_firstFilter->setChosen(m_first, kFirstTint);
    m_secondFilter->setChosen(m_second, theme::orange50());
    selectChosen(m_firstView, m_first);
    selectChosen(m_secondView, m_second);

    m_firstEmpty->setText(QStringLiteral("لا توجد حصص"));
    m_firstStack->setCurrentIndex(m_firstFilter->rowCount() > 0 ? 0 : 1);
    // With no first choice, the second pane always shows its hint page and locked heading,
    // whatever rows its filter holds.
    if (m_first.isEmpty()) {
        m_secondEmpty->setText(QStringLiteral("👆\nاختر الحصة الأولى أولاً"));
        m_secondStack->setCurrentIndex(1);
        m_secondHeader->setText(QStringLiteral("🔒 الحصة الثانية"));
        m_secondHeader->setStyleSheet(theme::styles::textIn(theme::colors::disabledText()));
    } else {
        m_secondEmpty->setText(QStringLiteral("ⓘ\nلا توجد حصص أخرى لنفس الفصل"));
        m_secondStack->setCurrentIndex(m_secondFilter->rowCount() > 0 ? 0 : 1);
        m_secondHeader->setText(QStringLiteral("الحصة الثانية"));
        m_secondHeader->setStyleSheet(theme::styles::textIn(theme::colors::warning()));
    }
    // Save is enabled exactly when the click handler would accept.
    m_save->setEnabled(!m_first.isEmpty() && !m_second.isEmpty());
}
