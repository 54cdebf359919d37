#include "ui/resources/subject_edit_dialog.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "data/services/database_service.h"
#include "platform/backend_client.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/upload_picked_image.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/resources/subject_card_delegate.h"
#include "ui/widgets/writing_dialog.h"

#include <QDateTime>
#include <QFrame>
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

SubjectFormDialog::SubjectFormDialog(QWidget* parent, NetworkImageCache& images, const QString& title,
                                     const QString& name, const QColor& color, std::optional<QString> imageUrl,
                                     const QString& actionText, const QString& actionName)
    : QDialog(parent), m_color(color), m_imageUrl(std::move(imageUrl)) {
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* heading = new QLabel(title, this);
    QFont tf = heading->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    heading->setFont(tf);
    column->addWidget(heading);

    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("subjectNameField"));
    m_name->setMaxLength(kMaxNameLength);
    m_name->setPlaceholderText(QStringLiteral("اسم المادة"));
    m_name->addAction(theme::icon(QStringLiteral("book")), QLineEdit::LeadingPosition);
    column->addWidget(m_name);

    column->addWidget(new QLabel(QStringLiteral("لون المادة في الجدول"), this));
    m_picker = new MaterialColorPicker(m_color, this);
    m_picker->setObjectName(QStringLiteral("subjectColorPicker"));
    connect(m_picker, &MaterialColorPicker::colorChanged, this, [this](const QColor& c) { m_color = c; });
    column->addWidget(m_picker);

    auto* pictureRow = new QHBoxLayout;
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pictureFrame"));
    frame->setStyleSheet(QStringLiteral("#pictureFrame { background: %1; border-radius: 8px; }")
                             .arg(theme::css(theme::colors::headerGround())));
    frame->setFixedSize(64, 64);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = new NetworkImage(images, 64, frame);
    m_preview->setObjectName(QStringLiteral("subjectPicturePreview"));
    m_preview->setUrl(m_imageUrl.value_or(QString()));
    frameLayout->addWidget(m_preview);
    m_upload = new BusyButton(QStringLiteral("رفع صورة"), this);
    m_upload->setIcon(theme::icon(QStringLiteral("upload")));
    m_upload->setObjectName(QStringLiteral("uploadPictureButton"));
    pictureRow->addWidget(frame);
    pictureRow->addWidget(m_upload);
    pictureRow->addStretch();
    column->addLayout(pictureRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_action = new QPushButton(actionText, this);
    m_action->setObjectName(actionName);
    m_action->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_action);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setMinimumWidth(kDialogWidth);
    const int height = heightForWidth(kDialogWidth);
    resize(kDialogWidth, height > 0 ? height : sizeHint().height());
}

QCoro::Task<> SubjectFormDialog::uploadPicture(BackendClient* client, FileDialogs* fileDialogs, QString path,
                                               std::function<QCoro::Task<>(QString address)> store) {
    QPointer<SubjectFormDialog> self(this);
    std::optional<QString> address;
    std::optional<QString> failure;
    m_upload->setBusy(true);
    try {
        if (!client)
            throw std::logic_error("no backend client for the picture upload");
        if (!fileDialogs)
            throw std::logic_error("no file chooser for the picture upload");
        const DatabaseService db(*client);
        address = co_await uploadPickedImage(*fileDialogs, this, db, QStringLiteral("school-assets"), path);
        // `store` lives in this frame: the address is kept even when the dialog is closed meanwhile.
        if (address && store) {
            QCoro::Task<> storing = store(*address);
            co_await storing;
        }
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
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

SubjectEditDialog::SubjectEditDialog(QWidget* parent, SubjectModel subject, SubjectWrites writes,
                                     NetworkImageCache& images)
    : SubjectFormDialog(parent, images, QStringLiteral("تعديل المادة"), subject.name, subjectColor(subject), subject.imageUrl,
                        QStringLiteral("حفظ"), QStringLiteral("saveButton")),
      m_subject(std::move(subject)), m_writes(std::move(writes)) {
    setObjectName(QStringLiteral("subjectEditDialog"));
    connect(actionButton(), &QPushButton::clicked, this, [this] { _save(); });
    connect(uploadButton(), &QPushButton::clicked, this, [this] { _uploadPicture(); });
}

SubjectEditDialog* SubjectEditDialog::openDetached(QWidget* parent, SubjectModel subject, SubjectWrites writes,
                                                   NetworkImageCache& images) {
    auto* dialog = new SubjectEditDialog(parent, std::move(subject), std::move(writes), images);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> SubjectEditDialog::_save() {
    const QString name = nameField()->text().trimmed();
    if (name.isEmpty())
        co_return;
    const QString color = colorToStored(m_color);
    // A failure keeps the old name and colour in the list and the dialog open with what was typed. A named
    // task: GCC 12 mishandles a temporary task inside the awaited expression.
    QCoro::Task<> saving =
        acceptAfterWrite(this, m_writes.updateSubject(m_subject.id, color, name), QStringLiteral("فشل الحفظ: "));
    co_await saving;
}

QCoro::Task<> SubjectEditDialog::_uploadPicture() {
    const QString path = subjectPicturePath(m_writes.schoolId, m_subject.id, QDateTime::currentMSecsSinceEpoch());
    const QString id = m_subject.id;
    const auto updateImage = m_writes.updateSubjectImage;
    std::function<QCoro::Task<>(QString)> store = [updateImage, id](QString address) -> QCoro::Task<> {
        return updateImage(id, std::move(address));
    };
    QCoro::Task<> uploading = uploadPicture(m_writes.client, m_writes.fileDialogs, path, std::move(store));
    co_await uploading;
}
