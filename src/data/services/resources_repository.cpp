#include "data/services/resources_repository.h"

#include "platform/backend_client.h"

QCoro::Task<QList<SubjectModel>> ResourcesRepository::fetchSubjectRows(QString table,
                                                                   std::optional<QString> schoolId) const {
    const QList<Json> rows = co_await _selectOrdered(table, schoolId, QStringLiteral("display_order"));
    QList<SubjectModel> subjects;
    subjects.reserve(rows.size());
    for (const Json& row : rows)
        subjects.append(SubjectModel::fromJson(row));
    co_return subjects;
}

QCoro::Task<SubjectModel> ResourcesRepository::insertSubject(QString table, Json row) const {
    co_return SubjectModel::fromJson(co_await _insertReturningRow(table, row));
}

QCoro::Task<> ResourcesRepository::deleteSubjectCascade(QString table, QString subjectId,
                                                   std::optional<QString> schoolId) const {
    if (table == QLatin1String("subjects_fixed")) {
        // No lesson can name a catalogue subject (lessons name their school's subjects), nor can a teacher
        // hold one as main subject: only the row goes.
        co_await deleteRowById(table, subjectId);
        co_return;
    }
    Json args = Json::object();
    args["p_school_id"] = schoolId ? Json(schoolId->toStdString()) : Json(nullptr);
    args["p_subject_id"] = subjectId.toStdString();
    // One transaction: the teachers' main subject, the lessons with their slots and the subject go together.
    const Json deleted = co_await m_client->rpc(QStringLiteral("delete_subject"), args);
    if (!deleted.is_number_integer() || deleted.get<int>() == 0)
        throw RowNotChangedError();
}
