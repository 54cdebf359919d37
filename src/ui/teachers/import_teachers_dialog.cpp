/*
 * Turns pasted text into teacher rows, lets the user fix each row, then adds the rows through
 * TeachersProvider one at a time. The free functions do the pure work (split the text, draw
 * colours, build the record), so they can be called without a dialog. The dialog keeps `m_rows` as
 * the only source of truth and rebuilds every row widget from it after each structural change.
 * `m_combos` and `m_errors` are refilled in row order on each rebuild, so index i in them always
 * matches row i. Importing locks the controls, and the rows that fail stay behind for another try.
 */
#include "ui/teachers/import_teachers_dialog.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "platform/backend_error.h"
#include "platform/clipboard.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_button.h"
#include "utils/log_categories.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Each channel becomes two lowercase hex digits padded with zero, for example (155, 10, 254) →
// "#9b0afe". Callers keep every channel at 254 or below, so no channel grows to three digits.
QString colorText(int r, int g, int b) {
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toLower();
}

// The channels are drawn in the order r, g, b, one call each, so a fixed source in tests gives a
// known colour. Each channel lies in base … base + bound − 1.
QString drawColor(const ImportRandomSource& random, int base, int bound) {
    const int r = base + random(bound);
    const int g = base + random(bound);
    const int b = base + random(bound);
    return colorText(r, g, b);
}

}  // namespace

// QRandomGenerator's bounded(bound) returns 0 … bound − 1. The bound must be positive; the callers
// here pass only 100 and 200.
ImportRandomSource systemImportRandomSource() {
    return [](int bound) { return static_cast<int>(QRandomGenerator::global()->bounded(bound)); };
}

// Splits on '\n' only; the '\r' of Windows line ends is removed by the trim. Example: "
// Ali\tMath\r\n\n\tSara" gives "Ali" (later cells dropped), skips the blank line, and the third
// line trims to "Sara".
QStringList parsePastedTeacherNames(const QString& text) {
    QStringList names;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The line is trimmed first, so its first cell holds text.
        // A name longer than the database holds is cut, as the field would cut it.
        names << trimmed.split(QLatin1Char('\t')).first().trimmed().left(kMaxNameLength).trimmed();
    }
    // Duplicates are kept: two lines with the same name become two rows.
    return names;
}

// Base 155 with bound 100 keeps each channel in 155–254, so pasted rows start light.
QString pastedTeacherColor(const ImportRandomSource& random) { return drawColor(random, 155, 100); }

// Base 55 with bound 200 gives 55–254, so a redraw can also give darker colours.
QString redrawnTeacherColor(const ImportRandomSource& random) { return drawColor(random, 55, 200); }

// The id is left empty, and every field not named here keeps Teacher's default. The row's optional
// subject goes through as it is; `_importTeachers` only calls this once every row has one.
Teacher importedTeacherRecord(const TeacherImportModel& row) {
    return Teacher{
        .id = QString(),
        .name = row.name,
        .color = row.color,
        .targetPeriods = 24,
        .maxPeriodsPerDay = 6,
        .subjectsId = row.subjectId,
    };
}

