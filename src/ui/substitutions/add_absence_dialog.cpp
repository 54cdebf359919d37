#include "ui/substitutions/add_absence_dialog.h"

#include "ui/widgets/text_direction.h"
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
    : QDialog(parent), _teachers(std::move(teachers)), _unavailable(std::move(unavailable)) {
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
    _teacherBox = new QPushButton(this);
    _teacherBox->setObjectName(QStringLiteral("teacherBox"));
    layout->addWidget(_teacherBox);

    layout->addWidget(boldHeading(QStringLiteral("تاريخ الغياب *"), this));
    _dateBox = new QPushButton(this);
    _dateBox->setObjectName(QStringLiteral("dateBox"));
    layout->addWidget(_dateBox);

    layout->addWidget(boldHeading(QStringLiteral("نوع الغياب *"), this));
    _type = new QComboBox(this);
    _type->addItem(QStringLiteral("غياب كامل"), QStringLiteral("full"));
    _type->addItem(QStringLiteral("غياب جزئي"), QStringLiteral("partial"));
    layout->addWidget(_type);
    _partialNote = new QLabel(QStringLiteral("ⓘ سيتم إضافة اختيار الفترات المتأثرة لاحقاً"), this);
    _partialNote->setStyleSheet(QStringLiteral("color: #E65100; background: #FFF3E0; padding: 6px; border-radius: 6px;"));
    layout->addWidget(_partialNote);

    layout->addWidget(boldHeading(QStringLiteral("سبب الغياب (اختياري)"), this));
    _reason = new QTextEdit(this);
    _reason->setPlaceholderText(QStringLiteral("أدخل سبب الغياب..."));
    _reason->setAcceptRichText(false);
    _reason->setFixedHeight(_reason->fontMetrics().height() * 3 + 16);
    layout->addWidget(_reason);
    layout->addStretch();

    _save = addCancelSaveRow(this, layout, accent);

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] {
        if (!_teacherId.isEmpty())
            accept();
    });
    connect(_type, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
    connect(_teacherBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickTeacher);
    connect(_dateBox, &QPushButton::clicked, this, &AddAbsenceDialog::_pickDate);
    _refresh();
}

QDateTime AddAbsenceDialog::absenceDate() const {
    return _date;
}

QString AddAbsenceDialog::absenceType() const {
    const QString type = _type->currentData().toString();
    return type.isEmpty() ? QStringLiteral("full") : type;
}

QString AddAbsenceDialog::reasonText() const {
    return _reason->toPlainText();
}

QList<Teacher> AddAbsenceDialog::offeredTeachers() const {
    const QSet<QString> hidden = _unavailable ? _unavailable(_date.date()) : QSet<QString>{};
    QList<Teacher> offered;
    for (const Teacher& t : _teachers)
        if (!hidden.contains(t.id))
            offered.append(t);
    return offered;
}

void AddAbsenceDialog::chooseTeacher(const QString& id) {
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
    if (!_teacherId.isEmpty() && _unavailable && _unavailable(day).contains(_teacherId)) {
        _teacherId.clear();
        _teacherName.clear();
    }
    _refresh();
}

void AddAbsenceDialog::_refresh() {
    if (_teacherId.isEmpty()) {
        showTeacherChoice(_teacherBox, std::nullopt);
    } else {
        QString color;
        for (const Teacher& t : _teachers)
            if (t.id == _teacherId)
                color = t.color;
        QPixmap square(14, 14);
        square.fill(QColor(color));
        showTeacherChoice(_teacherBox, _teacherName, QIcon(square));
    }
    _dateBox->setText(QStringLiteral("📅  ") + textdir::ltr(_date.date().toString(Qt::ISODate)));
    _partialNote->setVisible(absenceType() == QLatin1String("partial"));
    _save->setEnabled(!_teacherId.isEmpty());
}

void AddAbsenceDialog::_pickTeacher() {
    pickTeacherFor(this, offeredTeachers(), QStringLiteral("جميع المعلمين لديهم غياب مؤكد في هذا التاريخ"),
                   [this](const QString& id) { chooseTeacher(id); });
}

void AddAbsenceDialog::_pickDate() {
    QPointer<AddAbsenceDialog> self(this);
    auto task = [](QPointer<AddAbsenceDialog> dialog, QDate initial, QStringList workDays) -> QCoro::Task<> {
        const QDate today = QDate::currentDate();
        const std::optional<QDate> day =
            co_await DatePickerDialog::pick(dialog, initial, today.addDays(-365), today.addDays(365), workDays);
        if (dialog && day)
            dialog->setDate(*day);
    };
    task(self, _date.date(), _workDays);
}
