/*
 * Collects one teacher absence (teacher, date, full or partial type and an optional reason) and
 * exposes it through getters. The list of teachers offered follows the chosen date: the
 * unavailable callback gives the ids to hide for a day, and changing the date drops a chosen
 * teacher who is unavailable on it. Every change ends in _refresh, which redraws the teacher and
 * date buttons, shows the partial-absence note for a partial type, and enables saving only while a
 * teacher is chosen.
 */
#include "ui/substitutions/add_absence_dialog.h"

#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/text_direction.h"
#include "ui/theme/theme.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/record_dialog_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

AddAbsenceDialog::AddAbsenceDialog(QWidget* parent, QList<Teacher> teachers,
                                   std::function<QSet<QString>(QDate)> unavailable, QColor accent)
    : QDialog(parent), m_teachers(std::move(teachers)), m_unavailable(std::move(unavailable)) {
    setWindowTitle(QStringLiteral("تسجيل غياب معلم"));
    setMaximumSize(500, 700);
    resize(480, 460);
    auto* layout = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    auto* title = accentTitle(QStringLiteral("تسجيل غياب معلم"), accent, this);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("إغلاق"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    layout->addWidget(boldHeading(QStringLiteral("اختر المعلم *"), this));
    m_teacherBox = new QPushButton(this);
    markFieldButton(m_teacherBox);
    m_teacherBox->setObjectName(QStringLiteral("teacherBox"));
    layout->addWidget(m_teacherBox);

    layout->addWidget(boldHeading(QStringLiteral("تاريخ الغياب *"), this));
    m_dateBox = new QPushButton(this);
    m_dateBox->setObjectName(QStringLiteral("dateBox"));
    layout->addWidget(m_dateBox);

    layout->addWidget(boldHeading(QStringLiteral("نوع الغياب *"), this));
    m_type = new QComboBox(this);
    // Each type keeps its stored code as item data, which absenceType returns.
    m_type->addItem(QStringLiteral("غياب كامل"), QStringLiteral("full"));
    m_type->addItem(QStringLiteral("غياب جزئي"), QStringLiteral("partial"));
    layout->addWidget(m_type);
    m_partialNote = new QLabel(QStringLiteral("ⓘ سيتم إضافة اختيار الفترات المتأثرة لاحقاً"), this);
    m_partialNote->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 6px; border-radius: 6px;").arg(theme::css(theme::colors::warning()), theme::css(theme::colors::warningGround())));
    layout->addWidget(m_partialNote);

    layout->addWidget(boldHeading(QStringLiteral("سبب الغياب (اختياري)"), this));
    m_reason = new QTextEdit(this);
    m_reason->setPlaceholderText(QStringLiteral("أدخل سبب الغياب..."));
    textdir::plainTextBox(m_reason);
    // Three text lines plus 16 pixels of padding.
    m_reason->setFixedHeight(m_reason->fontMetrics().height() * 3 + 16);
    layout->addWidget(m_reason);
    layout->addStretch();

    m_save = addCancelSaveRow(this, layout, accent);
    // "حفظ" waits for a teacher; Enter meanwhile (on the teacher's field too) says so here.
    refuseWhileDisabled(m_save, QStringLiteral("الرجاء اختيار المعلم"));

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Accepts only with a teacher chosen; otherwise the click does nothing.
        if (!m_teacherId.isEmpty())
            accept();
    });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
    connect(m_teacherBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickTeacher);
    connect(m_dateBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickDate);
    // The dialog opens on the field a user fills first, so that Space or Enter picks a teacher; the "✕"
    // (Escape does the same) comes last in the Tab order rather than first as the title row would put it.
    setTabOrder(m_save, close);
    m_teacherBox->setFocus();
    // The first _refresh fills the buttons and disables saving until a teacher is chosen.
    _refresh();
}

QDateTime AddAbsenceDialog::absenceDate() const {
    return m_date;
}

QString AddAbsenceDialog::absenceType() const {
    const QString type = m_type->currentData().toString();
    // An item with no data falls back to "full".
    return type.isEmpty() ? QStringLiteral("full") : type;
}

QString AddAbsenceDialog::reasonText() const {
    return m_reason->toPlainText();
}

QList<Teacher> AddAbsenceDialog::offeredTeachers() const {
    // Without a callback no teacher is hidden; otherwise the teachers unavailable on the current
    // date are left out.
    const QSet<QString> hidden = m_unavailable ? m_unavailable(m_date.date()) : QSet<QString>{};
    QList<Teacher> offered;
    for (const Teacher& t : m_teachers)
        if (!hidden.contains(t.id))
            offered.append(t);
    return offered;
}

void AddAbsenceDialog::chooseTeacher(const QString& id) {
    // An id not in the list leaves the previous choice in place, and the refresh still runs.
    for (const Teacher& t : m_teachers) {
        if (t.id == id) {
            m_teacherId = t.id;
            m_teacherName = t.name;
            break;
        }
    }
    _refresh();
}

void AddAbsenceDialog::setDate(QDate day) {
    // The day is kept as a midnight date-time, and m_pickedDay records that a day was chosen.
    m_date = QDateTime(day, QTime(0, 0));
    m_pickedDay = true;
    // For example, a teacher chosen earlier who is unavailable on the newly picked day is cleared,
    // which disables saving until another teacher is picked.
    if (!m_teacherId.isEmpty() && m_unavailable && m_unavailable(day).contains(m_teacherId)) {
        m_teacherId.clear();
        m_teacherName.clear();
    }
    _refresh();
}

void AddAbsenceDialog::_refresh() {
    if (m_teacherId.isEmpty()) {
        showTeacherChoice(m_teacherBox, std::nullopt);
    } else {
        QString color;
        // The colour comes from the chosen teacher's entry; if ids repeat, the last match wins.
        for (const Teacher& t : m_teachers)
            if (t.id == m_teacherId)
                color = t.color;
        // A 14 by 14 square filled with that colour serves as the teacher's icon.
        QPixmap square(14, 14);
        square.fill(QColor(color));
        showTeacherChoice(m_teacherBox, m_teacherName, QIcon(square));
    }
    m_dateBox->setText(QStringLiteral("📅  ") + textdir::ltr(m_date.date().toString(Qt::ISODate)));
    m_partialNote->setVisible(absenceType() == QLatin1String("partial"));
    m_save->setEnabled(!m_teacherId.isEmpty());
}

void AddAbsenceDialog::_pickTeacher() {
    // Only the teachers available on the current date are offered, and a pick goes through
    // chooseTeacher.
    pickTeacherFor(this, offeredTeachers(), QStringLiteral("جميع المعلمين لديهم غياب مؤكد في هذا التاريخ"),
                   [this](const QString& id) { chooseTeacher(id); });
}

void AddAbsenceDialog::_pickDate() {
    QPointer<AddAbsenceDialog> self(this);
    // The initial date and work days are passed by value, so the coroutine does not read them from
    // the dialog after suspending. The picker is bounded to a year either side of today.
    auto task = [](QPointer<AddAbsenceDialog> dialog, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(dialog, initial, today.addDays(-365), today.addDays(365), workDays);
        // The dialog may have closed while the picker was open.
        if (dialog && day)
            dialog->setDate(*day);
    };
    task(self, m_date.date(), m_workDays);
}
