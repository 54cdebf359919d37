/*
 * Puts the fixed-subject catalogue on the shared subject-cards screen and adds the dialog that
 * creates new catalogue entries. The screen wraps its card view in a three-page stack (spinner,
 * cards, empty state), and rebuild() picks the page from the provider's loading flag and list size
 * after the base class has refreshed the cards. Each base-class hook for reading, fetching,
 * reordering, deleting and editing forwards to SubjectsFixedProvider. The add dialog builds a
 * SubjectModel from the form and hands it to the provider, and picture uploads use a path made
 * from clock readings because the subject has no id yet.
 */
#include "ui/resources/subjects_screen_fixed.h"

#include "data/services/database_service.h"
#include "logic/providers/subjects_provider.h"
#include "platform/backend_client.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/busy_button.h"
#include "ui/resources/subject_edit_dialog.h"
#include "ui/widgets/writing_dialog.h"
#include "utils/log_categories.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The values are stack indices, so they must match the order in which the constructor adds pages:
// spinner, then the card view, then the empty state. body() casts the current index straight to
// Body, whose enumerators follow the same order.
enum Page { LoadingPage = 0, CardsPage = 1, EmptyPage = 2 };

// The page shown while the provider is loading: a spinner held in the middle by a stretch above
// and below it. Its object name lets it be looked up by name.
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

SubjectsScreenFixed::SubjectsScreenFixed(QString schoolId, BackendClient& client, SubjectsFixedProvider& catalogue,
                                         FileDialogs& fileDialogs, NetworkImageCache& images, QWidget* parent)
    : SubjectCardsScreen(std::move(schoolId), &client, &fileDialogs, images, QStringLiteral("subjectsScreenFixed"),
                         QStringLiteral("fixedSubjectCards"), parent),
      m_catalogue(&catalogue) {
    // The grid becomes one page of three: loading, cards and the empty state.
    m_pages = new QStackedWidget(this);
    layout()->addWidget(m_pages);
    // The insertion order here fixes the indices named by Page, and the base class's card view
    // moves into the stack as page 1.
    m_pages->addWidget(loadingPage(m_pages));
    m_pages->addWidget(view());

    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    auto* book = new QLabel(empty);
    book->setPixmap(theme::icon(QStringLiteral("book"), theme::grey500(), 64).pixmap(64, 64));
    auto* none = new QLabel(QStringLiteral("لا توجد مواد"), empty);
    none->setStyleSheet(theme::styles::textIn(theme::colors::hintText()) + QStringLiteral(" font-size: 16px;"));
    // Kept as a member so refreshButton() can hand it out.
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
    // The task returned by fetchSubjects() is dropped without being awaited.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_catalogue->fetchSubjects(); });

    // Above the pages made after it.
    addButton()->raise();
    // Each click builds a new dialog. The returned pointer is not used here.
    connect(addButton(), &QPushButton::clicked, this, [this] { _showAddSubjectDialog(); });
    // The catalogue is read anew at every visit, once the screen has been drawn.
    start(m_client, m_catalogue, true);
}

SubjectsScreenFixed::Body SubjectsScreenFixed::body() const {
    // Relies on Page and Body sharing one order, so index 2 (EmptyPage) becomes Body::Empty.
    return Body(m_pages->currentIndex());
}

// The base rebuild runs first so the cards are current, and then the page is chosen. Loading is
// tested before emptiness, so an empty list during a fetch shows the spinner. Example: not loading
// with 0 subjects gives EmptyPage (2), and not loading with 3 subjects gives CardsPage (1).
void SubjectsScreenFixed::rebuild() {
    const SubjectsFixedProvider* catalogue = m_catalogue;
    qCDebug(lcOperator) << "fixed subjects:" << catalogue->subjects().size() << "loading:" << catalogue->isLoading();
    RecordCardsScreen<SubjectModel>::rebuild();
    m_pages->setCurrentIndex(catalogue->isLoading()            ? LoadingPage
                             : catalogue->subjects().isEmpty() ? EmptyPage
                                                               : CardsPage);
}

// Returns the provider's own list by reference, so any change the base class makes through it
// lands in the provider.
QList<SubjectModel>& SubjectsScreenFixed::records() {
    return m_catalogue->subjects();
}

// This and the hooks below return the provider's tasks unchanged, so an exception from the
// provider reaches whatever awaits them.
QCoro::Task<> SubjectsScreenFixed::fetchRecords() {
    return m_catalogue->fetchSubjects();
}

QCoro::Task<> SubjectsScreenFixed::writeOrder() {
    return m_catalogue->saveOrder();
}

QCoro::Task<> SubjectsScreenFixed::removeSubject(QString id) {
    return m_catalogue->deleteSubject(std::move(id));
}

SubjectWrites SubjectsScreenFixed::subjectWrites() {
    return writesThrough(m_catalogue);
}

// WA_DeleteOnClose makes the dialog delete itself when closed, and open() returns at once. Callers
// must not keep the returned pointer past the dialog's closing.
AddFixedSubjectDialog* SubjectsScreenFixed::_showAddSubjectDialog() {
    auto* dialog = new AddFixedSubjectDialog(this, schoolId, *m_client, *m_catalogue, *m_fileDialogs, m_images);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// The form starts with an empty name, kDefaultColor and no picture.
AddFixedSubjectDialog::AddFixedSubjectDialog(QWidget* parent, QString schoolId, BackendClient& client,
                                             SubjectsFixedProvider& catalogue, FileDialogs& fileDialogs,
                                             NetworkImageCache& images)
    : SubjectFormDialog(parent, images, QStringLiteral("إضافة مادة جديدة"), QString(), kDefaultColor, std::nullopt,
                        QStringLiteral("إضافة"), QStringLiteral("addButton")),
      schoolId(std::move(schoolId)), m_client(&client), m_catalogue(&catalogue), m_fileDialogs(&fileDialogs) {
    setObjectName(QStringLiteral("addFixedSubjectDialog"));
    connect(actionButton(), &QPushButton::clicked, this, [this] { _add(); });
    connect(uploadButton(), &QPushButton::clicked, this, [this] { _uploadPicture(); });
}

QCoro::Task<> AddFixedSubjectDialog::_uploadPicture() {
    // The subject has no id yet: a folder named by one clock reading, the file by a second one.
    const qint64 folder = QDateTime::currentMSecsSinceEpoch();
    const qint64 file = QDateTime::currentMSecsSinceEpoch();
    const QString path = subjectPicturePath(schoolId, QString::number(folder), file);
    // Awaiting the upload keeps the coroutine, and with it the path, alive until the upload ends.
    QCoro::Task<> uploading = uploadPicture(m_client, m_fileDialogs, path, {});
    co_await uploading;
}

QCoro::Task<> AddFixedSubjectDialog::_add() {
    // A name made only of spaces trims to empty, and the handler then returns with nothing written
    // and the dialog still open.
    const QString name = nameField()->text().trimmed();
    if (name.isEmpty())
        co_return;
    SubjectModel subject;
    subject.name = name;
    subject.defaultColor = colorToStored(m_color);
    // A new entry always gets display order 0, whatever the catalogue already holds.
    subject.displayOrder = 0;
    subject.imageUrl = m_imageUrl;
    // A failure keeps the dialog open with what was typed; the catalogue keeps its content.
    QCoro::Task<> adding =
        acceptAfterWrite(this, m_catalogue->addSubject(subject), QStringLiteral("فشل إضافة المادة: "));
    co_await adding;
}
