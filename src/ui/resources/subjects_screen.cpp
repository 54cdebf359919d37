#include "ui/resources/subjects_screen.h"

#include "logic/providers/subjects_provider.h"
#include "platform/backend_client.h"
#include "ui/resources/add_subject_dialog.h"

#include <QPushButton>

SubjectsScreen::SubjectsScreen(QString schoolId, const AppServices& services, QWidget* parent)
    : SubjectCardsScreen(std::move(schoolId), services.client, QStringLiteral("subjectsScreen"),
                         QStringLiteral("subjectCards"), parent),
      m_services(services) {
    connect(addButton(), &QPushButton::clicked, this, &SubjectsScreen::_addSubject);
    start(m_services.client, m_services.subjects);
}

void SubjectsScreen::_addSubject() {
    AddSubjectDialog::openDetached(this, schoolId, m_services);
}

QList<SubjectModel>& SubjectsScreen::records() {
    return m_services.subjects->subjects();
}

QCoro::Task<> SubjectsScreen::fetchRecords() {
    return m_services.subjects->fetchSubjects(schoolId);
}

QCoro::Task<> SubjectsScreen::writeOrder() {
    return m_services.subjects->saveOrder();
}

QCoro::Task<> SubjectsScreen::removeSubject(QString id) {
    return m_services.subjects->deleteSubject(std::move(id));
}

SubjectWrites SubjectsScreen::subjectWrites() {
    return writesThrough(m_services.subjects);
}
