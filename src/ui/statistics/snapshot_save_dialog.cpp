#include "ui/statistics/snapshot_save_dialog.h"
#include "ui/statistics/statistics_look.h"

#include "data/models/name_length.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/text_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

SnapshotSaveDialog::SnapshotSaveDialog(QWidget* parent) : QDialog(parent)
{
    using statisticslook::label;
    setObjectName(QStringLiteral("snapshotSaveDialog"));
    setWindowTitle(QStringLiteral("حفظ نسخة من الجدول"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(QStringLiteral("حفظ نسخة من الجدول"), 3, true));
    layout->addWidget(label(QStringLiteral("اسم النسخة *")));
    name = new QLineEdit;
    name->setObjectName(QStringLiteral("snapshotName"));
    name->setMaxLength(kMaxNameLength);
    name->setPlaceholderText(QStringLiteral("مثل: جدول الفصل الأول 2025"));
    layout->addWidget(name);
    layout->addWidget(label(QStringLiteral("وصف (اختياري)")));
    description = new QTextEdit;
    description->setObjectName(QStringLiteral("snapshotDescription"));
    textdir::plainTextBox(description);
    description->setPlaceholderText(QStringLiteral("وصف مختصر للنسخة"));
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 2 + 16);
    layout->addWidget(description);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(ConfirmDialog::kCancel);
    auto* save = new QPushButton(QStringLiteral("حفظ"));
    save->setObjectName(QStringLiteral("snapshotSave"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // Tab leaves the description for the buttons, and the chain runs through the visible controls only,
    // in reading order: "إلغاء" at the start of the row, then "حفظ", as in every dialog.
    setTabOrder(name, description);
    setTabOrder(description, cancel);
    setTabOrder(cancel, save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        if (!name->text().trimmed().isEmpty())
            accept();
    });
    resize(420, sizeHint().height());
}
