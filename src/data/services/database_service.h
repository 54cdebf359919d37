#pragma once

#include "data/services/contact_repository.h"
#include "data/services/lessons_repository.h"
#include "data/services/resources_repository.h"
#include "data/services/school_repository.h"
#include "data/services/timetable_repository.h"
#include "data/services/statistics_repository.h"
#include "data/services/substitutions_repository.h"
#include "data/services/teachers_repository.h"

// Every repository in one, while the callers move to the repositories they use.
class DatabaseService : public SchoolRepository,
                        public ContactRepository,
                        public TimetableRepository,
                        public LessonsRepository,
                        public TeachersRepository,
                        public ResourcesRepository,
                        public SubstitutionsRepository,
                        public StatisticsRepository {
public:
    explicit DatabaseService(BackendClient& client);

    BackendClient& client() const { return SchoolRepository::client(); }
    QCoro::Task<> setDisplayOrders(QString table, QString schoolId, QList<QPair<QString, int>> orders) const;
    QCoro::Task<> updateRowById(QString table, QString id, Json values) const;
    QCoro::Task<> deleteRowById(QString table, QString id) const;
    static Json _dbUuidOrNull(const Json& value) { return TableAccess::_dbUuidOrNull(value); }
    static Json _dbUuidOrNull(const std::optional<QString>& value) { return TableAccess::_dbUuidOrNull(value); }
};
