#include "ui/widgets/subject_edit_dialog.h"

#include "data/services/database_service.h"
#include "platform/backend_client.h"
#include "platform/message_bar.h"
#include "platform/storage_client.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"
#include "ui/utils/upload_picked_image.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/subject_card.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QString subjectPicturePath(const QString& schoolId, const QString& folder, qint64 millisSinceEpoch) {
    return QStringLiteral("subjects/") + schoolId + QLatin1Char('/') + folder + QStringLiteral("/subject_") +
           QString::number(millisSinceEpoch);
}

SubjectEditDialog::SubjectEditDialog(QWidget* parent, SubjectModel subject, SubjectWrites writes)
    : QDialog(parent), m_subject(std::move(subject)), m_writes(std::move(writes)), m_color(subjectColor(m_subject)),
      m_imageUrl(m_subject.imageUrl) {
    setObjectName(QStringLiteral("subjectEditDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("تعديل المادة"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("تعديل المادة"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
    column->addWidget(title);

    m_name = new QLineEdit(m_subject.name, this);
    m_name->setObjectName(QStringLiteral("subjectNameField"));
    m_name->setPlaceholderText(QStringLiteral("اسم المادة"));
    m_name->addAction(theme::icon(QStringLiteral("book")), QLineEdit::LeadingPosition);
    column->addWidget(new QLabel(QStringLiteral("اسم المادة"), this));
    column->addWidget(m_name);

    column->addWidget(new QLabel(QStringLiteral("لون المادة في الجدول"), this));
    m_picker = new MaterialColorPicker(m_color, this);
    m_picker->setObjectName(QStringLiteral("subjectColorPicker"));
    connect(m_picker, &MaterialColorPicker::colorChanged, this, [this](const QColor& c) { m_color = c; });
    column->addWidget(m_picker);

    auto* pictureRow = new QHBoxLayout;
    m_preview = new NetworkImage(64, this);
    m_preview->setObjectName(QStringLiteral("subjectPicturePreview"));
    m_preview->setUrl(m_imageUrl.value_or(QString()));
    m_upload = new BusyButton(QStringLiteral("رفع صورة"), this);
    m_upload->setIcon(theme::icon(QStringLiteral("upload")));
    m_upload->setObjectName(QStringLiteral("uploadPictureButton"));
    pictureRow->addWidget(m_preview);
    pictureRow->addWidget(m_upload);
    pictureRow->addStretch();
    column->addLayout(pictureRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    connect(m_upload, &QPushButton::clicked, this, [this] { _uploadPicture(); });
    // Wide enough for eight swatches a row; the height follows from the colour picker's flowing rows.
    setMinimumWidth(kDialogWidth);
    const int height = heightForWidth(kDialogWidth);
    resize(kDialogWidth, height > 0 ? height : sizeHint().height());
}

SubjectEditDialog* SubjectEditDialog::openDetached(QWidget* parent, SubjectModel subject, SubjectWrites writes) {
    auto* dialog = new SubjectEditDialog(parent, std::move(subject), std::move(writes));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> SubjectEditDialog::_save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        co_return;
    QPointer<SubjectEditDialog> self(this);
    const QString color = colorToStored(m_color);
    std::optional<QString> failure;
    try {
        // A named task: GCC 12 mishandles a temporary task inside the awaited expression.
        QCoro::Task<> saving = m_writes.updateSubject(m_subject.id, color, name);
        co_await saving;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        // The list keeps the old name and colour; the dialog stays open with what was typed.
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
        co_return;
    }
    accept();
}

QCoro::Task<> SubjectEditDialog::_uploadPicture() {
    QPointer<SubjectEditDialog> self(this);
    BackendClient* client = m_writes.client ? m_writes.client : &BackendClient::instance();
    StorageClient storage(client);
    const QString path = subjectPicturePath(m_writes.schoolId, m_subject.id, QDateTime::currentMSecsSinceEpoch());
    const QString id = m_subject.id;
    // Held here: the picture is stored even when the dialog is closed while the upload runs.
    const auto storeImage = m_writes.updateSubjectImage;
    std::optional<QString> address;
    std::optional<QString> failure;
    m_upload->setBusy(true);
    try {
        address = co_await uploadPickedImage(this, storage, QStringLiteral("school-assets"), path);
        if (address) {
            QCoro::Task<> storing = storeImage(id, address);
            co_await storing;
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    m_upload->setBusy(false);
    if (failure) {
        MessageBar::failure(this, QStringLiteral("فشل رفع الصورة: ") + *failure);
        co_return;
    }
    if (!address)
        co_return;
    m_imageUrl = address;
    m_preview->setUrl(*address);
    MessageBar::success(this, QStringLiteral("تم رفع الصورة وتحديث المعاينة"));
}
