/*
 * Builds the cancel/save row shared by the form dialogs.
 */
#include "ui/resources/form_dialog_parts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

QPushButton* addFormButtonRow(QBoxLayout* column, QDialog* dialog) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("حفظ"), dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Only cancel is connected here; the caller connects save so it can check the input before
    // accepting.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}
