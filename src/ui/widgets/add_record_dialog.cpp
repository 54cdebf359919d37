/*
 * A base dialog for adding a record that has only a name. The constructor lays out the heading,
 * addNameField and addButtons add the field and the button row, and _save hands the typed name to
 * addRecord. Both add calls must run before a save click, since _save dereferences m_name and
 * m_save.
 */
#include "ui/widgets/add_record_dialog.h"

#include "data/services/database_service.h"
#include "platform/message_bar.h"
#include "ui/widgets/form_dialog_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

AddRecordDialog::AddRecordDialog(QWidget* parent, QString schoolId, const QString& objectName, const QString& title,
                                 int minimumWidth)
    : QDialog(parent), schoolId(std::move(schoolId)) {
    setObjectName(objectName);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(minimumWidth);
    m_column = new QVBoxLayout(this);
    m_column->addWidget(dialogHeading(title, this));
}

QLineEdit* AddRecordDialog::addNameField(const QString& label, const QString& objectName, const QString& placeholder) {
    m_column->addWidget(new QLabel(label, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(objectName);
    m_name->setPlaceholderText(placeholder);
    m_column->addWidget(m_name);
    return m_name;
}

void AddRecordDialog::addButtons() {
    m_save = addFormButtonRow(m_column, this);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
}

QCoro::Task<> AddRecordDialog::_save() {
    const QString name = m_name->text();
    if (name.isEmpty() || m_saving)
        co_return;
    QPointer<AddRecordDialog> self(this);
    m_saving = true;
    m_save->setEnabled(false);
    std::optional<QString> failure;
    try {
        // A std::exception thrown by addRecord is turned into text; the dialog stays open and
        // shows it in a message bar.
        co_await addRecord(name);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The dialog may be deleted while addRecord is awaited; then nothing more is done.
    if (!self)
        co_return;
    m_saving = false;
    m_save->setEnabled(true);
    if (failure) {
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
        co_return;
    }
    accept();
}
