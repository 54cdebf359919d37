/*
 * Builds a one-field name dialog and awaits its closing as a coroutine. ask opens the dialog,
 * awaits dialogClosing, then reads the accepted text and schedules the dialog's deletion.
 */
#include "ui/resources/name_dialog.h"
#include "data/models/name_length.h"
#include "platform/dialog_closing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

NameDialog::NameDialog(QWidget* parent, const QString& title, const QString& label, const QString& current)
    : QDialog(parent) {
    setObjectName(QStringLiteral("nameDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    heading->setFont(f);
    column->addWidget(heading);
    column->addWidget(new QLabel(label, this));
    m_field = new QLineEdit(current, this);
    m_field->setObjectName(QStringLiteral("nameField"));
    // The field refuses text longer than kMaxNameLength.
    m_field->setMaxLength(kMaxNameLength);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("حفظ"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Unlike addFormButtonRow, save accepts straight away: there is no check here, and an empty
    // name comes back as an empty string.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    // The current name starts selected and focused, so typing replaces it.
    m_field->selectAll();
    m_field->setFocus();
}

// The QPointer turns null if the dialog is destroyed during the await; the answer is then none.
QCoro::Task<std::optional<QString>> NameDialog::ask(QWidget* parent, QString title, QString label, QString current,
                                                    bool typedBefore) {
    QPointer<NameDialog> dialog = new NameDialog(parent, title, label, current);
    dialog->open();
    if (typedBefore) {
        // Back from a question with what the user typed: typing goes on at its end, replacing nothing.
        dialog->field()->deselect();
        // end(false) moves the cursor without selecting.
        dialog->field()->end(false);
    }
    co_await dialogClosing(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> result;
    if (dialog->result() == QDialog::Accepted)
        result = dialog->field()->text().trimmed();
    // Deletion is left to the event loop, after the text has been read.
    dialog->deleteLater();
    co_return result;
}
