/*
 * Base of the add dialogs: a right-to-left modal column with a title heading, a name field and a
 * save row added by the subclass, and a save routine that calls the subclass's addRecord.
 * Subclasses call addNameField before addButtons, because _save reads the name field.
 * WritingDialog's _beginWrite and _endWrite bracket the write and report its failure.
 */
#include "ui/resources/add_record_dialog.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "platform/backend_error.h"
#include "ui/resources/form_dialog_parts.h"
#include "ui/widgets/headings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

AddRecordDialog::AddRecordDialog(QWidget* parent, QString schoolId, const QString& objectName, const QString& title,
                                 int minimumWidth)
    : WritingDialog(parent), schoolId(std::move(schoolId)) {
    setObjectName(objectName);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(minimumWidth);
    m_column = new QVBoxLayout(this);
    m_column->addWidget(headings::dialogTitle(title, this));
}

QLineEdit* AddRecordDialog::addNameField(const QString& label, const QString& objectName, const QString& placeholder) {
    m_column->addWidget(new QLabel(label, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(objectName);
    // Typing stops at kMaxNameLength characters, so no longer name reaches addRecord.
    m_name->setMaxLength(kMaxNameLength);
    m_name->setPlaceholderText(placeholder);
    m_column->addWidget(m_name);
    return m_name;
}

void AddRecordDialog::addButtons() {
    m_save = addFormButtonRow(m_column, this);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
}

void AddRecordDialog::refresh() {
    // Save stays disabled while a write runs, so a second click cannot start another one.
    m_save->setEnabled(!m_busy);
}

QCoro::Task<> AddRecordDialog::_save() {
    const QString name = m_name->text();
    // The text is taken untrimmed, so spaces count as a name; an empty field or a running write
    // does nothing.
    if (name.isEmpty() || m_busy)
        co_return;
    // The dialog may be closed and destroyed while addRecord is awaited; the guard is checked
    // before touching any member afterwards.
    QPointer<AddRecordDialog> self(this);
    _beginWrite();
    std::optional<QString> failure;
    try {
        co_await addRecord(name);
    } catch (const std::exception& e) {
        // The error text is wrapped by textdir::isolated so a left-to-right message keeps its own
        // direction inside the right-to-left dialog.
        failure = textdir::isolated(errorText(e));
    }
    // The dialog accepts only if it still exists and _endWrite returns true; otherwise it stays
    // open, and a failure is reported with the save-failed prefix.
    if (self && _endWrite(failure, QStringLiteral("فشل الحفظ: ")))
        accept();
}
