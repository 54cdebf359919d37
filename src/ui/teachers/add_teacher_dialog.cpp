/*
 * A modal dialog for adding or editing one teacher: a scrollable basic tab (name, subject,
 * department-head switch and chips, ready-note chips, notes, colour) and a time-off grid tab, all
 * writing into one TeacherForm, m_form, which the save reads. The constructor builds the widgets,
 * asks the subjects provider to fetch on the next event-loop turn and starts _loadSchool, whose
 * period count and work days size the grid; until it ends, the grid tab shows a spinner page.
 * Saving validates, checks the department rule, then either adds the teacher or writes only the
 * edited fields against the values the dialog opened with. When another machine changed those
 * fields, it asks before writing over them and merges time-off cell edits one cell at a time. A
 * thrown write error ends in a SaveErrorDialog, while a declined overwrite leaves the dialog open.
 */
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "data/services/school_repository.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/teachers/time_off_grid.h"
#include "utils/week_days.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The dialog's fields as the question about another machine's change names them.
QString editedFieldName(const std::string& column) {
    if (column == "name")
        return QStringLiteral("الاسم");
    if (column == "color")
        return QStringLiteral("اللون");
    if (column == "unavailable_slots")
        return QStringLiteral("أوقات عدم التواجد");
    if (column == "subjects_id")
        return QStringLiteral("المادة");
    if (column == "notes")
        return QStringLiteral("الملاحظات");
    if (column == "department_head_subject_ids")
        return QStringLiteral("مواد رئاسة القسم");
    // Any column not matched above gets the department-head label, so a column without its own
    // case here is shown under that name.
    return QStringLiteral("رئاسة القسم");
}

