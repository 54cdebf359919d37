/*
 * Lists the lessons as rows filtered by the search text, lets the user tick them and step one
 * weekly count between 1 and 50, then writes that count to every ticked lesson in one transaction.
 * Ticks live in m_selection, keyed by lesson id, and not in the tree, so rebuildRows can drop and
 * recreate rows on each search without losing them. m_filling marks the stretches where the code
 * itself changes check states, so the itemChanged handler ignores them. refresh redraws the count,
 * the step buttons, the selected total and the busy state from m_count, m_selection and m_busy.
 * _save turns the count into blocks per lesson and hands the changed ones to savePlanAsking.
 */
#include "ui/plan/bulk_edit_lessons_dialog.h"
#include "ui/plan/plan_save_questions.h"
#include "ui/widgets/text_direction.h"

#include "data/services/lessons_repository.h"
#include "logic/plan/plan_matrix_rules.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/headings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Role on column 0 that holds the row's lesson id; several rows may carry the same id, which is
// why selection goes by id and not by row.
constexpr int kLessonRole = Qt::UserRole + 1;

// Outlined, so that a white teacher colour still shows.
QIcon square(const QColor& color) {
    // The 1px pen is drawn on a rectangle from 0.5 to 13.5, so the outline lands on whole pixels
    // inside the 14 by 14 pixmap and is not cut at its edges.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(theme::grey400());
    p.setBrush(color);
    p.drawRect(QRectF(0.5, 0.5, 13, 13));
    return QIcon(pm);
}

}  // namespace

