#pragma once

#include "data/models/classroom_model.h"
#include "data/services/resources_repository.h"
#include "logic/providers/provider.h"

#include <QList>

// The classrooms of one school.
class ClassroomsProvider : public SchoolProvider {
    Q_OBJECT
public:
    explicit ClassroomsProvider(const ResourcesRepository& resources, QObject* parent = nullptr);

    // Screens may reorder the list in place before saveOrder().
    QList<ClassroomModel>& classrooms() { return m_classrooms; }
    const QList<ClassroomModel>& classrooms() const { return m_classrooms; }

    // As ClassesProvider::fetchClasses.
    QCoro::Task<> fetchClassrooms(QString schoolId);
    QCoro::Task<> addClassroom(ClassroomModel classroom, QString schoolId);
    // With the value the screen showed, each writes only while it is still the stored one.
    QCoro::Task<> updateClassroomName(QString id, QString name, std::optional<QString> loadedName = std::nullopt);
    QCoro::Task<> updateClassroomConstraints(QString id, int maxConcurrentLessons,
                                             std::optional<int> loadedMax = std::nullopt);
    // Clears the room from the school's slots and lessons, then deletes it. Yields nothing on success,
    // else the message for the user; never fails.
    QCoro::Task<std::optional<QString>> deleteClassroom(QString id, QString schoolId);
    // Stores the list's order as display_order in one transaction; throws when it cannot.
    QCoro::Task<> saveOrder();

    // The user's message for a failed delete.
    static QString deleteClassroomMessage(std::exception_ptr failure);

protected:
    void _clearLists() override { m_classrooms.clear(); }
    LoadPolicy _loadPolicy() const override { return {.notifyOnFailure = false}; }
    QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run) override;

private:
    ResourcesRepository m_resources;
    QList<ClassroomModel> m_classrooms;
};
