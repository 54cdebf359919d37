#include "data/services/resources_repository.h"

#include "platform/backend_client.h"

namespace {

QString tableOf(SubjectList list) {
    return list == SubjectList::Catalogue ? QStringLiteral("subjects_fixed") : QStringLiteral("subjects");
}

}  // namespace

QCoro::Task<QList<SubjectModel>> ResourcesRepository::fetchSubjectRows(SubjectList list,
                                                                       std::optional<QString> schoolId) const {
    const QString table = tableOf(list);
    const QList<Json> rows = co_await m_tables._selectOrdered(table, schoolId, QStringLiteral("display_order"));
    QList<SubjectModel> subjects;
    subjects.reserve(rows.size());
    for (const Json& row : rows)
        subjects.append(SubjectModel::fromJson(row));
    co_return subjects;
}

QCoro::Task<SubjectModel> ResourcesRepository::insertSubject(SubjectList list, Json row) const {
    co_return SubjectModel::fromJson(co_await m_tables._insertReturningRow(tableOf(list), row));
}

QCoro::Task<> ResourcesRepository::updateSubjectNameAndColor(SubjectList list, QString subjectId, QString name,
                                                             QString color, std::optional<SubjectModel> loaded) const {
    if (!loaded) {
        const Json row = rowOf("name", name.toStdString(), "default_color", color.toStdString());
        co_await m_tables.updateRowById(tableOf(list), subjectId, row);
        co_return;
    }
    Json values = Json::object();
    Json before = Json::object();
    if (name != loaded->name) {
        values["name"] = name.toStdString();
        before["name"] = loaded->name.toStdString();
    }
    // The dialogs write "#rrggbb"; a stored "#RRGGBB" of the same colour is no change.
    if (color.compare(loaded->defaultColor, Qt::CaseInsensitive) != 0) {
        values["default_color"] = color.toStdString();
        before["default_color"] = loaded->defaultColor.toStdString();
    }
    co_await m_tables.updateChangedFields(tableOf(list), subjectId, values, before);
}

QCoro::Task<> ResourcesRepository::updateSubjectImage(SubjectList list, QString subjectId,
                                                      std::optional<QString> imageUrl) const {
    // Built before the await: GCC 12 destroys a conditional's temporaries inside it twice.
    Json address = nullptr;
    if (imageUrl)
        address = imageUrl->toStdString();
    const Json row = rowOf("image_url", std::move(address));
    co_await m_tables.updateRowById(tableOf(list), subjectId, row);
}

QCoro::Task<> ResourcesRepository::setSubjectDisplayOrders(SubjectList list, QString schoolId,
                                                           QList<QPair<QString, int>> orders) const {
    co_await m_tables.setDisplayOrders(tableOf(list), std::move(schoolId), std::move(orders));
}

QCoro::Task<> ResourcesRepository::deleteSubjectCascade(SubjectList list, QString subjectId,
                                                       std::optional<QString> schoolId) const {
    if (list == SubjectList::Catalogue) {
        // No lesson can name a catalogue subject (lessons name their school's subjects), nor can a teacher
        // hold one as main subject: only the row goes.
        co_await m_tables.deleteRowById(tableOf(list), subjectId);
        co_return;
    }
    Json args = Json::object();
    args["p_school_id"] = schoolId ? Json(schoolId->toStdString()) : Json(nullptr);
    args["p_subject_id"] = subjectId.toStdString();
    // One transaction: the teachers' main subject, the lessons with their slots and the subject go together.
    const Json deleted = co_await m_tables.rpc(QStringLiteral("delete_subject"), args);
    if (!deleted.is_number_integer() || deleted.get<int>() == 0)
        throw RowNotChangedError();
}
