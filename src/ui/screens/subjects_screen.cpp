/*
 * The school's subjects screen over SubjectsProvider: the provider's list is what the cards show,
 * and every change the provider announces redraws the whole grid. A reorder moves the record in
 * the provider's list, redraws and then has the provider save the order; editing, adding and
 * deleting go through dialogs that call the provider. Fetching the subjects and the branding
 * colour waits until the event loop's next turn after construction. Services left null are filled
 * with the application's own.
 */
#include "ui/screens/subjects_screen.h"

#include "data/services/database_service.h"
#include "logic/provider_registry.h"
#include "logic/subjects_provider.h"
#include "platform/backend_client.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"
#include "ui/widgets/add_subject_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/floating_add_button.h"
#include "ui/widgets/subject_edit_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

SubjectsScreenServices SubjectsScreenServices::resolved() const {
    // Works on a copy and fills only the members left null; those the caller supplied are kept.
    SubjectsScreenServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.subjects)
        s.subjects = &ProviderRegistry::app().get<SubjectsProvider>();
    return s;
}

SubjectsScreen::SubjectsScreen(QString schoolId, SubjectsScreenServices services, QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_services(services.resolved()), m_accent(defaultAccentColor()) {
    setObjectName(QStringLiteral("subjectsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_model = new SubjectCardsModel(this);
    m_view = new CardGridView(this);
    m_view->setObjectName(QStringLiteral("subjectCards"));
    m_view->setModel(m_model);
    m_view->setCardDelegate(new SubjectCardDelegate(m_model, m_view));
    m_view->setNumbers(subjectGridNumbers());
    column->addWidget(m_view);

    m_addButton = floatingAddButton(QStringLiteral("add"), QStringLiteral("مادة جديدة"), this);
    m_addButton->setObjectName(QStringLiteral("addSubjectButton"));
    connect(m_addButton, &QPushButton::clicked, this, &SubjectsScreen::_addSubject);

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
        const int from = indexOfRecord(m_services.subjects->subjects(), ids.front());
        if (from >= 0)
            _onReorder(from, target.row());
    });
    // Every provider notification redraws from the full list.
    connect(m_services.subjects, &ChangeNotifier::changed, this, &SubjectsScreen::rebuild);
    applyAccent();
    // The first draw shows whatever the provider already holds, before any fetch.
    rebuild();

    // A zero-delay timer runs the requests once the constructor has returned and the event loop
    // turns; with this as the context, it does not fire if the screen is destroyed first. this->
    // selects the member, because the constructor's parameter of the same name was moved from.
    QTimer::singleShot(0, this, [this] {
        // The fetch is not awaited; its results reach the screen through the provider's changed
        // signal.
        m_services.subjects->fetchSubjects(this->schoolId);
        // When the colour arrives it replaces the default accent and repaints the button and the
        // grid.
        loadBrandingColor(this, m_services.client, this->schoolId, [this](QColor c) {
            m_accent = c;
            applyAccent();
        });
    });
}

void SubjectsScreen::rebuild() {
    m_model->setRecords(m_services.subjects->subjects());
}

void SubjectsScreen::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void SubjectsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

void SubjectsScreen::_addSubject() {
    // The dialog gets this screen's client and provider, so a subject it adds lands in the list
    // the grid shows.
    AddSubjectServices services;
    services.client = m_services.client;
    services.subjects = m_services.subjects;
    AddSubjectDialog::openDetached(this, schoolId, services);
}

void SubjectsScreen::_onReorder(int from, int to) {
    // The move is made in the provider's list, so the provider already holds the new order when
    // saveOrder runs; if moveCard reports no move, nothing is redrawn or saved.
    if (!moveCard(m_services.subjects->subjects(), from, to))
        return;
    rebuild();
    saveOrder();
}

QCoro::Task<> SubjectsScreen::saveOrder() {
    QPointer<SubjectsScreen> self(this);
    std::optional<QString> failure;
    try {
        // A save failure is caught and reported without restoring the old order, which stays moved
        // on screen.
        co_await m_services.subjects->saveOrder();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
}

void SubjectsScreen::_editSubject(const SubjectModel& subject) {
    SubjectsProvider* provider = m_services.subjects;
    // The writes send updates through the provider; each lambda holds the provider pointer by
    // value, so the provider must outlive the detached dialog.
    SubjectWrites writes;
    writes.client = m_services.client;
    writes.schoolId = schoolId;
    // The arguments are moved straight into the provider call, and the provider's task is returned
    // to the dialog.
    writes.updateSubject = [provider](QString id, QString color, QString name) {
        return provider->updateSubject(std::move(id), std::move(color), std::move(name));
    };
    writes.updateSubjectImage = [provider](QString id, std::optional<QString> url) {
        return provider->updateSubjectImage(std::move(id), std::move(url));
    };
    SubjectEditDialog::openDetached(this, subject, writes);
}

QCoro::Task<> SubjectsScreen::_deleteSubject(QString subjectId) {
    QPointer<SubjectsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف المادة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه المادة؟ سيتم حذف حصصها أيضاً."),
                                                 QStringLiteral("حذف"));
    // Returns if the screen was destroyed while the question was open, or if the answer was no.
    if (!self || !yes)
        co_return;
    std::optional<QString> failure;
    try {
        // The provider deletes the subject; the question above warns that its lessons go with it.
        co_await m_services.subjects->deleteSubject(subjectId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The error text is kept and shown only after this check, so no message goes to a destroyed
    // screen.
    if (!self)
        co_return;
    if (failure)
        MessageBar::failure(this, QStringLiteral("فشل الحذف: ") + *failure);
    else
        MessageBar::success(this, QStringLiteral("تم الحذف"));
}
