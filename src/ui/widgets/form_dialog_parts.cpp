/*
 * Makes the shared parts of a form dialog: a bold heading two points above the dialog's font, and
 * a row of cancel and save buttons that a leading stretch pushes to the row's end.
 */
#include "ui/widgets/form_dialog_parts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

QLabel* dialogHeading(const QString& text, QWidget* dialog) {
    auto* heading = new QLabel(text, dialog);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    heading->setFont(f);
    return heading;
}

QPushButton* addFormButtonRow(QBoxLayout* column, QDialog* dialog) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("حفظ"), dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    // Save is the default button, so Enter in the form presses it; only cancel is wired here, and
    // the caller connects the returned save button.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}
