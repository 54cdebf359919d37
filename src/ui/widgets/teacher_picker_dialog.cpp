#include "ui/widgets/teacher_picker_dialog.h"

#include "ui/widgets/text_direction.h"

#include "platform/dialog_closing.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kNoTeacherRole = Qt::UserRole + 2;

}  // namespace

QList<TeacherPickerEntry> TeacherPickerEntry::of(const QList<Teacher>& teachers) {
    QList<TeacherPickerEntry> entries;
    entries.reserve(teachers.size());
    for (const Teacher& t : teachers) {
        QColor c(t.color);
        if (c.isValid())
            c.setAlpha(255);
        entries.append({t.id, t.name, c.isValid() ? c : QColor(0xCC, 0xCC, 0xCC)});
    }
    return entries;
}

TeacherPickerDialog::TeacherPickerDialog(QWidget* parent, QList<TeacherPickerEntry> teachers,
                                         TeacherPickerOptions options)
    : QDialog(parent), m_teachers(std::move(teachers)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("teacherPicker"));
    setWindowTitle(m_options.title);
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    resize(380, 480);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(m_options.title, this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    title->setFont(f);
    column->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("teacherSearch"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالاسم"));
    m_search->addAction(theme::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("teacherList"));
    m_list->setFixedHeight(320);
    m_list->setIconSize(QSize(18, 18));
    m_list->setUniformItemSizes(true);
    if (!m_options.noTeacherText.isEmpty()) {
        auto* none = new QListWidgetItem(theme::icon(QStringLiteral("do_not_disturb_on"), QColor(0x9E, 0x9E, 0x9E)),
                                         m_options.noTeacherText, m_list);
        none->setData(kNoTeacherRole, true);
    }
    for (const TeacherPickerEntry& t : m_teachers) {
        auto* item = new QListWidgetItem(textdir::isolated(t.name), m_list);
        item->setData(kIdRole, t.id);
        if (m_options.showColors && t.color.isValid())
            item->setIcon(theme::colorSquare(t.color, 18));
    }
    column->addWidget(m_list);

    m_empty = new QLabel(m_options.emptyText, this);
    m_empty->setObjectName(QStringLiteral("teacherPickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #5F6368;"));
    column->addWidget(m_empty);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("teacherPickerCancel"));
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, &TeacherPickerDialog::applyFilter);
    connect(m_list, &QListWidget::itemClicked, this, &TeacherPickerDialog::choose);
    connect(m_list, &QListWidget::itemActivated, this, &TeacherPickerDialog::choose);
    applyFilter(QString());
    m_search->setFocus();
}

void TeacherPickerDialog::applyFilter(const QString& text) {
    const QString query = text.toLower();
    int shown = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(kNoTeacherRole).toBool())
            continue;
        const bool match = item->text().toLower().contains(query);
        item->setHidden(!match);
        shown += match ? 1 : 0;
    }
    m_empty->setVisible(shown == 0);
}

void TeacherPickerDialog::choose(QListWidgetItem* item) {
    if (!item)
        return;
    if (item->data(kNoTeacherRole).toBool())
        m_result.reset();
    else
        m_result = item->data(kIdRole).toString();
    accept();
}

QStringList TeacherPickerDialog::visibleIds() const {
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (!item->isHidden() && !item->data(kNoTeacherRole).toBool())
            ids << item->data(kIdRole).toString();
    }
    return ids;
}

QCoro::Task<std::optional<QString>> TeacherPickerDialog::pick(QWidget* parent, QList<TeacherPickerEntry> teachers,
                                                              TeacherPickerOptions options) {
    QPointer<TeacherPickerDialog> dialog = new TeacherPickerDialog(parent, std::move(teachers), std::move(options));
    dialog->open();
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    const std::optional<QString> answer = dialog->m_result;
    dialog->deleteLater();
    co_return answer;
}
