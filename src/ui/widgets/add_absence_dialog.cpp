/*
 * Collects one teacher absence: a teacher, a day, full or partial, and an optional free-text
 * reason. The caller reads these back through absenceDate, absenceType and reasonText after the
 * dialog is accepted. The teacher and date buttons open picker dialogs from detached coroutines,
 * whose answers come back through chooseTeacher and setDate. Each of those ends in _refresh, so
 * the buttons, the partial note and the save button follow the current state. The _unavailable
 * callback is asked per day: it hides teachers from the picker and drops a chosen teacher when the
 * day moves to one the teacher is unavailable on.
 */
#include "ui/widgets/add_absence_dialog.h"

#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A bold copy of the label's own font for section headings; the label is parented, so the dialog
// owns and deletes it.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

AddAbsenceDialog::AddAbsenceDialog(QWidget* parent, QList<Teacher> teachers,
                                   std::function<QSet<QString>(QDate)> unavailable, QColor accent)
    : QDialog(parent), _teachers(std::move(teachers)), _unavailable(std::move(unavailable)) {
    setWindowTitle(QStringLiteral("تسجيل غياب معلم"));
    setMaximumSize(500, 700);
    resize(480, 460);
    auto* layout = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    auto* title = heading(QStringLiteral("تسجيل غياب معلم"), this);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 16pt;").arg(accent.name()));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("إغلاق"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    layout->addWidget(heading(QStringLiteral("اختر المعلم *"), this));
    _teacherBox = new QPushButton(this);
    _teacherBox->setObjectName(QStringLiteral("teacherBox"));
    layout->addWidget(_teacherBox);

    layout->addWidget(heading(QStringLiteral("تاريخ الغياب *"), this));
    _dateBox = new QPushButton(this);
    _dateBox->setObjectName(QStringLiteral("dateBox"));
    layout->addWidget(_dateBox);

    layout->addWidget(heading(QStringLiteral("نوع الغياب *"), this));
    _type = new QComboBox(this);
    _type->addItem(QStringLiteral("غياب كامل"), QStringLiteral("full"));
    _type->addItem(QStringLiteral("غياب جزئي"), QStringLiteral("partial"));
    layout->addWidget(_type);
    _partialNote = new QLabel(QStringLiteral("ⓘ سيتم إضافة اختيار الفترات المتأثرة لاحقاً"), this);
    _partialNote->setStyleSheet(QStringLiteral("color: #E65100; background: #FFF3E0; padding: 6px; border-radius: 6px;"));
    layout->addWidget(_partialNote);

    layout->addWidget(heading(QStringLiteral("سبب الغياب (اختياري)"), this));
    _reason = new QTextEdit(this);
    _reason->setPlaceholderText(QStringLiteral("أدخل سبب الغياب..."));
    _reason->setAcceptRichText(false);
    // Three text lines plus 16 px for frame and padding; the fixed height keeps the reason box
    // from growing into the stretch added below it.
    _reason->setFixedHeight(_reason->fontMetrics().height() * 3 + 16);
    layout->addWidget(_reason);
    layout->addStretch();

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

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A second guard beside the disabled state set by _refresh: the dialog is accepted only once a
    // teacher is chosen.
    connect(_save, &QPushButton::clicked, this, [this] {
        if (!_teacherId.isEmpty())
            accept();
    });
    connect(_type, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
    connect(_teacherBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickTeacher);
    connect(_dateBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickDate);
    // Paints the initial state: placeholder teacher text, the date button, the note hidden for the
    // first (full) type, and save disabled.
    _refresh();
}

QDateTime AddAbsenceDialog::absenceDate() const {
    return _date;
}

QString AddAbsenceDialog::absenceType() const {
    const QString type = _type->currentData().toString();
    // Empty data, as when the combo box has no current item, falls back to "full", so callers get
    // one of the two stored values.
    return type.isEmpty() ? QStringLiteral("full") : type;
}

QString AddAbsenceDialog::reasonText() const {
    return _reason->toPlainText();
}

QList<Teacher> AddAbsenceDialog::offeredTeachers() const {
    // Without a callback nothing is hidden; otherwise the ids it returns for the dialog's current
    // day are left out, keeping the order of _teachers.
    const QSet<QString> hidden = _unavailable ? _unavailable(_date.date()) : QSet<QString>{};
    QList<Teacher> offered;
    for (const Teacher& t : _teachers)
        if (!hidden.contains(t.id))
            offered.append(t);
    return offered;
}

void AddAbsenceDialog::chooseTeacher(const QString& id) {
    // An id not found in _teachers leaves the current choice unchanged; the refresh still runs.
    for (const Teacher& t : _teachers) {
        if (t.id == id) {
            _teacherId = t.id;
            _teacherName = t.name;
            break;
        }
    }
    _refresh();
}

void AddAbsenceDialog::setDate(QDate day) {
    _date = QDateTime(day, QTime(0, 0));
    _pickedDay = true;
    // A teacher chosen earlier who is unavailable on the new day is cleared, which disables save
    // until another teacher is picked.
    if (!_teacherId.isEmpty() && _unavailable && _unavailable(day).contains(_teacherId)) {
        _teacherId.clear();
        _teacherName.clear();
    }
    _refresh();
}

void AddAbsenceDialog::_refresh() {
    QString color;
    // Looks up the chosen teacher's colour for the icon square; with duplicate ids the last match
    // wins.
    for (const Teacher& t : _teachers)
        if (t.id == _teacherId)
            color = t.color;
    if (_teacherId.isEmpty()) {
        _teacherBox->setText(QStringLiteral("اضغط للاختيار  ▾"));
        _teacherBox->setIcon(QIcon());
        _teacherBox->setStyleSheet(QStringLiteral("QPushButton { background: #F1F3F4; color: #757575; text-align: left; padding: 8px; }"));
    } else {
        QPixmap square(14, 14);
        square.fill(QColor(color));
        _teacherBox->setIcon(QIcon(square));
        _teacherBox->setText(_teacherName + QStringLiteral("  ▾"));
        _teacherBox->setStyleSheet(QStringLiteral("QPushButton { background: #E3F2FD; color: #212121; text-align: left; padding: 8px; }"));
    }
    // U+2066 and U+2069 are the Unicode left-to-right isolate and its closing mark, so the ISO
    // yyyy-MM-dd date keeps its left-to-right order inside the right-to-left label.
    _dateBox->setText(QStringLiteral("📅  ") + QChar(0x2066) + _date.date().toString(Qt::ISODate) + QChar(0x2069));
    _partialNote->setVisible(absenceType() == QLatin1String("partial"));
    _save->setEnabled(!_teacherId.isEmpty());
}

void AddAbsenceDialog::_pickTeacher() {
    // The picker is awaited in a detached coroutine, so the dialog may close while it is open; the
    // QPointer is null then and the answer is dropped.
    QPointer<AddAbsenceDialog> self(this);
    TeacherPickerOptions options;
    options.noTeacherText.clear();
    options.emptyText = QStringLiteral("جميع المعلمين لديهم غياب مؤكد في هذا التاريخ");
    const QList<TeacherPickerEntry> entries = TeacherPickerEntry::of(offeredTeachers());
    // A capture-less lambda taking its inputs by value: coroutine parameters are copied into the
    // coroutine frame, while captures would live in the temporary lambda object that is destroyed
    // once the first suspension returns here.
    auto task = [](QPointer<AddAbsenceDialog> dialog, QList<TeacherPickerEntry> list,
                   TeacherPickerOptions opts) -> QCoro::Task<> {
        const std::optional<QString> id = co_await TeacherPickerDialog::pick(dialog, list, opts);
        if (dialog && id)
            dialog->chooseTeacher(*id);
    };
    task(self, entries, options);
}

void AddAbsenceDialog::_pickDate() {
    QPointer<AddAbsenceDialog> self(this);
    auto task = [](QPointer<AddAbsenceDialog> dialog, QDate initial) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        // Offers days from 365 days before today to 365 days after, starting from the dialog's
        // current day.
        const std::optional<QDate> day = co_await DatePickerDialog::pick(dialog, initial, today.addDays(-365), today.addDays(365));
        if (dialog && day)
            dialog->setDate(*day);
    };
    task(self, _date.date());
}
