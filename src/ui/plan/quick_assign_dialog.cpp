#include "ui/plan/quick_assign_dialog.h"

#include "data/services/lessons_repository.h"
#include "logic/plan/plan_matrix_rules.h"
#include "logic/providers/teachers_provider.h"
#include "ui/plan/plan_save_questions.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/teacher_picker_dialog.h"
#include "ui/widgets/text_direction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor teacherColor(const Teacher& t) {
    return colorFromStored(t.color).value_or(QColor(0xCC, 0xCC, 0xCC));
}

}  // namespace

QuickAssignDialog::QuickAssignDialog(QWidget* parent, Cell cell, const PlanInputs& services)
    : WritingDialog(parent),
      m_cell(std::move(cell)),
      m_inputs(services),
      m_lessons(services.lessonsRepository),
      m_teachers(services.teachers) {
    setObjectName(QStringLiteral("quickAssignDialog"));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("إسناد حصة"));
    setMinimumWidth(420);
    if (m_cell.lesson) {
        m_main = m_cell.lesson->teacherId;
        m_partner = m_cell.lesson->partnerTeacherId;
        m_count = m_cell.lesson->periodsCount;
        m_duration = m_cell.lesson->duration;
    }
    auto* col = new QVBoxLayout(this);
    col->addWidget(headings::dialogTitle(QStringLiteral("إسناد حصة"), this));
    QLabel* where = textdir::plainLabel(textdir::rightToLeftLine(textdir::isolated(m_cell.className) + QStringLiteral(" - ") +
                                                              textdir::isolated(m_cell.subjectName)),
                                        this);
    where->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    headings::alignToStart(where);
    col->addWidget(where);

    m_showAllBox = new QCheckBox(QStringLiteral("إلغاء الربط بين المعلمين والمواد"), this);
    m_showAllBox->setObjectName(QStringLiteral("showAllTeachers"));
    col->addWidget(m_showAllBox);
    auto* sub = new QLabel(QStringLiteral("عرض جميع المعلمين بغض النظر عن تخصصهم"), this);
    sub->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()) + QStringLiteral(" font-size: 11px;"));
    col->addWidget(sub);
    connect(m_showAllBox, &QCheckBox::clicked, this, [this](bool on) { setShowAll(on); });

    col->addWidget(new QLabel(QStringLiteral("المعلم الأساسي"), this));
    m_mainField = new QPushButton(this);
    m_mainField->setObjectName(QStringLiteral("mainTeacherField"));
    markFieldButton(m_mainField);
    // Style sheets mirror text-align in a right-to-left dialog: "left" puts the text at the right edge.
    m_mainField->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    col->addWidget(m_mainField);
    connect(m_mainField, &QPushButton::clicked, this, [this] { _pick(false); });

    col->addWidget(new QLabel(QStringLiteral("معلم مشارك (اختياري)"), this));
    auto* partnerRow = new QHBoxLayout;
    m_partnerField = new QPushButton(this);
    m_partnerField->setObjectName(QStringLiteral("partnerField"));
    markFieldButton(m_partnerField);
    m_partnerField->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    m_partnerClear = new QToolButton(this);
    m_partnerClear->setText(QStringLiteral("×"));
    markFieldButton(m_partnerClear);
    m_partnerClear->setIcon(theme::icon(QStringLiteral("close")));
    partnerRow->addWidget(m_partnerField, 1);
    partnerRow->addWidget(m_partnerClear);
    col->addLayout(partnerRow);
    connect(m_partnerField, &QPushButton::clicked, this, [this] { _pick(true); });
    connect(m_partnerClear, &QToolButton::clicked, this, [this] { setPartnerTeacher(std::nullopt); });

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("عدد الحصص: "), this));
    auto* minus = new QToolButton(this);
    minus->setObjectName(QStringLiteral("countMinus"));
    markFieldButton(minus);
    minus->setText(QStringLiteral("−"));
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countValue"));
    m_countLabel->setMinimumWidth(28);
    m_countLabel->setAlignment(Qt::AlignCenter);
    auto* plus = new QToolButton(this);
    plus->setObjectName(QStringLiteral("countPlus"));
    markFieldButton(plus);
    plus->setText(QStringLiteral("+"));
    countRow->addWidget(minus);
    countRow->addWidget(m_countLabel);
    countRow->addWidget(plus);
    countRow->addStretch();
    col->addLayout(countRow);
    connect(minus, &QToolButton::clicked, this, [this] { stepCount(-1); });
    connect(plus, &QToolButton::clicked, this, [this] { stepCount(1); });

    col->addWidget(new QLabel(QStringLiteral("نوع الحصة"), this));
    m_durationBox = new QComboBox(this);
    m_durationBox->setObjectName(QStringLiteral("durationField"));
    m_durationBox->addItem(QStringLiteral("حصة مفردة"), 1);
    m_durationBox->addItem(QStringLiteral("حصتين متصلتين"), 2);
    col->addWidget(m_durationBox);
    connect(m_durationBox, &QComboBox::activated, this,
            [this](int i) { setDuration(m_durationBox->itemData(i).toInt()); });

    auto* buttons = new QHBoxLayout;
    m_delete = new QPushButton(QStringLiteral("حذف الحصة"), this);
    m_delete->setObjectName(QStringLiteral("deleteLessonButton"));
    m_delete->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
    m_delete->setVisible(m_cell.lesson.has_value());
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _saveLesson(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { _deleteLesson(); });
    connect(m_teachers, &ChangeNotifier::changed, this, &QuickAssignDialog::refresh);
    refresh();
}

