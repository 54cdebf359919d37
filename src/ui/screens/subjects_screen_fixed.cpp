#include "ui/screens/subjects_screen_fixed.h"

#include "data/services/database_service.h"
#include "logic/provider_registry.h"
#include "logic/subjects_provider.h"
#include "platform/backend_client.h"
#include "platform/busy_dialog.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "platform/storage_client.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"
#include "ui/utils/upload_picked_image.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/floating_add_button.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/subject_edit_dialog.h"
#include "utils/log_categories.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

SubjectsScreenFixedServices SubjectsScreenFixedServices::resolved() const {
    SubjectsScreenFixedServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.catalogue)
        s.catalogue = &ProviderRegistry::app().get<SubjectsFixedProvider>();
    return s;
}

namespace {

enum Page { LoadingPage = 0, CardsPage = 1, EmptyPage = 2 };

QWidget* loadingPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* spinner = new BusySpinner(page);
    spinner->setObjectName(QStringLiteral("catalogueSpinner"));
    column->addStretch();
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch();
    return page;
}

}  // namespace

SubjectsScreenFixed::SubjectsScreenFixed(QString schoolId, SubjectsScreenFixedServices services, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services.resolved()), m_accent(defaultAccentColor()) {
    setObjectName(QStringLiteral("subjectsScreenFixed"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    m_pages->addWidget(loadingPage(m_pages));

    m_model = new SubjectCardsModel(this);
    m_view = new CardGridView(m_pages);
    m_view->setObjectName(QStringLiteral("fixedSubjectCards"));
    m_view->setModel(m_model);
    m_view->setCardDelegate(new SubjectCardDelegate(m_model, m_view));
    m_view->setNumbers(subjectGridNumbers());
    m_pages->addWidget(m_view);

    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    auto* book = new QLabel(empty);
    book->setPixmap(theme::icon(QStringLiteral("book"), QColor(0x9E, 0x9E, 0x9E), 64).pixmap(64, 64));
    auto* none = new QLabel(QStringLiteral("لا توجد مواد"), empty);
    none->setStyleSheet(QStringLiteral("color: #757575; font-size: 16px;"));
    m_refresh = new QPushButton(theme::icon(QStringLiteral("refresh"), theme::primary()), QStringLiteral("تحديث"), empty);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setFlat(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    emptyColumn->addStretch();
    emptyColumn->addWidget(book, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(none, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_refresh, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_pages->addWidget(empty);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_services.catalogue->fetchSubjects(); });

    m_addButton = floatingAddButton(QStringLiteral("add"), QStringLiteral("مادة جديدة"), this);
    m_addButton->setObjectName(QStringLiteral("addSubjectButton"));
    connect(m_addButton, &QPushButton::clicked, this, [this] { _showAddSubjectDialog(); });

    connect(m_view, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const SubjectModel subject = m_model->record(index.row());
        if (button == QLatin1String("edit"))
            _editSubject(subject);
        else if (button == QLatin1String("delete"))
            _deleteSubject(subject.id);
    });
    connect(m_view, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        if (ids.isEmpty() || !target.isValid())
            return;
        const int from = indexOfRecord(m_services.catalogue->subjects(), ids.front());
        if (from >= 0)
            _onReorder(from, target.row());
    });
    connect(m_services.catalogue, &ChangeNotifier::changed, this, &SubjectsScreenFixed::rebuild);
    applyAccent();
    rebuild();

    // After the first frame: the catalogue is read anew at every visit.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        m_services.catalogue->fetchSubjects();
        loadBrandingColor(this, m_services.client, this->schoolId, [this](QColor c) {
            m_accent = c;
            applyAccent();
        });
    });
}

SubjectsScreenFixed::Body SubjectsScreenFixed::body() const {
    return Body(m_pages->currentIndex());
}

void SubjectsScreenFixed::rebuild() {
    const SubjectsFixedProvider* catalogue = m_services.catalogue;
    qCDebug(lcOperator) << "fixed subjects:" << catalogue->subjects().size() << "loading:" << catalogue->isLoading();
    m_model->setRecords(catalogue->subjects());
    m_pages->setCurrentIndex(catalogue->isLoading()            ? LoadingPage
                             : catalogue->subjects().isEmpty() ? EmptyPage
                                                               : CardsPage);
}

void SubjectsScreenFixed::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void SubjectsScreenFixed::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

