/*
 * Shared behaviour for screens that show a list of subjects as draggable cards. The constructor
 * builds the card grid and the floating add button and routes each card's edit and delete buttons,
 * and each drop, to the handlers. The subclass supplies the list, the storage of the order, the
 * removal and the targets of the edit dialog through the virtual hooks. A drop moves the record in
 * the subclass's list, redraws and then stores the new order; a deletion asks first and reports
 * its outcome.
 */
#include "ui/screens/subject_cards_screen.h"

#include "data/services/database_service.h"
#include "platform/confirm_dialog.h"
#include "platform/message_bar.h"
#include "ui/utils/branding_color.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/floating_add_button.h"
#include "ui/widgets/record_cards_model.h"

#include <QPointer>
#include <QPushButton>

SubjectCardsScreen::SubjectCardsScreen(QString schoolId, BackendClient* client, const QString& viewName,
                                       QWidget* parent)
    : QWidget(parent), schoolId(std::move(schoolId)), m_client(client), m_accent(defaultAccentColor()) {
    setLayoutDirection(Qt::RightToLeft);
    m_model = new SubjectCardsModel(this);
    m_view = new CardGridView(this);
    m_view->setObjectName(viewName);
    m_view->setModel(m_model);
    m_view->setCardDelegate(new SubjectCardDelegate(m_model, m_view));
    m_view->setNumbers(subjectGridNumbers());

    m_addButton = floatingAddButton(QStringLiteral("add"), QStringLiteral("مادة جديدة"), this);
    m_addButton->setObjectName(QStringLiteral("addSubjectButton"));

    // These lambdas call subjectList and the other virtual hooks only when signals fire, after
    // construction, so the subclass's overrides are reached; a call made directly in this
    // constructor would not reach them.
    connect(m_view, &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        // The record is copied from the model row, so it stays valid if the model is reset while
        // the dialog or question is open.
        const SubjectModel subject = m_model->record(index.row());
        if (button == QLatin1String("edit"))
            _editSubject(subject);
        else if (button == QLatin1String("delete"))
            _deleteSubject(subject.id);
    });
    connect(m_view, &CardGridView::cardsDropped, this, [this](const QStringList& ids, const QModelIndex& target) {
        if (ids.isEmpty() || !target.isValid())
            return;
        // Only the first dragged id is used, and its position is looked up in the list rather than
        // in the model; an unknown id gives -1 and is ignored. For example, dropping the card at
        // list index 4 onto row 1 calls _onReorder(4, 1).
        const int from = indexOfRecord(subjectList(), ids.front());
        if (from >= 0)
            _onReorder(from, target.row());
    });
    applyAccent();
}

void SubjectCardsScreen::rebuild() {
    m_model->setRecords(subjectList());
}

void SubjectCardsScreen::loadAccent() {
    loadBrandingColor(this, m_client, schoolId, [this](QColor c) {
        m_accent = c;
        applyAccent();
    });
}

void SubjectCardsScreen::applyAccent() {
    styleFloatingAddButton(m_addButton, m_accent);
    m_view->setAccentColor(m_accent);
}

void SubjectCardsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingAddButton(m_addButton);
}

void SubjectCardsScreen::_onReorder(int from, int to) {
    // When moveCard reports that nothing moved, the screen neither redraws nor stores.
    if (!moveCard(subjectList(), from, to))
        return;
    rebuild();
    // The list is changed and redrawn before storing, and the store's task is not awaited; if
    // storing fails, the new order stays on screen and only a message is shown.
    saveOrder();
}

QCoro::Task<> SubjectCardsScreen::saveOrder() {
    QPointer<SubjectCardsScreen> self(this);
    std::optional<QString> failure;
    try {
        // storeOrder is called inside the try, so an exception raised either when the task starts
        // or while it is awaited is caught.
        QCoro::Task<> storing = storeOrder();
        co_await storing;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Only a failure is reported, and only while the screen still exists; success is silent.
    if (self && failure)
        MessageBar::failure(this, QStringLiteral("فشل تحديث الترتيب: ") + *failure);
}

void SubjectCardsScreen::_editSubject(const SubjectModel& subject) {
    // Starts from the subclass's writes and overrides their client and schoolId with this
    // screen's.
    SubjectWrites writes = subjectWrites();
    writes.client = m_client;
    writes.schoolId = schoolId;
    SubjectEditDialog::openDetached(this, subject, writes);
}

QCoro::Task<> SubjectCardsScreen::_deleteSubject(QString subjectId) {
    QPointer<SubjectCardsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف المادة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه المادة؟ سيتم حذف حصصها أيضاً."),
                                                 QStringLiteral("حذف"));
    // Returns if the screen was destroyed while the question was open, or if the answer was no.
    if (!self || !yes)
        co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<> deleting = removeSubject(subjectId);
        co_await deleting;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The error text is kept in failure and shown only after this check, so no message goes to a
    // destroyed screen.
    if (!self)
        co_return;
    if (failure)
        MessageBar::failure(this, QStringLiteral("فشل الحذف: ") + *failure);
    else
        MessageBar::success(this, QStringLiteral("تم الحذف"));
}
