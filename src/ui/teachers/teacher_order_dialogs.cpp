#include "ui/teachers/teacher_order_dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "ui/widgets/message_bar.h"
#include "logic/teachers/teacher_ordering.h"
#include "ui/widgets/busy_button.h"
#include "ui/teachers/teacher_form.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Selects a field's whole text when it gains focus or is clicked, so a typed number replaces it.
class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, field, [field] { field->selectAll(); });
        }
        return false;
    }
};

}  // namespace

MoveToPositionDialog::MoveToPositionDialog(QWidget* parent, int position, int count)
    : QDialog(parent), m_count(count) {
    setObjectName(QStringLiteral("moveToPositionDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("نقل إلى موضع محدد"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(boldLabel(windowTitle(), this));
    auto* current = new QLabel(
        QStringLiteral("الموضع الحالي: %1 من %2").arg(position + 1).arg(count), this);
    current->setObjectName(QStringLiteral("currentPosition"));
    column->addWidget(current);
    // The range isolated: after Arabic letters "1-52" is taken for Arabic numbers and reads "52-1".
    auto* range = new QLabel(textdir::line(QStringLiteral("الموضع الجديد (%1)"), {QStringLiteral("1-%1").arg(count)}), this);
    range->setObjectName(QStringLiteral("positionRange"));
    column->addWidget(range);
    m_field = new QLineEdit(QString::number(position + 1), this);
    m_field->setObjectName(QStringLiteral("positionField"));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->selectAll();
    connect(m_field, &QLineEdit::returnPressed, this, &MoveToPositionDialog::submit);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* move = new QPushButton(QStringLiteral("نقل"), this);
    move->setObjectName(QStringLiteral("moveButton"));
    move->setAutoDefault(false);
    connect(move, &QPushButton::clicked, this, &MoveToPositionDialog::submit);
    buttons->addWidget(cancel);
    buttons->addWidget(move);
    column->addLayout(buttons);
    setMinimumWidth(320);
}

void MoveToPositionDialog::submit() {
    const std::optional<int> target = parseMoveToPosition(m_field->text(), m_count);
    if (!target) {
        MessageBar::failure(this, moveToPositionRefusal(m_count));
        return;
    }
    m_target = *target;
    accept();
}

AdvancedOrderDialog::AdvancedOrderDialog(QWidget* parent, QString schoolId, TeachersProvider* teachers,
                                         SubjectsProvider* subjects)
    : QDialog(parent), m_schoolId(std::move(schoolId)), m_teachers(teachers) {
    setObjectName(QStringLiteral("advancedOrderDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("ترتيب متقدم"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(boldLabel(windowTitle(), this));

    // Set up once: later notifications of the providers leave the rows and what was typed alone.
    QHash<QString, QString> subjectNames;
    for (const SubjectModel& s : subjects->subjects())
        subjectNames.insert(s.id, s.name);
    QHash<QString, int> positions;
    for (int i = 0; i < teachers->teachers().size(); ++i)
        positions.insert(teachers->teachers().at(i).id, i);
    const QList<Teacher> rows = advancedOrderRows(teachers->teachers(), subjects->subjects());

    auto* body = new QWidget(this);
    body->setFixedSize(720, 420);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QGridLayout;
    // Columns 3 : 3 : 2 of the width left beside the list's scroll bar, the same in header and list.
    const int widths[] = {252, 252, 168};
    for (int c = 0; c < 3; ++c)
        header->setColumnMinimumWidth(c, widths[c]);
    header->setColumnStretch(3, 1);
    header->addWidget(boldLabel(QStringLiteral("المادة"), body), 0, 0);
    header->addWidget(boldLabel(QStringLiteral("المعلم"), body), 0, 1);
    header->addWidget(boldLabel(QStringLiteral("الترتيب"), body), 0, 2);
    for (int c = 0; c < 3; ++c)
        static_cast<QLabel*>(header->itemAtPosition(0, c)->widget())->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    header->setContentsMargins(8, 0, 8, 0);
    bodyLayout->addLayout(header);
    bodyLayout->addWidget(dividerLine(body, theme::grey300()));

    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* grid = new QGridLayout(list);
    grid->setContentsMargins(8, 0, 8, 0);
    for (int c = 0; c < 3; ++c)
        grid->setColumnMinimumWidth(c, widths[c]);
    grid->setColumnStretch(3, 1);
    auto* selectAll = new SelectAllOnFocus(this);
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    const int textWidth = widths[0] - 12;
    for (int r = 0; r < rows.size(); ++r) {
        const Teacher& t = rows.at(r);
        const QString subject = teacherSubjectLabel(t, subjectNames);
        auto* subjectLabel = new QLabel(list);
        textdir::setLabelText(subjectLabel,
                              textdir::isolated(subjectLabel->fontMetrics().elidedText(subject, Qt::ElideRight, textWidth)));
        subjectLabel->setToolTip(textdir::plainToolTip(textdir::isolated(subject)));
        auto* nameLabel = new QLabel(list);
        textdir::setLabelText(nameLabel, textdir::isolated(nameLabel->fontMetrics().elidedText(t.name, Qt::ElideRight, textWidth)));
        nameLabel->setToolTip(textdir::plainToolTip(textdir::isolated(t.name)));
        // Latin names too start at the column's right edge, under the header.
        subjectLabel->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        nameLabel->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        auto* field = new QLineEdit(QString::number(teacherOrderValue(t, positions)), list);
        field->setObjectName(QStringLiteral("orderField"));
        field->setValidator(digits);
        field->installEventFilter(selectAll);
        field->setFixedWidth(widths[2] - 12);
        grid->addWidget(subjectLabel, r, 0);
        grid->addWidget(nameLabel, r, 1);
        grid->addWidget(field, r, 2);
        m_ids << t.id;
        m_fields << field;
    }
    grid->setRowStretch(int(rows.size()), 1);
    scroll->setWidget(list);
    bodyLayout->addWidget(scroll, 1);
    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("orderError"));
    m_error->setStyleSheet(theme::styles::textIn(theme::colors::danger()));
    m_error->hide();
    bodyLayout->addWidget(m_error);
    column->addWidget(body);

    auto* buttons = new QHBoxLayout;
    auto* autoButton = new QPushButton(QStringLiteral("تسلسل تلقائي"), this);
    autoButton->setObjectName(QStringLiteral("autoNumberButton"));
    autoButton->setAutoDefault(false);
    connect(autoButton, &QPushButton::clicked, this, &AdvancedOrderDialog::autoNumber);
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_saveButton = new BusyButton(QStringLiteral("حفظ"), this);
    m_saveButton->setObjectName(QStringLiteral("saveOrderButton"));
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    buttons->addWidget(autoButton);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
}

QString AdvancedOrderDialog::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

void AdvancedOrderDialog::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void AdvancedOrderDialog::autoNumber() {
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields.at(i)->setText(QString::number(i + 1));
}

QCoro::Task<> AdvancedOrderDialog::_save() {
    if (m_saving)
        co_return;
    m_saving = true;
    m_saveButton->setBusy(true);
    setError(QString());
    QStringList texts;
    for (QLineEdit* f : m_fields)
        texts << f->text();
    const std::optional<OrderedMap<QString, int>> orders = readAdvancedOrders(m_ids, texts);
    if (!orders) {
        m_saving = false;
        m_saveButton->setBusy(false);
        setError(QStringLiteral("الرجاء إدخال أرقام صحيحة للترتيب"));
        co_return;
    }
    QPointer<AdvancedOrderDialog> self(this);
    TeachersProvider* teachers = m_teachers;
    const QString schoolId = m_schoolId;
    const bool written = co_await teachers->updateDisplayOrders(*orders);
    if (!self)
        co_return;
    if (!written) {
        m_saving = false;
        m_saveButton->setBusy(false);
        setError(QStringLiteral("تعذر حفظ الترتيب. تحقق من الصلاحيات."));
        co_return;
    }
    co_await teachers->fetchTeachers(schoolId);
    if (!self)
        co_return;
    m_saving = false;
    m_saveButton->setBusy(false);
    emit saved();
    accept();
}