void QuickAssignDialog::setMainTeacher(std::optional<QString> id) {
    // One teacher cannot hold both places: that would count its quota twice.
    if (id && id == m_partner)
        m_partner.reset();
    m_main = std::move(id);
    refresh();
}

void QuickAssignDialog::setPartnerTeacher(std::optional<QString> id) {
    m_partner = std::move(id);
    refresh();
}

void QuickAssignDialog::setShowAll(bool on) {
    m_showAll = on;
    m_main.reset();
    refresh();
}

void QuickAssignDialog::stepCount(int delta) {
    if (delta > 0 && m_count < maxCount)
        ++m_count;
    else if (delta < 0 && m_count > 1)
        --m_count;
    refresh();
}

void QuickAssignDialog::setDuration(int duration) {
    m_duration = duration;
    refresh();
}

void QuickAssignDialog::refresh() {
    m_showAllBox->setChecked(m_showAll);
    const QList<Teacher>& all = m_teachers->teachers();
    const auto find = [&all](const QString& id) -> const Teacher* {
        for (const Teacher& t : all)
            if (t.id == id)
                return &t;
        return nullptr;
    };
    const auto show = [&find](QPushButton* field, const std::optional<QString>& id, const QString& noneText) {
        if (!id) {
            field->setText(noneText);
            field->setIcon(theme::icon(QStringLiteral("search")));
        } else if (const Teacher* t = find(*id)) {
            textdir::setButtonText(field, textdir::isolated(t->name));
            field->setIcon(theme::colorSquare(teacherColor(*t)));
        } else {
            field->setText(QStringLiteral("غير معروف"));
            field->setIcon(theme::colorSquare(QColor(0xCC, 0xCC, 0xCC)));
        }
    };
    show(m_mainField, m_main, QStringLiteral("بدون معلم (شاغر)"));
    show(m_partnerField, m_partner, QStringLiteral("لا يوجد معلم مشارك"));
    m_partnerClear->setVisible(m_partner.has_value());
    m_countLabel->setText(QString::number(m_count));
    m_durationBox->setCurrentIndex(m_durationBox->findData(m_duration));
    m_save->setEnabled(!m_busy);
    m_delete->setEnabled(!m_busy);
}

