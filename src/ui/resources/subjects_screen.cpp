#include "ui/resources/subjects_screen.h"

#include "logic/providers/subjects_provider.h"
#include "ui/resources/add_subject_dialog.h"

#include <QPushButton>

SubjectsScreen::SubjectsScreen(QString schoolId, const SchoolRepository& school, const ResourcesRepository& resources,
                               SubjectsProvider& subjects, FileDialogs& fileDialogs, NetworkImageCache& images,
                               QWidget* parent)
    : SubjectCardsScreen(std::move(schoolId), &school, &fileDialogs, images, QStringLiteral("subjectsScreen"),
                         QStringLiteral("subjectCards"), parent),
      m_resources(&resources), m_subjects(&subjects) {
    connect(addButton(), &QPushButton::clicked, this, &SubjectsScreen::_addSubject);
    start(m_school, m_subjects);
}

void SubjectsScreen::_addSubject() {
    AddSubjectDialog::openDetached(this, schoolId, *m_resources, *m_subjects, m_images);
}

QList<SubjectModel>& SubjectsScreen::records() {
    return m_subjects->subjects();
}

QCoro::Task<> SubjectsScreen::fetchRecords() {
    return m_subjects->fetchSubjects(schoolId);
}

QCoro::Task<> SubjectsScreen::writeOrder() {
    return m_subjects->saveOrder();
}

QCoro::Task<> SubjectsScreen::removeSubject(QString id) {
    return m_subjects->deleteSubject(std::move(id));
}

SubjectWrites SubjectsScreen::subjectWrites() {
    return writesThrough(m_subjects);
}
