#pragma once

#include "data/models/class_model.h"
#include "data/services/resources_repository.h"
#include "logic/providers/provider.h"

#include <QList>

// The classes of one school.
class ClassesProvider : public SchoolProvider {
    Q_OBJECT
public:
    explicit ClassesProvider(const ResourcesRepository& resources, QObject* parent = nullptr);

    // Screens may reorder the list in place before saveOrder().
    QList<ClassModel>& classes() { return m_classes; }
    const QList<ClassModel>& classes() const { return m_classes; }

    // Loads the school's classes (a load already running for it is awaited); failures reach the
    // caller and the list keeps what it held.
    QCoro::Task<> fetchClasses(QString schoolId);
    QCoro::Task<> addClass(ClassModel classModel, QString schoolId);
    // With `loadedName` (the name the screen showed), writes only while it is still the stored one.
    QCoro::Task<> updateClassName(QString id, QString name, std::optional<QString> loadedName = std::nullopt);
    // Deletes the class alone: lessons that name it keep the id.
    QCoro::Task<> deleteClass(QString id);
    // What deleting the class leaves behind (every version); none when that cannot be read.
    QCoro::Task<std::optional<ResourcesRepository::ClassUse>> classUse(QString id);
    // Stores the list's order as display_order in one transaction; throws when it cannot.
    QCoro::Task<> saveOrder();

protected:
    void _clearLists() override { m_classes.clear(); }
    LoadPolicy _loadPolicy() const override { return {.notifyOnFailure = false}; }
    QCoro::Task<ListsRead> _readLists(QString schoolId, bool strict, std::shared_ptr<LoadRun> run) override;

private:
    ResourcesRepository m_resources;
    QList<ClassModel> m_classes;
};