// A field's value as that question shows it: subjects by their names, the rest as stored.
QString editedFieldValue(const std::string& column, const Json& value, const SubjectsProvider* subjects) {
    // Falls back to the raw id when there is no provider or no loaded subject has that id; the
    // list is scanned once per id.
    const auto subjectName = [subjects](const QString& id) {
        if (subjects)
            for (const SubjectModel& s : subjects->subjects())
                if (s.id == id)
                    return s.name;
        return id;
    };
    // A non-string subject value, such as null when none was chosen, shows as empty text.
    if (column == "subjects_id")
        return value.is_string() ? subjectName(QString::fromStdString(value.get<std::string>())) : QString();
    // A value that is not an array falls through to the generic valueText below.
    if (column == "department_head_subject_ids" && value.is_array()) {
        QStringList names;
        for (const Json& id : value)
            if (id.is_string())
                names << subjectName(QString::fromStdString(id.get<std::string>()));
        // Non-string ids are dropped; the names keep the stored order.
        return textdir::isolatedList(names);
    }
    // Every other column, the time-off map among them, is shown as changedelsewhere::valueText
    // renders it.
    return changedelsewhere::valueText(value);
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Hidden until validate() sets its text and shows it; the field's own edit handler hides it again.
QLabel* fieldError(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
    l->hide();
    return l;
}

// A checkable button whose checked state shows the choice; used for both department subjects and
// ready notes.
QPushButton* chip(const QString& label, bool checked, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setCheckable(true);
    b->setChecked(checked);
    markChoiceButton(b);
    b->setStyleSheet(theme::styles::chip(theme::colors::infoGround(), theme::colors::focus(), theme::colors::chipCheckedText()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// m_form is opened from the teacher when one is given (its original is then set, which makes the
// save an edit) and is empty otherwise; m_workDays starts from the normalized empty list until the
// school loads.
AddTeacherDialog::AddTeacherDialog(QWidget* parent, QString schoolId, std::optional<Teacher> teacher,
                                   const TeacherInputs& services)
    : QDialog(parent),
      m_schoolId(std::move(schoolId)),
      m_services(services),
      m_form(TeacherForm::open(teacher)),
      m_workDays(normalizeWorkDays({})) {
    setObjectName(QStringLiteral("addTeacherDialog"));
    setModal(true);
    setWindowTitle(teacher ? QStringLiteral("تعديل بيانات المعلم") : QStringLiteral("إضافة معلم جديد"));

    auto* column = new QVBoxLayout(this);
    auto* title = heading(windowTitle(), this);
    column->addWidget(title);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("teacherTabs"));
    // The tab widget has a fixed size, so the basic tab sits in a scroll area for when the form is
    // taller than 500 pixels.
    m_tabs->setFixedSize(600, 500);
    auto* scroll = new QScrollArea(m_tabs);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* basic = new QWidget(scroll);
    buildBasicTab(basic);
    scroll->setWidget(basic);
    m_tabs->addTab(scroll, QStringLiteral("البيانات الأساسية"));

    // Page 0 is an indeterminate bar (range 0 to 0) shown while the school loads; page 1 holds the
    // grid, which rebuildGrid inserts and switches to.
    m_gridStack = new QStackedWidget(m_tabs);
    auto* spinnerPage = new QWidget(m_gridStack);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    auto* progress = new QProgressBar(spinnerPage);
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(progress, 0, Qt::AlignCenter);
    spinnerLayout->addStretch();
    m_gridStack->addWidget(spinnerPage);
    m_gridHolder = new QWidget(m_gridStack);
    auto* holderLayout = new QVBoxLayout(m_gridHolder);
    holderLayout->addStretch();
    m_gridStack->addWidget(m_gridHolder);
    m_tabs->addTab(m_gridStack, QStringLiteral("أوقات عدم التواجد"));
    // The grid starts from the dialog's map each time it is shown, as a fresh grid would. It is made
    // anew when its tab is left, so that it is in place when the tab is shown: a switch from inside
    // the basic tab (Ctrl+Tab) then hands the focus to it, as to any tab page's first control,
    // instead of letting it fall out of the tabs to "إلغاء".
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 1 is the grid tab itself; while the school is loading no rebuild happens here,
        // because _loadSchool builds the first grid.
        if (index != 1 && m_grid && !m_schoolLoading)
            rebuildGrid();
    });
    column->addWidget(m_tabs);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_saveButton = new BusyButton(QStringLiteral("حفظ البيانات وإغلاق"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // The coroutine's task is not kept; a second click while it runs is turned away by m_saving.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
    // Runs only once m_saveButton exists, since applyColor styles it, even though the picker was
    // built earlier.
    applyColor();

    SubjectsProvider* subjects = m_services.subjects;
    // Any change of the provider, such as loading starting or ending or the list being replaced,
    // rebuilds both the subject list and the department chips.
    connect(subjects, &ChangeNotifier::changed, this, [this] {
        rebuildSubjects();
        rebuildDepartmentChips();
    });
    QPointer<AddTeacherDialog> self(this);
    // The fetch runs on the next event-loop turn and only if the dialog still exists then; its
    // change notification reaches the connection above.
    QTimer::singleShot(0, this, [self, subjects] {
        if (self)
            subjects->fetchSubjects(self->m_schoolId);
    });
    // Runs up to its first co_await right away; it checks a QPointer of its own after resuming.
    _loadSchool();
    orderTabsByLayout(this);
    // The tab order is set once all basic widgets exist; typing starts in the name field.
    m_name->setFocus();
}

AddTeacherDialog* AddTeacherDialog::openDetached(QWidget* parent, QString schoolId, std::optional<Teacher> teacher,
                                                 const TeacherInputs& services) {
    // The dialog deletes itself when closed, so the returned pointer is good only until then;
    // open() returns at once instead of running a local event loop as exec() would.
    auto* dialog = new AddTeacherDialog(parent, std::move(schoolId), std::move(teacher), services);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void AddTeacherDialog::buildBasicTab(QWidget* tab) {
    auto* col = new QVBoxLayout(tab);
    col->setSpacing(8);

    col->addWidget(new QLabel(QStringLiteral("اسم المعلم"), tab));
    m_name = new QLineEdit(m_form.name, tab);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setMaxLength(kMaxNameLength);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) {
        // textEdited fires only on user typing, so setText elsewhere never loops back into the
        // form.
        m_form.name = t;
        m_nameError->hide();
    });
    col->addWidget(m_name);
    m_nameError = fieldError(tab, QStringLiteral("nameError"));
    col->addWidget(m_nameError);

    col->addWidget(new QLabel(QStringLiteral("المادة"), tab));
    m_subject = new QComboBox(tab);
    m_subject->setObjectName(QStringLiteral("subjectField"));
    // activated fires only on a user choice, not on the setCurrentIndex in rebuildSubjects; the
    // blank first item carries empty data and clears the subject.
    connect(m_subject, &QComboBox::activated, this, [this](int index) {
        const QString id = m_subject->itemData(index).toString();
        m_form.subjectId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        m_subjectError->hide();
    });
    col->addWidget(m_subject);
    // Shown in place of the combo while the provider loads; rebuildSubjects switches the two.
    m_subjectLoading = new QProgressBar(tab);
    m_subjectLoading->setRange(0, 0);
    m_subjectLoading->setMaximumHeight(4);
    m_subjectLoading->setTextVisible(false);
    col->addWidget(m_subjectLoading);
    m_subjectError = fieldError(tab, QStringLiteral("subjectError"));
    col->addWidget(m_subjectError);

    m_head = new QCheckBox(QStringLiteral("رئيس قسم"), tab);
    m_head->setObjectName(QStringLiteral("departmentHeadSwitch"));
    m_head->setChecked(m_form.departmentHead);
    col->addWidget(m_head);
    auto* subtitle = new QLabel(QStringLiteral("يظهر في تطبيق المعلم جدول كل قسم تختاره أدناه. يتطلب اختيار مادة "
                                               "للمعلم وقسمًا واحدًا على الأقل."),
                                tab);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(theme::styles::textIn(theme::colors::captionText()));
    col->addWidget(subtitle);

    m_departmentBox = new QWidget(tab);
    auto* dept = new QVBoxLayout(m_departmentBox);
    dept->setContentsMargins(0, 0, 0, 0);
    dept->addWidget(heading(QStringLiteral("الأقسام المرتبطة (اختر مادة واحدة أو أكثر):"), m_departmentBox));
    m_departmentLoading = new QProgressBar(m_departmentBox);
    m_departmentLoading->setRange(0, 0);
    m_departmentLoading->setMaximumHeight(3);
    m_departmentLoading->setTextVisible(false);
    dept->addWidget(m_departmentLoading);
    m_noSubjects = new QLabel(QStringLiteral("لا توجد مواد في المدرسة بعد."), m_departmentBox);
    m_noSubjects->setStyleSheet(theme::styles::textIn(theme::colors::caution()));
    dept->addWidget(m_noSubjects);
    m_departmentChips = new QWidget(m_departmentBox);
    m_departmentChips->setObjectName(QStringLiteral("departmentChips"));
    new FlowLayout(m_departmentChips, 6);
    dept->addWidget(m_departmentChips);
    col->addWidget(m_departmentBox);
    // setDepartmentHead updates the form, then the rebuild shows or hides the whole box and makes
    // the chips.
    connect(m_head, &QCheckBox::toggled, this, [this](bool on) {
        m_form.setDepartmentHead(on);
        rebuildDepartmentChips();
    });

    col->addWidget(heading(QStringLiteral("ملاحظات جاهزة (اختياري):"), tab));
    m_readyChips = new QWidget(tab);
    m_readyChips->setObjectName(QStringLiteral("readyNoteChips"));
    new FlowLayout(m_readyChips, 6);
    col->addWidget(m_readyChips);

    col->addWidget(new QLabel(QStringLiteral("ملاحظات (أو اكتب ملاحظة مخصصة)"), tab));
    m_notes = new QLineEdit(m_form.notes, tab);
    m_notes->setObjectName(QStringLiteral("notesField"));
    connect(m_notes, &QLineEdit::textEdited, this, [this](const QString& t) {
        const bool hadChip = m_form.readyNote.has_value();
        // editNotes may drop the chosen ready note; the chips are refreshed only when it does, so
        // plain typing leaves them alone.
        m_form.editNotes(t);
        if (hadChip && !m_form.readyNote)
            refreshReadyChips();
    });
    col->addWidget(m_notes);

    col->addWidget(heading(QStringLiteral("لون التمييز"), tab));
    m_picker = new MaterialColorPicker(m_form.color, tab);
    // A new colour restyles the save button to match.
    connect(m_picker, &MaterialColorPicker::colorChanged, this, [this](const QColor& c) {
        m_form.color = c;
        applyColor();
    });
    col->addWidget(m_picker);
    col->addStretch();

    // These run last because they touch the department box, chips and notes field built above.
    rebuildSubjects();
    rebuildDepartmentChips();
    buildReadyChips();
}

// Blank item first, then one item per subject with its id as data; e.g. subjects [A, B] with form
// subject B select index 2. A form subject missing from the list shows the blank item, while
// m_form.subjectId keeps its value until the user picks.
void AddTeacherDialog::rebuildSubjects() {
    const SubjectsProvider* provider = m_services.subjects;
    const bool loading = provider->isLoading();
    m_subject->setVisible(!loading);
    m_subjectLoading->setVisible(loading);
    m_subject->clear();
    m_subject->addItem(QString(), QString());
    int current = 0;
    for (const SubjectModel& s : provider->subjects()) {
        m_subject->addItem(textdir::isolated(s.name), s.id);
        if (m_form.subjectId && *m_form.subjectId == s.id)
            current = m_subject->count() - 1;
    }
    m_subject->setCurrentIndex(current);
}

void AddTeacherDialog::rebuildDepartmentChips() {
    // The loading bar and empty-list text are set even while the box is hidden, so they are right
    // when the switch turns on.
    m_departmentBox->setVisible(m_form.departmentHead);
    auto* flow = static_cast<FlowLayout*>(m_departmentChips->layout());
    flow->clear();
    const SubjectsProvider* provider = m_services.subjects;
    const bool loading = provider->isLoading();
    m_departmentLoading->setVisible(loading);
    m_noSubjects->setVisible(!loading && provider->subjects().isEmpty());
    // With the switch off no chips exist; turning it on builds them fresh from the form's
    // departmentSubjects.
    if (!m_form.departmentHead)
        return;
    for (const SubjectModel& s : provider->subjects()) {
        QPushButton* b = chip(textdir::buttonText(textdir::isolated(s.name)), m_form.departmentSubjects.contains(s.id), m_departmentChips);
        const QString id = s.id;
        // The id is captured by value, so each chip writes back its own subject after the loop
        // ends.
        connect(b, &QPushButton::toggled, this, [this, id](bool on) { m_form.toggleDepartmentSubject(id, on); });
        flow->addWidget(b);
    }
    // The chips are made after the rest of the form: Tab reaches them where they stand.
    orderTabsByLayout(this);
}

void AddTeacherDialog::buildReadyChips() {
    auto* flow = static_cast<FlowLayout*>(m_readyChips->layout());
    for (const QString& note : TeacherForm::readyNoteChips()) {
        QPushButton* b = chip(note, false, m_readyChips);
        // The note text is kept as a property so refreshReadyChips can match each chip to the
        // form's readyNote.
        b->setProperty("readyNote", note);
        connect(b, &QPushButton::clicked, this, [this, note](bool on) {
            // chooseReadyNote decides the notes text; it goes into the field with setText, which
            // does not emit textEdited, so the notes handler does not run.
            m_form.chooseReadyNote(note, on);
            m_notes->setText(m_form.notes);
            refreshReadyChips();
        });
        flow->addWidget(b);
    }
    refreshReadyChips();
}

void AddTeacherDialog::refreshReadyChips() {
    // One chip at most is chosen: the others follow the form (the chips stay, and so does the focus).
    const QList<QPushButton*> chips = m_readyChips->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    // Each chip is checked only when its note equals the form's readyNote; with none chosen all
    // are unchecked.
    for (QPushButton* b : chips)
        b->setChecked(m_form.readyNote && *m_form.readyNote == b->property("readyNote").toString());
}

// The grid's callback writes every edit into m_form.unavailable, so dropping an old grid and
// building a new one from the form loses nothing.
void AddTeacherDialog::rebuildGrid() {
    if (m_grid) {
        // Out of the form at once (hidden, Tab passes it by, its page no longer names it as the one
        // to take the focus back); deleted once back in the event loop.
        m_grid->clearFocus();
        m_grid->hide();
        m_gridHolder->layout()->removeWidget(m_grid);
        m_grid->deleteLater();
    }
    m_grid = new TimeOffGrid(m_periods, m_workDays, m_form.unavailable,
                             [this](const TimeOffMap& map) { m_form.unavailable = map; }, m_gridHolder);
    // Inserted at 0 so the grid sits above the holder's stretch; the stack then leaves the spinner
    // page.
    static_cast<QVBoxLayout*>(m_gridHolder->layout())->insertWidget(0, m_grid);
    m_gridStack->setCurrentIndex(1);
    // Run again because a new widget has joined the dialog.
    orderTabsByLayout(this);
}

void AddTeacherDialog::applyColor() {
    const QColor c = m_form.color;
    // A light colour (imported teachers are white) takes dark text and a thin outline, so the label shows.
    const QColor text = theme::textOn(c);
    // The border is drawn only when the text is not white; e.g. a white teacher colour takes dark
    // text and the 1px control border.
    const QString border = text == Qt::white ? QStringLiteral("none") : QStringLiteral("1px solid %1").arg(theme::css(theme::colors::controlBorder()));
    // %1 is the colour, %2 the disabled background at 130 percent lightness, %3 the text colour
    // and %4 the border, in the order of the arg call.
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: %4;"
                                               " border-radius: 8px; padding: 8px 18px; font-weight: bold; }"
                                               " QPushButton:disabled { background: %2; }")
                                    .arg(c.name(), c.lighter(130).name(), text.name(), border));
}