void SubjectsScreenFixed::_onReorder(int from, int to) {
    if (!moveCard(m_services.catalogue->subjects(), from, to))
        return;
    rebuild();
    saveOrder();
}

QCoro::Task<> SubjectsScreenFixed::saveOrder() {
    QPointer<SubjectsScreenFixed> self(this);
    std::optional<QString> failure;
    try {
        co_await m_services.catalogue->saveOrder();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
}

void SubjectsScreenFixed::_editSubject(const SubjectModel& subject) {
    SubjectsFixedProvider* catalogue = m_services.catalogue;
    SubjectWrites writes;
    writes.client = m_services.client;
    writes.schoolId = schoolId;
    writes.updateSubject = [catalogue](QString id, QString color, QString name) {
        return catalogue->updateSubject(std::move(id), std::move(color), std::move(name));
    };
    writes.updateSubjectImage = [catalogue](QString id, std::optional<QString> url) {
        return catalogue->updateSubjectImage(std::move(id), std::move(url));
    };
    SubjectEditDialog::openDetached(this, subject, writes);
}

QCoro::Task<> SubjectsScreenFixed::_deleteSubject(QString subjectId) {
    QPointer<SubjectsScreenFixed> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف المادة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه المادة؟ سيتم حذف حصصها أيضاً."),
                                                 QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    std::optional<QString> failure;
    try {
        co_await m_services.catalogue->deleteSubject(subjectId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure)
        MessageBar::failure(this, QStringLiteral("فشل الحذف: ") + *failure);
    else
        MessageBar::success(this, QStringLiteral("تم الحذف"));
}

AddFixedSubjectDialog* SubjectsScreenFixed::_showAddSubjectDialog() {
    auto* dialog = new AddFixedSubjectDialog(this, schoolId, m_services);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

AddFixedSubjectDialog::AddFixedSubjectDialog(QWidget* parent, QString schoolId, SubjectsScreenFixedServices services)
    : QDialog(parent), schoolId(std::move(schoolId)), m_services(services.resolved()) {
    setObjectName(QStringLiteral("addFixedSubjectDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("إضافة مادة جديدة"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("إضافة مادة جديدة"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
    column->addWidget(title);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("subjectNameField"));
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
    frame->setStyleSheet(QStringLiteral("#pictureFrame { background: #EEEEEE; border-radius: 8px; }"));
    frame->setFixedSize(64, 64);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = new NetworkImage(64, frame);
    m_preview->setObjectName(QStringLiteral("subjectPicturePreview"));
    m_preview->setUrl(QString());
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
    m_add = new QPushButton(QStringLiteral("إضافة"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] { _add(); });
    connect(m_upload, &QPushButton::clicked, this, [this] { _uploadPicture(); });
    // As wide as the edit dialog; the height follows from the colour picker's flowing rows.
    setMinimumWidth(SubjectEditDialog::kDialogWidth);
    const int height = heightForWidth(SubjectEditDialog::kDialogWidth);
    resize(SubjectEditDialog::kDialogWidth, height > 0 ? height : sizeHint().height());
}

QCoro::Task<> AddFixedSubjectDialog::_uploadPicture() {
    QPointer<AddFixedSubjectDialog> self(this);
    StorageClient storage(m_services.client);
    // The subject has no id yet: a folder named by one clock reading, the file by a second one.
    const qint64 folder = QDateTime::currentMSecsSinceEpoch();
    const qint64 file = QDateTime::currentMSecsSinceEpoch();
    const QString path = subjectPicturePath(schoolId, QString::number(folder), file);
    std::optional<QString> address;
    std::optional<QString> failure;
    m_upload->setBusy(true);
    try {
        address = co_await uploadPickedImage(this, storage, QStringLiteral("school-assets"), path);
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

QCoro::Task<> AddFixedSubjectDialog::_add() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        co_return;
    QPointer<AddFixedSubjectDialog> self(this);
    SubjectModel subject;
    subject.name = name;
    subject.defaultColor = colorToStored(m_color);
    subject.displayOrder = 0;
    subject.imageUrl = m_imageUrl;
    std::optional<QString> failure;
    try {
        co_await m_services.catalogue->addSubject(subject);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        // The dialog stays open with what was typed; the catalogue keeps its content.
        MessageBar::failure(this, QStringLiteral("فشل إضافة المادة: ") + *failure);
        co_return;
    }
    accept();
}