// `m_random` starts as the system source; `setRandomSource` replaces it for tests.
ImportTeachersDialog::ImportTeachersDialog(QWidget* parent, QString schoolId, const TeacherInputs& services)
    : QDialog(parent), m_schoolId(std::move(schoolId)), m_services(services),
      m_random(systemImportRandomSource()) {
    setObjectName(QStringLiteral("importTeachersDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("استيراد المعلمين من الحافظة"));
    resize(600, 700);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto* title = new QLabel(windowTitle(), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* explanation = new QLabel(
        QStringLiteral("قم بنسخ أسماء المعلمين من ملف إكسل (كل اسم في سطر). ثم اضغط \"لصق من الحافظة\". "
                       "سجّل أرقام الدخول من شاشة «صلاحيات الدخول». سيتم توليد الألوان تلقائيًا ويمكنك تعديلها."),
        this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setStyleSheet(theme::styles::textIn(theme::colors::hintText()));
    column->addWidget(explanation);

    auto* paste = new QPushButton(theme::icon(QStringLiteral("content_paste"), theme::primary()),
                                  QStringLiteral("لصق من الحافظة"), this);
    paste->setObjectName(QStringLiteral("pasteButton"));
    paste->setCursor(Qt::PointingHandCursor);
    connect(paste, &QPushButton::clicked, this, &ImportTeachersDialog::_pasteFromClipboard);
    column->addWidget(paste, 0, Qt::AlignHCenter);
    column->addWidget(dividerLine(this, theme::colors::divider()));

    // Page 0 is the empty-state label and page 1 is the scrolling row list. `rebuildRows` picks
    // the page from whether any rows exist.
    m_body = new QStackedWidget(this);
    auto* empty = new QLabel(QStringLiteral("لا توجد بيانات. قم بالنسخ واللصق أولاً."), m_body);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(theme::styles::textIn(theme::colors::disabledText()));
    m_body->addWidget(empty);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rowsHolder = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    scroll->setWidget(m_rowsHolder);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Closing does not stop an import that runs: the rows left are still added.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_importButton = new BusyButton(QString(), this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 8px 18px; }"
        " QPushButton:disabled { background: %2; }")
                                      .arg(theme::css(theme::primary()), theme::css(theme::colors::disabledPrimary())));
    // The returned task is dropped. The coroutine runs until its first co_await and then goes on
    // by itself.
    connect(m_importButton, &QPushButton::clicked, this, [this] { _importTeachers(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_importButton);
    column->addLayout(buttons);

    SubjectsProvider* subjects = m_services.subjects;
    // A change to the subject list refills every row's combo. That can also clear a row's subject
    // when its id is no longer in the list.
    connect(subjects, &ChangeNotifier::changed, this, &ImportTeachersDialog::refreshSubjectChoices);
    QPointer<ImportTeachersDialog> self(this);
    // The fetch runs on a later event-loop turn, after the constructor and the first rebuild have
    // finished. It is skipped if the dialog is gone by then.
    QTimer::singleShot(0, this, [self, subjects] {
        if (self)
            subjects->fetchSubjects(self->m_schoolId);
    });
    // With no rows yet, this shows the empty page and a disabled button labelled with 0.
    rebuildRows();
}

ImportTeachersDialog* ImportTeachersDialog::openDetached(QWidget* parent, QString schoolId,
                                                         const TeacherInputs& services) {
    auto* dialog = new ImportTeachersDialog(parent, std::move(schoolId), services);
    // `open()` returns at once, so the returned pointer is valid only until the user closes the
    // dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void ImportTeachersDialog::_pasteFromClipboard() {
    const QString text = m_services.clipboard->text();
    // An empty clipboard leaves the rows untouched. Text made only of white space passes this
    // check but adds no names.
    if (text.isEmpty()) {
        MessageBar::info(this, QStringLiteral("الحافظة فارغة أو لا تحتوي على نصوص"), 4000);
        return;
    }
    const QStringList names = parsePastedTeacherNames(text);
    // New names are appended after any existing rows, each with a light colour and no subject.
    for (const QString& name : names)
        m_rows.append({name, pastedTeacherColor(m_random), std::nullopt});
    rebuildRows();
}

// No rebuild here, so the field being typed in keeps its widget and focus. An index out of range
// is ignored.
void ImportTeachersDialog::setRowName(int row, const QString& name) {
    if (row >= 0 && row < m_rows.size())
        m_rows[row].name = name;
}

void ImportTeachersDialog::setRowSubject(int row, const std::optional<QString>& subjectId) {
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].subjectId = subjectId;
    // Refreshing the choices re-selects the combo, and it clears the subject again if the id is
    // not in the provider's list.
    refreshSubjectChoices();
    refreshErrors();
}

void ImportTeachersDialog::redrawRowColor(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].color = redrawnTeacherColor(m_random);
    // A whole rebuild is used because the swatch's colour is set in its style sheet when the row
    // is built.
    rebuildRows();
}

void ImportTeachersDialog::removeRow(int row) {
    // Removal is refused during an import. Later rows shift down by one, and the rebuild gives
    // their buttons the new indexes.
    if (row < 0 || row >= m_rows.size() || m_importing)
        return;
    m_rows.removeAt(row);
    rebuildRows();
}

// The lambdas capture `index`, which holds only until the next rebuild; every change that moves
// rows rebuilds them. Every control is disabled while `m_importing` is set.
QWidget* ImportTeachersDialog::_buildTeacherRow(int index) {
    const TeacherImportModel& row = m_rows.at(index);
    auto* line = new QWidget(m_rowsHolder);
    line->setObjectName(QStringLiteral("importRow"));
    auto* outer = new QVBoxLayout(line);
    outer->setContentsMargins(0, 4, 0, 4);
    outer->setSpacing(2);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    outer->addLayout(layout);

    auto* remove = new QToolButton(line);
    remove->setObjectName(QStringLiteral("removeRowButton"));
    remove->setIcon(theme::icon(QStringLiteral("close"), theme::red700(), 20));
    remove->setIconSize(QSize(20, 20));
    remove->setAutoRaise(true);
    remove->setEnabled(!m_importing);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeRow(index); });
    layout->addWidget(remove);

    auto* swatch = new QToolButton(line);
    swatch->setObjectName(QStringLiteral("colorSwatch"));
    swatch->setFixedSize(30, 30);
    swatch->setCursor(Qt::PointingHandCursor);
    swatch->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 15px; }")
                              .arg(row.color, theme::css(theme::colors::controlBorder())));
    swatch->setEnabled(!m_importing);
    connect(swatch, &QToolButton::clicked, this, [this, index] { redrawRowColor(index); });
    layout->addWidget(swatch);

    auto* name = new QLineEdit(row.name, line);
    name->setObjectName(QStringLiteral("nameField"));
    // Same limit as the cut applied by `parsePastedTeacherNames`, so a typed name cannot grow past
    // what pasting allows.
    name->setMaxLength(kMaxNameLength);
    name->setPlaceholderText(QStringLiteral("اسم المعلم"));
    name->setEnabled(!m_importing);
    // textEdited fires only for user typing, so building the field with its text does not write
    // back into the row.
    connect(name, &QLineEdit::textEdited, this, [this, index](const QString& text) { setRowName(index, text); });
    layout->addWidget(name, 2);

    auto* subject = new QComboBox(line);
    subject->setObjectName(QStringLiteral("subjectField"));
    subject->setPlaceholderText(QStringLiteral("المادة"));
    subject->setEnabled(!m_importing);
    subject->setMinimumContentsLength(8);
    subject->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The "بدون" item carries an empty id, and choosing it clears the row's subject.
    connect(subject, &QComboBox::activated, this, [this, index, subject](int choice) {
        const QString id = subject->itemData(choice).toString();
        setRowSubject(index, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    layout->addWidget(subject, 1);

    auto* error = new QLabel(QStringLiteral("مطلوب"), line);
    error->setObjectName(QStringLiteral("subjectError"));
    error->setStyleSheet(theme::styles::textIn(theme::colors::danger()) + QStringLiteral(" font-size: 11px;"));
    error->setAlignment(Qt::AlignLeft);
    // Hidden at first; `refreshErrors` shows it only after an import attempt has set
    // `m_missingSubject`.
    error->hide();
    outer->addWidget(error);
    if (!row.failure.isEmpty()) {
        // Why the last import did not store this row: the server's refusal, never a fault of the pasted text.
        QLabel* failure = textdir::plainLabel(QStringLiteral("لم يُحفظ: ") + textdir::isolated(row.failure), line);
        failure->setObjectName(QStringLiteral("importFailure"));
        failure->setWordWrap(true);
        failure->setStyleSheet(theme::styles::textIn(theme::colors::danger()) + QStringLiteral(" font-size: 11px;"));
        outer->addWidget(failure);
    }
    // Appended in build order, which keeps `m_combos[i]` and `m_errors[i]` tied to row i.
    m_combos.append(subject);
    m_errors.append(error);
    return line;
}

void ImportTeachersDialog::rebuildRows() {
    // A row's own button may be what asked for this: its widgets go later, hidden meanwhile.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // This also removes the trailing stretch item added by the last rebuild, so stretches do
        // not pile up.
        delete item;
    }
    m_combos.clear();
    m_errors.clear();
    // A divider goes between rows only, never before the first one.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i > 0)
            m_rowsLayout->addWidget(dividerLine(m_rowsHolder, theme::colors::divider()));
        m_rowsLayout->addWidget(_buildTeacherRow(i));
    }
    m_rowsLayout->addStretch();
    m_body->setCurrentIndex(m_rows.isEmpty() ? 0 : 1);
    refreshSubjectChoices();
    refreshErrors();
    refreshImportButton();
}

