#include "data/services/database_service.h"

DatabaseService::DatabaseService(BackendClient& client)
    : SchoolRepository(client), ContactRepository(client), TimetableRepository(client), LessonsRepository(client),
      TeachersRepository(client), ResourcesRepository(client), SubstitutionsRepository(client),
      StatisticsRepository(client) {}

QCoro::Task<> DatabaseService::setDisplayOrders(QString table, QString schoolId,
                                               QList<QPair<QString, int>> orders) const {
    co_await SchoolRepository::setDisplayOrders(std::move(table), std::move(schoolId), std::move(orders));
}

QCoro::Task<> DatabaseService::updateRowById(QString table, QString id, Json values) const {
    co_await SchoolRepository::updateRowById(std::move(table), std::move(id), std::move(values));
}

QCoro::Task<> DatabaseService::deleteRowById(QString table, QString id) const {
    co_await SchoolRepository::deleteRowById(std::move(table), std::move(id));
}
