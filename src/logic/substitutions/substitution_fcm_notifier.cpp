/*
 * Sends one notice to a set of teachers in two steps through the backend client. recipients()
 * first drops empty and repeated ids. notifyStakeholders then builds one row per remaining teacher
 * for a single insert, and afterwards invokes a backend function with the same ids. Each step has
 * its own try, so a failed insert is logged and the push is still requested.
 */
#include "logic/substitutions/substitution_fcm_notifier.h"

#include "data/services/database_service.h"
#include "platform/backend_client.h"

#include <QSet>

QStringList SubstitutionFcmNotifier::recipients(const QStringList& teacherIds) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : teacherIds) {
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        out << id;
    }
    return out;
}

QCoro::Task<> SubstitutionFcmNotifier::notifyStakeholders(QString schoolId, QStringList teacherIds, QString kind,
                                                          QString title, QString body, Json metadata) const {
    // Deduplicating first means a teacher listed twice, or listed both as a teacher and as a
    // department head, gets one row and one push. An empty result returns here without touching
    // the backend.
    const QStringList to = recipients(teacherIds);
    if (to.isEmpty())
        co_return;

    Json rows = Json::array();
    Json ids = Json::array();
    for (const QString& teacherId : to) {
        Json row = Json::object();
        row["school_id"] = schoolId.toStdString();
        row["recipient_teacher_id"] = teacherId.toStdString();
        row["kind"] = kind.toStdString();
        row["title"] = title.toStdString();
        row["body"] = body.toStdString();
        row["metadata"] = metadata;
        rows.push_back(std::move(row));
        ids.push_back(teacherId.toStdString());
    }
    try {
        co_await m_client->from(QStringLiteral("teacher_notifications")).insert(rows);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Web SubstitutionFcmNotifier: insert logs failed: ") + errorText(e));
    }

    // The push call carries only the text and the recipients, in the rows' order. The metadata
    // stays in the stored rows.
    Json call = Json::object();
    call["school_id"] = schoolId.toStdString();
    call["kind"] = kind.toStdString();
    call["title"] = title.toStdString();
    call["body"] = body.toStdString();
    call["teacher_ids"] = std::move(ids);
    try {
        co_await m_client->functions().invoke(QStringLiteral("notify-substitution-fcm"), call);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Web SubstitutionFcmNotifier: invoke failed: ") + errorText(e));
    }
}
