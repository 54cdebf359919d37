#include "ui/resources/subject_cards_screen.h"
#include "ui/widgets/text_direction.h"

#include "data/services/school_repository.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"

#include <QPointer>

namespace {

CardsScreenLook subjectsLook(const QString& screenName, const QString& cardsName) {
    CardsScreenLook look;
    look.screenName = screenName;
    look.cardsName = cardsName;
    look.numbers = subjectGridNumbers();
    look.addIcon = QStringLiteral("add");
    look.addLabel = QStringLiteral("مادة جديدة");
    look.addName = QStringLiteral("addSubjectButton");
    return look;
}

}  // namespace

SubjectCardsScreen::SubjectCardsScreen(QString schoolId, const SchoolRepository* school, FileDialogs* fileDialogs,
                                       NetworkImageCache& images, const QString& screenName,
                                       const QString& cardsName, QWidget* parent)
    : RecordCardsScreen<SubjectModel>(std::move(schoolId), subjectsLook(screenName, cardsName), parent),
      m_school(school), m_fileDialogs(fileDialogs), m_images(images) {
    view()->setCardDelegate(new SubjectCardDelegate(model(), view(), m_images));
    connect(view(), &CardGridView::buttonClicked, this, [this](const QString& button, const QModelIndex& index) {
        const SubjectModel subject = model()->record(index.row());
        if (button == QLatin1String("edit"))
            _editSubject(subject);
        else if (button == QLatin1String("delete"))
            _deleteSubject(subject.id);
    });
}

void SubjectCardsScreen::_editSubject(const SubjectModel& subject) {
    SubjectWrites writes = subjectWrites();
    writes.school = m_school;
    writes.fileDialogs = m_fileDialogs;
    writes.schoolId = schoolId;
    SubjectEditDialog* dialog = SubjectEditDialog::openDetached(this, subject, writes, m_images);
    // Whatever the dialog wrote, or found stored on a press that changed nothing, the cards show as stored.
    connect(dialog, &QDialog::finished, this, [this] { showStoredRecords(); });
}

QCoro::Task<> SubjectCardsScreen::_deleteSubject(QString subjectId) {
    QPointer<SubjectCardsScreen> self(this);
    const bool yes = co_await ConfirmDialog::ask(this, QStringLiteral("حذف المادة"),
                                                 QStringLiteral("هل أنت متأكد من حذف هذه المادة؟ سيتم حذف حصصها أيضاً."),
                                                 QStringLiteral("حذف"));
    if (!self || !yes)
        co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<> deleting = removeSubject(subjectId);
        co_await deleting;
    } catch (const std::exception& e) {
        failure = textdir::isolated(errorText(e));
    }
    if (!self)
        co_return;
    if (failure)
        MessageBar::failure(this, QStringLiteral("فشل الحذف: ") + *failure);
    else
        MessageBar::success(this, QStringLiteral("تم الحذف"));
}
