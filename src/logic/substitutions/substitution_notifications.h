#pragma once

#include "data/models/substitution_records.h"
#include "data/services/school_repository.h"
#include "data/services/substitutions_repository.h"
#include "utils/json.h"

#include <QCoroTask>

#include <QHash>
#include <QString>
#include <QStringList>

// Tells the teachers concerned and the department heads about a new absence, cover or swap: the texts,
// the look-ups they need (names, work days, department heads), one `teacher_notifications` row per
// recipient (the teacher app lists them), all in one insert, each under an id made from what it says, so that
// the same notice sent again is stored once, then the "notify-substitution-fcm" function,
// which pushes them to the phones. The function is called even when the rows could not be written.
//
// The sends take the repositories by value and read only what they are given: a notification of a stored
// record goes out even when whoever asked for it is gone meanwhile. The records' repository reads the
// slots and the department heads and writes the rows; the school's reads the names and the work days and
// calls the function. They never throw: each failing step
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

    static QCoro::Task<> absenceCreated(SubstitutionsRepository records, SchoolRepository school,
                                        TeacherAbsence absence);
    static QCoro::Task<> swapCreated(SubstitutionsRepository records, SchoolRepository school, LessonSwap swap);
    static QCoro::Task<> substituteCreated(SubstitutionsRepository records, SchoolRepository school,
                                           SubstituteAssignment assignment);

    // Recipients are `teacherIds` without "" and repeats, in their first order; none left: nothing is
    // sent.
    static QCoro::Task<> notifyStakeholders(SubstitutionsRepository records, SchoolRepository school,
                                            QString schoolId, QStringList teacherIds, QString kind, QString title,
                                            QString body, Json metadata);

    // The ids without "" and repeats, first occurrence kept.
    static QStringList recipients(const QStringList& teacherIds);

    // The week the labels count a slot's day over: the school's stored work days (only that column, of at
    // most one row) normalised; the default week when there is no row or list, or the read fails.
    static QCoro::Task<QStringList> _schoolWorkDays(SchoolRepository school, QString schoolId);

private:
    static QCoro::Task<QStringList> _departmentHeadTeacherIds(SubstitutionsRepository records, QString schoolId);
    static QCoro::Task<QHash<QString, QString>> _teacherNamesMap(SchoolRepository school, QString schoolId,
                                                                 QStringList teacherIds);
    static QCoro::Task<QHash<QString, QString>> _classNamesMap(SchoolRepository school, QString schoolId,
                                                               QStringList classIds);
};