QCoro::Task<> AddTeacherDialog::_loadSchool() {
    QPointer<AddTeacherDialog> self(this);
    // The repository and id are copied before the await so nothing after it reads members until
    // self is checked.
    const SchoolRepository schools = *m_services.school;
    const QString schoolId = m_schoolId;
    std::optional<School> school;
    try {
        // Any std::exception leaves school empty, and that case continues the same way as success
        // below.
        school = co_await schools.fetchSchoolDataStrict(schoolId);
    } catch (const std::exception&) {
        // The defaults (7 periods, Sunday to Thursday) stay.
    }
    if (!self)
        co_return;
    if (school) {
        m_periods = school->periodsCount;
        m_workDays = normalizeWorkDays(school->workDays);
    }
    // From now on leaving the grid tab rebuilds the grid; the first one is built here and replaces
    // the spinner page.
    m_schoolLoading = false;
    rebuildGrid();
    emit schoolLoaded();
}

// Both checks always run, so both messages can show at once; each is hidden only by an edit of its
// own field.
bool AddTeacherDialog::validate() {
    bool ok = true;
    if (m_form.name.isEmpty()) {
        m_nameError->setText(QStringLiteral("مطلوب"));
        m_nameError->show();
        ok = false;
    }
    // A subject id that is present but empty counts as missing.
    if (!m_form.subjectId || m_form.subjectId->isEmpty()) {
        m_subjectError->setText(QStringLiteral("يرجى اختيار المادة"));
        m_subjectError->show();
        ok = false;
    }
    if (!ok) {
        // Both checks stand on the basic tab: a refusal shows that tab with its first message in view.
        m_tabs->setCurrentIndex(0);
        auto* basic = static_cast<QScrollArea*>(m_tabs->widget(0));
        // The name message is brought into view when shown, otherwise the subject message.
        basic->ensureWidgetVisible(m_nameError->isHidden() ? m_subjectError : m_nameError);
    }
    return ok;
}

