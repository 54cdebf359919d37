#pragma once

#include "data/models/subject_model.h"
#include "data/services/resources_repository.h"
#include "logic/providers/provider.h"

#include <QList>

// The subjects of one school (`subjects`) for every screen that shows or assigns subjects; where a
// school's subjects are added, edited, deleted and reordered.
class SubjectsProvider : public SchoolProvider {
    Q_OBJECT
public:
    explicit SubjectsProvider(const ResourcesRepository& resources, QObject* parent = nullptr);

    // Screens may reorder the list in place before saveOrder().
    QList<SubjectModel>& subjects() { return m_subjects; }
    const QList<SubjectModel>& subjects() const { return m_subjects; }

    // Never fails: a failure is logged and the list keeps what it held.
    QCoro::Task<> fetchSubjects(QString schoolId);
    // The same, but throws the failure.
    QCoro::Task<> fetchSubjectsStrict(QString schoolId);
    QCoro::Task<> addSubject(SubjectModel subject, QString schoolId);
    // With `loaded` (the subject as the dialog opened on it), only what differs from it is written, against
    // it: another machine's change since is kept, or refused with StaleRowError when it is one of those.
    QCoro::Task<> updateSubject(QString id, QString color, QString name,
                                std::optional<SubjectModel> loaded = std::nullopt);
    QCoro::Task<> updateSubjectImage(QString id, std::optional<QString> imageUrl);
    // Also clears the subject from teachers' main subject and deletes its lessons and their slots.
    QCoro::Task<> deleteSubject(QString id);
    // Stores the list's order as display_order in one transaction; throws when it cannot.
    QCoro::Task<> saveOrder();

protected:
    void _clearLists() override { m_subjects.clear(); }
    LoadPolicy _loadPolicy() const override {
        return {.notifyAtStart = true, .failureLine = "Error fetching subjects: "};
    }
    QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run) override;

private:
    ResourcesRepository m_resources;
    QList<SubjectModel> m_subjects;
};

// The operator's subject catalogue (`subjects_fixed`), common to all schools: no school, no reset.
class SubjectsFixedProvider : public Provider {
    Q_OBJECT
public:
    explicit SubjectsFixedProvider(const ResourcesRepository& resources, QObject* parent = nullptr);

    QList<SubjectModel>& subjects() { return m_subjects; }
    const QList<SubjectModel>& subjects() const { return m_subjects; }

    // Never fails: a failure is logged and empties the catalogue.
    QCoro::Task<> fetchSubjects();
    QCoro::Task<> addSubject(SubjectModel subject);
    QCoro::Task<> updateSubject(QString id, QString color, QString name,
                                std::optional<SubjectModel> loaded = std::nullopt);
    QCoro::Task<> updateSubjectImage(QString id, std::optional<QString> imageUrl);
    QCoro::Task<> deleteSubject(QString id);
    // Stores the list's order as display_order in one transaction; throws when it cannot.
    QCoro::Task<> saveOrder();

private:
    ResourcesRepository m_resources;
    QList<SubjectModel> m_subjects;
};
