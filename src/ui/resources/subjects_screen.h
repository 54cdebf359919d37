#pragma once

#include "ui/resources/subject_cards_screen.h"

#include <QCoroTask>

class FileDialogs;
class NetworkImageCache;
class ResourcesRepository;
class SchoolRepository;
class SubjectsProvider;

// The school's subjects as a grid of cards in display order: add (typed or from the catalogue), edit
// name, colour and picture, delete with the subject's lessons, and reorder by dragging a card onto
// another. The list is SubjectsProvider's; the screen redraws whenever it notifies. The add dialog reads
// the catalogue through `resources`.
class SubjectsScreen : public SubjectCardsScreen {
    Q_OBJECT
public:
    SubjectsScreen(QString schoolId, const SchoolRepository& school, const ResourcesRepository& resources,
                   SubjectsProvider& subjects, FileDialogs& fileDialogs, NetworkImageCache& images,
                   QWidget* parent = nullptr);

    void _addSubject();

protected:
    QList<SubjectModel>& records() override;
    QCoro::Task<> fetchRecords() override;
    QCoro::Task<> writeOrder() override;
    QCoro::Task<> removeSubject(QString id) override;
    SubjectWrites subjectWrites() override;

private:
    const ResourcesRepository* m_resources;
    SubjectsProvider* m_subjects;
};
