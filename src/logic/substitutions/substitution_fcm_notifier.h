#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>

class BackendClient;

// Tells teachers about a new absence, cover or swap: one `teacher_notifications` row per recipient (the
// teacher app lists them), all in one insert, then the "notify-substitution-fcm" function, which pushes
// them to the phones. The function is called even when the rows could not be written.
class SubstitutionFcmNotifier {
public:
    explicit SubstitutionFcmNotifier(BackendClient& client) : m_client(&client) {}

    // Recipients are `teacherIds` without "" and repeats, in their first order; none left: nothing is
    // sent. Never throws: each failing step writes a diagnostic line.
    QCoro::Task<> notifyStakeholders(QString schoolId, QStringList teacherIds, QString kind, QString title,
                                     QString body, Json metadata) const;

    // The ids without "" and repeats, first occurrence kept.
    static QStringList recipients(const QStringList& teacherIds);

private:
    BackendClient* m_client;
};