// The choices follow the provider's list; a row whose subject has gone falls back to none.
void ImportTeachersDialog::refreshSubjectChoices() {
    const QList<SubjectModel>& subjects = m_services.subjects->subjects();
    // Example: a row with subject "s2" and a provider list [s1, s2] gives items بدون(0), s1(1),
    // s2(2), so the current index is 2. With no subject the index stays −1, and the combo shows
    // its placeholder instead of "بدون".
    for (int i = 0; i < m_combos.size() && i < m_rows.size(); ++i) {
        QComboBox* combo = m_combos.at(i);
        TeacherImportModel& row = m_rows[i];
        // Signals are blocked so that clearing and refilling does not reach handlers while the
        // row's choice is being restored.
        combo->blockSignals(true);
        combo->clear();
        combo->addItem(QStringLiteral("بدون"), QString());
        int current = -1;
        for (const SubjectModel& s : subjects) {
            combo->addItem(textdir::isolated(s.name), s.id);
            if (row.subjectId && *row.subjectId == s.id)
                current = combo->count() - 1;
        }
        if (current < 0)
            row.subjectId.reset();
        combo->setCurrentIndex(current);
        combo->blockSignals(false);
    }
}

void ImportTeachersDialog::refreshErrors() {
    for (int i = 0; i < m_errors.size() && i < m_rows.size(); ++i)
        m_errors.at(i)->setVisible(m_missingSubject && !m_rows.at(i).subjectId);
}

