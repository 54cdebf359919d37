#include "ui/resources/subject_edit_dialog.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "data/services/school_repository.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/upload_picked_image.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/resources/subject_card_delegate.h"
#include "ui/widgets/writing_dialog.h"
#include "ui/widgets/changed_elsewhere_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "data/services/table_access.h"
#include "platform/backend_error.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The question when another machine changed the subject's name or colour since the dialog opened.
QString staleSubjectText(const StaleRowError& stale) {
    QString text = QStringLiteral("غيّر جهاز آخر هذه المادة منذ فتح النافذة:");
    for (const StaleField& f : stale.fields()) {
        const QString label = f.column == QLatin1String("name") ? QStringLiteral("الاسم") : QStringLiteral("اللون");
        text += QStringLiteral("\n• ") + changedelsewhere::fieldLine(label, changedelsewhere::valueText(f.loaded),
                                                                     changedelsewhere::valueText(f.stored),
                                                                     changedelsewhere::valueText(f.wanted));
    }
    return text + QLatin1Char('\n') + changedelsewhere::overQuestion();
}

}  // namespace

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

QCoro::Task<> SubjectFormDialog::uploadPicture(const SchoolRepository* school, FileDialogs* fileDialogs, QString path,
                                               std::function<QCoro::Task<>(QString address)> store) {
    QPointer<SubjectFormDialog> self(this);
    std::optional<QString> address;
    std::optional<QString> failure;
    m_upload->setBusy(true);
    try {
        if (!school)
            throw std::logic_error("no school repository for the picture upload");
        if (!fileDialogs)
            throw std::logic_error("no file chooser for the picture upload");
        const SchoolRepository schools = *school;
        address = co_await uploadPickedImage(*fileDialogs, this, schools, QStringLiteral("school-assets"), path);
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
    if (name.isEmpty() || m_saving)
        co_return;
    const QString color = colorToStored(m_color);
    QPointer<SubjectEditDialog> self(this);
    m_saving = true;
    // Only the name or colour this dialog changed is written, against the subject as it opened; a change
    // another machine made since to one of them is asked about, never written over unsaid.
    for (;;) {
        std::optional<QString> failure;
        std::optional<StaleRowError> stale;
        try {
            QCoro::Task<> writing = m_writes.updateSubject(m_subject, color, name);
            co_await writing;
        } catch (const StaleRowError& e) {
            stale = e;
        } catch (const std::exception& e) {
            failure = textdir::isolated(errorText(e));
        }
        if (!self)
            co_return;
        if (stale) {
            const QString text = staleSubjectText(*stale);
            const bool over = co_await ConfirmDialog::askOverChangedElsewhere(this, QStringLiteral("تعديل من جهاز آخر"), text,
                                                                              QStringLiteral("حفظ فوقه"));
            if (!self)
                co_return;
            if (!over) {
                m_saving = false;
                co_return;
            }
            // Based on what is stored now: the next write replaces exactly what the user was shown.
            if (const auto n = stale->storedOf(QStringLiteral("name")); n && n->is_string())
                m_subject.name = QString::fromStdString(n->get<std::string>());
            if (const auto c = stale->storedOf(QStringLiteral("default_color")); c && c->is_string())
                m_subject.defaultColor = QString::fromStdString(c->get<std::string>());
            continue;
        }
        m_saving = false;
        if (failure) {
            // A failure keeps the old name and colour in the list and the dialog open with what was typed.
            MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
            co_return;
        }
        accept();
        co_return;
    }
}

QCoro::Task<> SubjectEditDialog::_uploadPicture() {
    const QString path = subjectPicturePath(m_writes.schoolId, m_subject.id, QDateTime::currentMSecsSinceEpoch());
    const QString id = m_subject.id;
    const auto updateImage = m_writes.updateSubjectImage;
    std::function<QCoro::Task<>(QString)> store = [updateImage, id](QString address) -> QCoro::Task<> {
        return updateImage(id, std::move(address));
    };
    QCoro::Task<> uploading = uploadPicture(m_writes.school, m_writes.fileDialogs, path, std::move(store));
    co_await uploading;
}
