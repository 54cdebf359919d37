#include "data/services/database_service.h"

#include "platform/backend_client.h"

QCoro::Task<QList<SubjectModel>> DatabaseService::fetchSubjectRows(QString table,
                                                                   std::optional<QString> schoolId) const {
    const QList<Json> rows = co_await _selectOrdered(table, schoolId, QStringLiteral("display_order"));
    QList<SubjectModel> subjects;
    subjects.reserve(rows.size());
    for (const Json& row : rows)
        subjects.append(SubjectModel::fromJson(row));
    co_return subjects;
}

QCoro::Task<SubjectModel> DatabaseService::insertSubject(QString table, Json row) const {
    co_return SubjectModel::fromJson(co_await _insertReturningRow(table, row));
}

QCoro::Task<> DatabaseService::deleteSubjectCascade(QString table, QString subjectId) const {
    // Ids are unique across schools; the row-level rules keep each owner to the rows of its school.
    const QString lessons = QStringLiteral("lessons");
    co_await _client->from(QStringLiteral("teachers"))
        .update(rowOf("subjects_id", nullptr))
        .eq(QStringLiteral("subjects_id"), subjectId);
    const Json taught = co_await _client->from(lessons)
                            .select(QStringLiteral("id"))
                            .eq(QStringLiteral("subject_id"), subjectId);
    for (const Json& lesson : taught) {
        co_await _client->from(QStringLiteral("schedule_slots"))
            .remove()
            .eq(QStringLiteral("lesson_id"), json::textOr(lesson, "id"));
    }
    co_await _client->from(lessons).remove().eq(QStringLiteral("subject_id"), subjectId);
    co_await deleteRowById(table, subjectId);
}