void ImportTeachersDialog::refreshImportButton() {
    m_importButton->setLabel(QStringLiteral("استيراد (%1)").arg(m_rows.size()));
    m_importButton->setBusy(m_importing);
    // The label counts every row, even blank-named ones that the import will skip.
    m_importButton->setEnabled(!m_rows.isEmpty() && !m_importing);
}

QCoro::Task<> ImportTeachersDialog::_importTeachers() {
    // Guards against a second press while an import is running and against an empty list.
    if (m_rows.isEmpty() || m_importing)
        co_return;
    // Set before the check so the per-row "مطلوب" labels appear on the first failed attempt.
    // Nothing ever clears it again.
    m_missingSubject = true;
    refreshErrors();
    for (const TeacherImportModel& row : m_rows) {
        // A single row without a subject stops the whole import before anything is sent.
        if (!row.subjectId) {
            MessageBar::failure(this, QStringLiteral("الرجاء اختيار مادة لكل المعلمين قبل الاستيراد"), 4000);
            co_return;
        }
    }
    // The dialog may be closed and deleted during the awaits below; `self` shows whether it still
    // exists.
    QPointer<ImportTeachersDialog> self(this);
    m_importing = true;
    // The rebuild disables every row control and makes the button show it is busy.
    rebuildRows();
    // The provider and the school outlive a closed dialog: the rows left are still added.
    TeachersProvider* teachers = m_services.teachers;
    const QString schoolId = m_schoolId;
    // Copied into locals so the loop never reads members of a dialog that may already be deleted.
    const QList<TeacherImportModel> rows = m_rows;
    QList<TeacherImportModel> failed;
    int stored = 0;
    // Taken by value so that `failure` is set on the copy that goes into `failed`.
    for (TeacherImportModel row : rows) {
        // Rows whose name is blank are skipped: they are neither stored nor kept as failed, so
        // they vanish after the import.
        if (row.name.trimmed().isEmpty())
            continue;
        const Teacher teacher = importedTeacherRecord(row);
        try {
            // Rows are sent strictly one after another. A failure is recorded and the loop goes on
            // to the next row.
            co_await teachers->addTeacher(teacher, schoolId);
            ++stored;
        } catch (const std::exception& e) {
            row.failure = errorText(e);
            qCWarning(lcData).noquote() << "Failed to import " + row.name + ": " + row.failure;
            failed.append(row);
        }
    }
    // If the dialog is gone, the rows already sent stay stored and nothing is shown.
    if (!self)
        co_return;
    m_importing = false;
    if (!failed.isEmpty()) {
        // Only the rows that could not be stored stay, each with why, for the user to try again.
        m_rows = failed;
        rebuildRows();
        MessageBar::missingInput(this,
                                 QStringLiteral("تم استيراد %1 معلم، وتعذّر استيراد %2: ").arg(stored).arg(failed.size()) +
                                     textdir::isolated(failed.first().failure),
                                 8000);
        co_return;
    }
    // On full success the rows are rebuilt unlocked before the dialog closes.
    rebuildRows();
    QWidget* where = parentWidget();
    // The parent and the visibility are read before `accept()` hides the dialog. The success
    // message then goes on the parent, because the dialog is no longer on screen.
    const bool shown = isVisible();
    accept();
    if (shown && where)
        MessageBar::info(where, QStringLiteral("تم استيراد %1 معلم بنجاح").arg(stored), 4000);
}