QCoro::Task<> QuickAssignDialog::_pick(bool partner) {
    QPointer<QuickAssignDialog> self(this);
    QList<Teacher> offered = matrix::eligibleTeachers(m_teachers->teachers(), m_cell.subjectId, m_showAll, m_main);
    if (partner && m_main)
        offered.removeIf([this](const Teacher& t) { return t.id == *m_main; });
    TeacherPickerOptions options;
    options.noTeacherText = QStringLiteral("بدون معلم (شاغر)");
    const QList<TeacherPickerEntry> entries = TeacherPickerEntry::of(offered);
    const std::optional<QString> chosen = co_await TeacherPickerDialog::pick(this, entries, options);
    if (!self)
        co_return;
    if (partner)
        setPartnerTeacher(chosen);
    else
        setMainTeacher(chosen);
}

Lesson QuickAssignDialog::lessonToSave(int activeVersion) const {
    if (m_cell.lesson) {
        // Everything else of the stored lesson stays: classes, merged flag, room type and room, order,
        // partner blocks and version.
        Lesson l = *m_cell.lesson;
        l.teacherId = m_main;
        l.partnerTeacherId = m_partner;
        l.periodsCount = m_count;
        l.duration = m_duration;
        l.weeklyLessons = m_count * m_duration;
        return l;
    }
    LessonArgs a;
    a.subjectId = m_cell.subjectId;
    a.teacherId = m_main;
    a.classIds = QStringList{m_cell.classId};
    a.periodsCount = m_count;
    a.duration = m_duration;
    a.partnerTeacherId = m_partner;
    a.scheduleVersion = activeVersion;
    return Lesson(a);
}

QCoro::Task<> QuickAssignDialog::_saveLesson() {
    if (m_busy)
        co_return;
    QPointer<QuickAssignDialog> self(this);
    _beginWrite();
    const LessonsRepository db = *m_lessons;
    std::optional<QString> failure;
    std::optional<PlanSaveAnswer> saved;
    try {
        if (m_cell.lesson) {
            // Only what the dialog changed is written, against the lesson as the matrix handed it over.
            const QString schoolId = m_cell.schoolId;
            const auto change = std::make_shared<LessonChange>(
                LessonsRepository::changeOf(*m_cell.lesson, lessonToSave(m_cell.lesson->scheduleVersion)));
            if (!change->isEmpty()) {
                PlanSaveSteps steps;
                steps.send = [db, schoolId, change](QStringList agreed) {
                    return db.savePlanLessons(schoolId, *change, {}, std::move(agreed));
                };
                steps.overStale = [change](const QList<LessonFieldConflict>& conflicts) {
                    for (const LessonFieldConflict& c : conflicts)
                        change->loaded[c.field.toStdString()] = c.stored;
                };
                steps.describe = lessonValueNames(m_inputs);
                QCoro::Task<std::optional<PlanSaveAnswer>> asking = savePlanAsking(this, std::move(steps));
                saved = co_await asking;
                if (!self)
                    co_return;
                if (!saved) {
                    _endWrite(std::nullopt, {});
                    co_return;  // not saved over the other machine's change or the timetable: the dialog stays
                }
            }
        } else {
            // The version is read strictly by the service: never version 1 by default.
            const Lesson lesson = lessonToSave(1);
            co_await db.addLessonStrict(lesson, m_cell.schoolId);
        }
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self || !_endWrite(failure, QStringLiteral("فشل الحفظ: ")))
        co_return;
    if (saved && !saved->removals.isEmpty() && parentWidget())
        MessageBar::success(parentWidget(), QStringLiteral("تم حفظ الحصة") + removedPeriodsNote(saved->removals));
    accept();
}

QCoro::Task<> QuickAssignDialog::_deleteLesson() {
    if (m_busy || !m_cell.lesson)
        co_return;
    QPointer<QuickAssignDialog> self(this);
    _beginWrite();
    const LessonsRepository db = *m_lessons;
    std::optional<QString> failure;
    try {
        // The lesson's slots go with it.
        co_await db.deleteLessonStrict(m_cell.lesson->id, m_cell.schoolId);
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self || !_endWrite(failure, QStringLiteral("فشل حذف الحصة: ")))
        co_return;
    accept();
}
