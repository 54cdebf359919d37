#include "ui/resources/subjects_screen.h"

#include "logic/providers/provider_registry.h"
#include "logic/providers/subjects_provider.h"
#include "platform/backend_client.h"
#include "ui/resources/add_subject_dialog.h"

#include <QPushButton>

SubjectsScreenServices SubjectsScreenServices::resolved() const {
    SubjectsScreenServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.subjects)
        s.subjects = &ProviderRegistry::app().get<SubjectsProvider>();
    return s;
}

SubjectsScreen::SubjectsScreen(QString schoolId, SubjectsScreenServices services, QWidget* parent)
    : SubjectCardsScreen(std::move(schoolId), services.resolved().client, QStringLiteral("subjectsScreen"),
                         QStringLiteral("subjectCards"), parent),
      m_services(services.resolved()) {
    connect(addButton(), &QPushButton::clicked, this, &SubjectsScreen::_addSubject);
    start(m_services.client, m_services.subjects);
}

void SubjectsScreen::_addSubject() {
    AddSubjectServices services;
    services.client = m_services.client;
    services.subjects = m_services.subjects;
    AddSubjectDialog::openDetached(this, schoolId, services);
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
