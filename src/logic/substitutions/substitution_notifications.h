#pragma once

#include "data/models/substitution_records.h"
#include "data/services/database_service.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QHash>
#include <QString>
#include <QStringList>

// Tells the teachers concerned and the department heads about a new absence, cover or swap: the texts,
// the look-ups they need (names, work days, department heads), one `teacher_notifications` row per
// recipient (the teacher app lists them), all in one insert, then the "notify-substitution-fcm" function,
// which pushes them to the phones. The function is called even when the rows could not be written.
//
// The sends take the service by value and read only what they are given: a notification of a stored
// record goes out even when whoever asked for it is gone meanwhile. They never throw: each failing step
// writes a diagnostic line.
class SubstitutionNotifications {
public:
    struct Notification {
        QStringList recipients;
        QString title;
        QString body;
        Json metadata;
    };

    static Notification absenceNotification(const TeacherAbsence& absence, const QStringList& departmentHeads);
    // A slot is null when it could not be read.
    static Notification swapNotification(const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot,
                                         const QHash<QString, QString>& teacherNames,
                                         const QHash<QString, QString>& classNames, const QStringList& workDays,
                                         const QStringList& departmentHeads);
    static Notification substituteNotification(const SubstituteAssignment& assignment, const Json& slot,
                                               const QHash<QString, QString>& teacherNames,
                                               const QHash<QString, QString>& classNames,
                                               const QStringList& workDays, const QStringList& departmentHeads);

    static QCoro::Task<> absenceCreated(DatabaseService db, TeacherAbsence absence);
    static QCoro::Task<> swapCreated(DatabaseService db, LessonSwap swap);
    static QCoro::Task<> substituteCreated(DatabaseService db, SubstituteAssignment assignment);

    // Recipients are `teacherIds` without "" and repeats, in their first order; none left: nothing is
    // sent.
    static QCoro::Task<> notifyStakeholders(DatabaseService db, QString schoolId, QStringList teacherIds,
                                            QString kind, QString title, QString body, Json metadata);

    // The ids without "" and repeats, first occurrence kept.
    static QStringList recipients(const QStringList& teacherIds);

    // The week the labels count a slot's day over: the school's stored work days (only that column, of at
    // most one row) normalised; the default week when there is no row or list, or the read fails.
    static QCoro::Task<QStringList> _schoolWorkDays(DatabaseService db, QString schoolId);

private:
    static QCoro::Task<QStringList> _departmentHeadTeacherIds(DatabaseService db, QString schoolId);
    static QCoro::Task<QHash<QString, QString>> _teacherNamesMap(DatabaseService db, QString schoolId,
                                                                 QStringList teacherIds);
    static QCoro::Task<QHash<QString, QString>> _classNamesMap(DatabaseService db, QString schoolId,
                                                               QStringList classIds);
};
