#pragma once

#include "data/models/subject_model.h"
#include "ui/resources/cards_screen_frame.h"
#include "ui/resources/subject_card_delegate.h"
#include "ui/resources/subject_edit_dialog.h"

#include <QCoroTask>

// What the school's subjects screen and the operator's catalogue screen add to a list screen: the subject
// cards with their edit dialog, and deletion after the question.
class SubjectCardsScreen : public RecordCardsScreen<SubjectModel> {
    Q_OBJECT
public:
    void _editSubject(const SubjectModel& subject);
    QCoro::Task<> _deleteSubject(QString subjectId);

protected:
    // `school` is the repository the pictures are uploaded through (and the branding colour read),
    // `fileDialogs` where they are chosen, `images` where they are fetched for the cards and dialogs.
    SubjectCardsScreen(QString schoolId, const SchoolRepository* school, FileDialogs* fileDialogs,
                       NetworkImageCache& images, const QString& screenName, const QString& cardsName,
                       QWidget* parent);

    virtual QCoro::Task<> removeSubject(QString id) = 0;
    // Where the edit dialog writes.
    virtual SubjectWrites subjectWrites() = 0;
    // The edit dialog's writes through `provider`: the school's subjects or the catalogue.
    template <class Provider>
    static SubjectWrites writesThrough(Provider* provider) {
        SubjectWrites writes;
        writes.updateSubject = [provider](SubjectModel loaded, QString color, QString name) {
            const QString id = loaded.id;
            return provider->updateSubject(id, std::move(color), std::move(name), std::move(loaded));
        };
        writes.updateSubjectImage = [provider](QString id, std::optional<QString> url) {
            return provider->updateSubjectImage(std::move(id), std::move(url));
        };
        return writes;
    }

    const SchoolRepository* const m_school;
    FileDialogs* const m_fileDialogs;
    NetworkImageCache& m_images;
};