// The repository is kept by address, so it must outlive the dialog; _save copies it before the
// await.
BulkEditLessonsDialog::BulkEditLessonsDialog(QWidget* parent, Input input, const LessonsRepository& lessons)
    : WritingDialog(parent), m_input(std::move(input)), m_lessons(&lessons) {
    setObjectName(QStringLiteral("bulkEditLessonsDialog"));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("تعديل جماعي لعدد الحصص"));
    resize(640, 640);
    auto* col = new QVBoxLayout(this);
    col->addWidget(headings::dialogTitle(QStringLiteral("تعديل جماعي لعدد الحصص"), this));
    auto* explain = new QLabel(
        QStringLiteral("اختر الصفوف (مادة / معلم / فصل) التي تريد تعديل نصابها، ثم حدد العدد الجديد أسبوعياً."), this);
    explain->setWordWrap(true);
    col->addWidget(explain);
    m_searchBox = new QLineEdit(this);
    m_searchBox->setObjectName(QStringLiteral("bulkSearch"));
    m_searchBox->setPlaceholderText(QStringLiteral("بحث (مادة أو معلم أو فصل)"));
    m_searchBox->addAction(theme::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    col->addWidget(m_searchBox);
    col->addWidget(new QLabel(QStringLiteral("عدد الحصص أسبوعياً الجديد:"), this));
    auto* stepRow = new QHBoxLayout;
    m_minus = new QToolButton(this);
    m_minus->setObjectName(QStringLiteral("bulkMinus"));
    markFieldButton(m_minus);
    m_minus->setText(QStringLiteral("−"));
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("bulkCount"));
    QFont cf = m_countLabel->font();
    cf.setBold(true);
    cf.setPointSizeF(cf.pointSizeF() + 8);
    m_countLabel->setFont(cf);
    m_countLabel->setMinimumWidth(48);
    m_countLabel->setAlignment(Qt::AlignCenter);
    m_plus = new QToolButton(this);
    m_plus->setObjectName(QStringLiteral("bulkPlus"));
    markFieldButton(m_plus);
    m_plus->setText(QStringLiteral("+"));
    stepRow->addStretch();
    stepRow->addWidget(m_minus);
    stepRow->addWidget(m_countLabel);
    stepRow->addWidget(m_plus);
    stepRow->addStretch();
    col->addLayout(stepRow);
    col->addWidget(new QLabel(QStringLiteral("المادة — المعلم — الفصل — النصاب (اختر الصفوف):"), this));
    // Page 0 is the tree and page 1 the empty-result label; the order of the addWidget calls below
    // fixes these indices, which rebuildRows uses.
    m_listStack = new QStackedWidget(this);
    m_rows = new QTreeWidget(m_listStack);
    m_rows->setObjectName(QStringLiteral("bulkRows"));
    m_rows->setRootIsDecorated(false);
    m_rows->setColumnCount(4);
    m_rows->setHeaderLabels({QStringLiteral("المادة"), QStringLiteral("المعلم"), QStringLiteral("الفصل"),
                             QStringLiteral("النصاب")});
    m_rows->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_rows->setFixedHeight(320);
    auto* empty = new QLabel(QStringLiteral("لا توجد حصص، أو لا توجد نتائج للبحث."), m_listStack);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    m_listStack->addWidget(m_rows);
    m_listStack->addWidget(empty);
    col->addWidget(m_listStack);
    m_selectedLabel = new QLabel(this);
    m_selectedLabel->setObjectName(QStringLiteral("bulkSelected"));
    col->addWidget(m_selectedLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_apply = new BusyButton(QStringLiteral("تطبيق التعديل"), this);
    m_apply->setObjectName(QStringLiteral("bulkApply"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    col->addLayout(buttons);

    connect(m_searchBox, &QLineEdit::textChanged, this, &BulkEditLessonsDialog::setSearch);
    connect(m_minus, &QToolButton::clicked, this, [this] { stepCount(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { stepCount(1); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { _save(); });
    // setCheckState, clear and item creation during rebuildRows and setLessonSelected also raise
    // itemChanged; m_filling drops those. Only column 0 has the checkbox, so other columns are
    // ignored.
    connect(m_rows, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling || column != 0)
            return;
        setLessonSelected(item->data(0, kLessonRole).toString(), item->checkState(0) == Qt::Checked);
    });
    rebuildRows();
    refresh();
}

void BulkEditLessonsDialog::setSearch(const QString& text) {
    m_search = text;
    rebuildRows();
}

// Syncs only the rows now shown; rows hidden by the search pick up the state from m_selection when
// rebuildRows recreates them.
void BulkEditLessonsDialog::setLessonSelected(const QString& lessonId, bool selected) {
    if (selected)
        m_selection.insert(lessonId);
    else
        m_selection.remove(lessonId);
    // Every row of the lesson follows.
    m_filling = true;
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(i);
        if (item->data(0, kLessonRole).toString() == lessonId)
            item->setCheckState(0, selected ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
    refresh();
}

void BulkEditLessonsDialog::stepCount(int delta) {
    // Keeps the count in 1..50: at 50 a +1 gives 51, clamped back to 50; at 1 a −1 gives 0,
    // clamped to 1.
    m_count = std::clamp(m_count + delta, 1, 50);
    refresh();
}

// Reads the tree in its current order, which is the order bulkRows returned for the current
// search.
QStringList BulkEditLessonsDialog::rowLessonIds() const {
    QStringList ids;
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i)
        ids << m_rows->topLevelItem(i)->data(0, kLessonRole).toString();
    return ids;
}

void BulkEditLessonsDialog::rebuildRows() {
    m_filling = true;
    // clear deletes the old items, so nothing may hold a QTreeWidgetItem pointer across a rebuild.
    m_rows->clear();
    const QList<matrix::BulkRow> rows =
        matrix::bulkRows(m_input.lessons, m_input.teachers, m_input.subjects, m_input.classes, m_search);
    // Pointers into m_input.teachers; they remain valid because that list is not changed while
    // they are used.
    QHash<QString, const Teacher*> teachers;
    for (const Teacher& t : m_input.teachers)
        teachers.insert(t.id, &t);
    for (const matrix::BulkRow& row : rows) {
        // row.lesson is an index into m_input.lessons, read with at().
        const Lesson& l = m_input.lessons.at(row.lesson);
        // A lesson with no teacher, or whose id matches no teacher, gets null here: the teacher
        // column then shows the raw id and the icon is grey.
        const Teacher* t = teachers.value(l.teacherId.value_or(QString()), nullptr);
        // Names not found show their ids; a row without a class shows "—".
        const QString subject = row.subjectName.isEmpty() ? l.subjectId : row.subjectName;
        const QString teacher = t ? t->name : l.teacherId.value_or(QString());
        const QString cls = row.classId.isEmpty() ? QStringLiteral("—")
                                                  : (row.className.isEmpty() ? row.classId : row.className);
        auto* item = new QTreeWidgetItem(m_rows, {textdir::isolated(subject), textdir::isolated(teacher), textdir::isolated(cls),
                                                   QString::number(l.weeklyLessons) + QStringLiteral(" حصة")});
        item->setData(0, kLessonRole, l.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, m_selection.contains(l.id) ? Qt::Checked : Qt::Unchecked);
        // Grey also when the teacher's stored colour does not parse.
        const QColor color = t ? colorFromStored(t->color).value_or(QColor(0xCC, 0xCC, 0xCC)) : QColor(0xCC, 0xCC, 0xCC);
        item->setIcon(1, square(color));
    }
    m_filling = false;
    m_listStack->setCurrentIndex(rows.isEmpty() ? 1 : 0);
    refresh();
}

// The step buttons disable at the same bounds stepCount clamps to. The selected total counts every
// ticked lesson, including those the search hides.
void BulkEditLessonsDialog::refresh() {
    m_countLabel->setText(QString::number(m_count));
    m_minus->setEnabled(m_count > 1);
    m_plus->setEnabled(m_count < 50);
    m_selectedLabel->setVisible(!m_selection.isEmpty());
    m_selectedLabel->setText(QString::number(m_selection.size()) + QStringLiteral(" حصة محددة"));
    m_cancel->setEnabled(!m_busy);
    m_apply->setBusy(m_busy);
}

QCoro::Task<> BulkEditLessonsDialog::_save() {
    // A second click while a save is running is ignored.
    if (m_busy)
        co_return;
    if (m_selection.isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("الرجاء اختيار صف واحد على الأقل"));
        co_return;
    }
    // m_count only changes through stepCount's clamp; this check keeps the same rule at the point
    // of writing.
    if (m_count < 1 || m_count > 50) {
        MessageBar::missingInput(this, QStringLiteral("عدد الحصص يجب أن يكون بين 1 و 50"));
        co_return;
    }
    // Both pointers are guarded because the dialog or its parent can be destroyed while the save
    // is awaited.
    QPointer<BulkEditLessonsDialog> self(this);
    QPointer<QWidget> parent = parentWidget();
    _beginWrite();
    // Hidden selected lessons count too; a lesson already at its blocks per week is not written. Each count
    // goes against the one this dialog showed, so that another machine's change since is asked about.
    const auto changes = std::make_shared<QList<PeriodsChange>>();
    for (const Lesson& l : m_input.lessons) {
        if (!m_selection.contains(l.id))
            continue;
        const int blocks = matrix::blocksForWeekly(m_count, l.duration);
        // Only lessons whose blocks differ are written. If none differ, the try body is skipped,
        // _endWrite gets no failure, m_updated becomes 0 and the dialog still accepts and reports
        // 0 updated.
        if (blocks != l.periodsCount)
            changes->append(PeriodsChange{l.id, blocks, l.periodsCount});
    }
    std::optional<QString> failure;
    std::optional<PlanSaveAnswer> saved;
    try {
        if (!changes->isEmpty()) {
            // One transaction: every lesson or none; periods_count alone changes, so room types stay.
            const LessonsRepository db = *m_lessons;
            const QString schoolId = m_input.schoolId;
            PlanSaveSteps steps;
            steps.send = [db, schoolId, changes](QStringList agreed) {
                return db.updateLessonsPeriods(schoolId, *changes, std::move(agreed));
            };
            // For each conflicting lesson the stored value becomes the new baseline; if it is not
            // an integer, the change's own target is used.
            steps.overStale = [changes](const QList<LessonFieldConflict>& conflicts) {
                for (const LessonFieldConflict& c : conflicts)
                    for (PeriodsChange& change : *changes)
                        if (change.lessonId == c.lessonId)
                            change.loadedPeriodsCount = json::intOf(c.stored).value_or(change.periodsCount);
            };
            // Conflict values show as integers, or "—" for anything else.
            steps.describe = [](const QString&, const Json& value) {
                return value.is_number_integer() ? QString::number(value.get<long long>()) : QStringLiteral("—");
            };
            QCoro::Task<std::optional<PlanSaveAnswer>> asking = savePlanAsking(this, std::move(steps));
            saved = co_await asking;
            // The dialog was destroyed during the await; no member may be touched.
            if (!self)
                co_return;
            if (!saved) {
                _endWrite(std::nullopt, {});
                co_return;  // the user kept the other machine's counts or the timetable: nothing written
            }
        }
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    // Stops here when the dialog is gone or when _endWrite returns false.
    if (!self || !_endWrite(failure, QStringLiteral("حدث خطأ: ")))
        co_return;
    // Counts lessons actually changed, not ticked ones: 5 ticked with 2 already at their blocks
    // gives 3.
    m_updated = int(changes->size());
    accept();
    // The message goes to the parent because the dialog has just been accepted; the
    // removed-periods note is added only when a save ran.
    if (parent)
        MessageBar::success(parent, QStringLiteral("تم تحديث ") + QString::number(m_updated) +
                                        QStringLiteral(" حصة بنجاح") +
                                        (saved ? removedPeriodsNote(saved->removals) : QString()));
}