QCoro::Task<> AddTeacherDialog::_save() {
    if (m_saving)
        co_return;
    if (!validate())
        co_return;
    // The department rule is checked only after both fields pass; its message stays on screen for
    // 4000 ms.
    if (const std::optional<QString> problem = m_form.departmentProblem()) {
        MessageBar::missingInput(this, *problem, 4000);
        co_return;
    }
    m_saving = true;
    m_saveButton->setBusy(true);
    QPointer<AddTeacherDialog> self(this);
    // The record, school id and provider are taken before the write, so the awaits read no members
    // until self is checked.
    const Teacher record = m_form.record();
    const QString schoolId = m_schoolId;
    TeachersProvider* teachers = m_services.teachers;
    const bool adding = !m_form.original.has_value();
    QString failure;
    // Adding leaves this true; an edit sets it false when the overwrite is declined or the dialog
    // is gone.
    bool written = true;
    try {
        if (adding)
            co_await teachers->addTeacher(record, schoolId);
        else
            written = co_await _writeEdits(record);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Only a written save closes the dialog; a declined overwrite restores the button with no
    // message, and a thrown error shows the error dialog.
    if (failure.isNull() && written) {
        accept();
        co_return;
    }
    m_saving = false;
    m_saveButton->setBusy(false);
    if (failure.isNull())
        co_return;
    showSaveError(saveErrorMessage(failure));
}

QCoro::Task<bool> AddTeacherDialog::_writeEdits(Teacher record) {
    QPointer<AddTeacherDialog> self(this);
    TeachersProvider* teachers = m_services.teachers;
    const QString schoolId = m_schoolId;
    const Teacher loaded = *m_form.original;
    // Only the fields edited here are written (the dialog opened again on the same teacher tells them), and
    // each against the value it opened with: what another machine stored since, of these fields or of any
    // other (the login number, the target), is never written over unsaid.
    const Json opened = TeacherForm::open(loaded).record().toJson();
    const Json stored = loaded.toJson();
    Json values = Json::object();
    Json expected = Json::object();
    const Json edited = record.toJson();
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        // The id is never written; a key missing from the opened record counts as edited.
        if (it.key() == "id" || (opened.contains(it.key()) && opened.at(it.key()) == it.value()))
            continue;
        values[it.key()] = it.value();
        expected[it.key()] = json::member(stored, it.key().c_str());
    }
    // With nothing edited there is no write, and the dialog closes as saved.
    if (values.empty())
        co_return true;
    // The unavailable cells as the dialog opened and as edited: a save over another machine's change of
    // them writes this difference onto what is stored, never the whole map.
    const UnavailableSlots openedCells = TeacherForm::open(loaded).record().unavailableSlots;
    const UnavailableSlots editedCells = record.unavailableSlots;
    for (;;) {
        // Any status but Updated means the stored row differed: written.changed lists the
        // differing columns and written.row holds the row as stored now.
        const CheckedRowWrite written = co_await teachers->updateTeacherFields(schoolId, loaded.id, expected, values);
        if (written.status == CheckedRowWrite::Status::Updated)
            co_return true;
        if (!self)
            co_return false;
        std::optional<UnavailableSlots> storedCells;
        QStringList lines;
        for (const QString& column : written.changed) {
            // A readable stored time-off map is shown as cell changes further down instead of as a
            // field line.
            if (column == QLatin1String("unavailable_slots")) {
                try {
                    storedCells = Teacher::parseUnavailableSlots(json::member(written.row, "unavailable_slots"));
                    continue;
                } catch (const std::exception&) {
                    // A stored map this dialog cannot read is named as a field and written over whole.
                }
            }
            const std::string key = column.toStdString();
            const auto shown = [&](const Json& row) {
                return editedFieldValue(key, json::member(row, key.c_str()), m_services.subjects);
            };
            // Each line shows the value as opened, as stored now and as about to be written.
            lines << changedelsewhere::fieldLine(editedFieldName(key), shown(opened), shown(written.row), shown(values));
        }
        QString text = QStringLiteral("غيّر جهاز آخر بيانات هذا المعلم منذ فتح هذه النافذة.");
        for (const QString& line : lines)
            text += QStringLiteral("\n• ") + line;
        // The overwrite warning follows only field lines; a conflict limited to time-off cells
        // gets its own note below.
        if (!lines.isEmpty())
            text += QStringLiteral("\nحفظ ما أدخلته هنا يكتب فوق ما حُفظ هناك.");
        if (storedCells) {
            const auto listed = [](const QStringList& cells) { return cells.join(QStringLiteral("، ")); };
            // there runs from the opened cells to what is stored now; here runs from the opened
            // cells to this dialog's edits.
            const UnavailableCellChanges there = unavailableCellChanges(openedCells, *storedCells);
            const UnavailableCellChanges here = unavailableCellChanges(openedCells, editedCells);
            text += QStringLiteral("\n• أوقات عدم التواجد:");
            if (!there.added.isEmpty())
                text += QStringLiteral("\n  جعلها الجهاز الآخر غير متاحة: ") + listed(there.added);
            if (!there.removed.isEmpty())
                text += QStringLiteral("\n  أتاحها الجهاز الآخر: ") + listed(there.removed);
            if (!here.added.isEmpty())
                text += QStringLiteral("\n  تجعلها هنا غير متاحة: ") + listed(here.added);
            if (!here.removed.isEmpty())
                text += QStringLiteral("\n  تتيحها هنا: ") + listed(here.removed);
            text += QStringLiteral("\n  «حفظ فوقه» يحفظ ما غيّرته هنا من الخانات فقط، ويبقي ما حفظه الجهاز الآخر في "
                                   "غيرها.");
        }
        // A declined question or a dialog deleted meanwhile ends the loop with false.
        const bool over = co_await ConfirmDialog::askOverChangedElsewhere(this, QStringLiteral("تغيّرت بيانات المعلم"),
                                                                          text, QStringLiteral("حفظ فوقه"));
        if (!self || !over)
            co_return false;
        // Written over what is stored now; another change meanwhile is asked about again.
        for (auto it = values.begin(); it != values.end(); ++it)
            expected[it.key()] = json::member(written.row, it.key().c_str());
        if (storedCells && values.contains("unavailable_slots"))
            values["unavailable_slots"] =
                Teacher::unavailableSlotsToJson(mergeUnavailableEdits(openedCells, editedCells, *storedCells));
    }
}

// Non-blocking and self-deleting, shown over this dialog, which stays open.
void AddTeacherDialog::showSaveError(const QString& message) {
    auto* dialog = new SaveErrorDialog(this, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

SaveErrorDialog::SaveErrorDialog(QWidget* parent, const QString& message) : QDialog(parent) {
    setObjectName(QStringLiteral("saveErrorDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("تعذر الحفظ"));
    auto* col = new QVBoxLayout(this);
    auto* header = new QLabel(this);
    header->setAlignment(Qt::AlignCenter);
    header->setPixmap(theme::icon(QStringLiteral("error"), theme::red700(), 48).pixmap(48, 48));
    col->addWidget(header);
    auto* title = heading(windowTitle(), this);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("saveErrorText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("موافق"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignCenter);
    const QWidget* window = parent ? parent->window() : nullptr;
    // Without a parent window the width is computed as if the window were 420 wide.
    setFixedWidth(widthFor(window ? window->width() : 420));
}

// Example: a 1000-wide window gives 952, clamped to 420; 300 gives 252, raised to 280; the
// parentless 420 gives 372.
int SaveErrorDialog::widthFor(int windowWidth) { return std::clamp(windowWidth - 48, 280, 420); }
