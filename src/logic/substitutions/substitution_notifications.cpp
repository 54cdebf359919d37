/*
 * Each *Created coroutine gathers what its notice needs through the look-ups (department heads,
 * teacher and class names, work days). It hands these to a static builder that only composes
 * recipients, title, body and metadata, then passes the result to notifyStakeholders. The builders
 * read nothing themselves, so a failed look-up reaches them as an empty list, an empty map or a
 * null slot and shows as a placeholder rather than stopping the notice. notifyStakeholders gives
 * each row an id derived from its content before the single insert and the push call.
 */
#include "logic/substitutions/substitution_notifications.h"

#include "utils/substitution_labels.h"
#include "utils/week_days.h"

#include <QSet>
#include <QUuid>

namespace {

// A lesson column of a slot row as text; "" when the slot, the lesson or the value is missing.
QString lessonText(const Json& slot, const char* key) {
    return json::textOf(json::member(json::member(slot, "lesson"), key)).value_or(QString());
}

// An empty id, as lessonText gives for a missing slot or lesson, and an id absent from the map
// both show as "—". A teacher whose name read failed is therefore shown this way rather than by
// id.
QString nameOr(const QHash<QString, QString>& names, const QString& id) {
    return id.isEmpty() ? QStringLiteral("—") : names.value(id, QStringLiteral("—"));
}

// The id of one teacher's notice: made from what the notice is (its school, recipient, kind and words, and the
// metadata naming its record), so that the same notice sent again, by a resend after a lost answer or by a
// second press that stores the same record, is the same row.
QString noticeId(const QString& schoolId, const QString& teacherId, const QString& kind, const QString& title,
                 const QString& body, const Json& metadata) {
    // A fixed namespace for name-based (version 5) ids, so the same parts always give the same id
    // on every machine and run.
    static const QUuid notices(QStringLiteral("{6f1d2b0e-5c4a-4f7e-9a63-2d8e4b1c7a90}"));
    // Only the school and teacher ids are trimmed and lower-cased, so ids differing in case or
    // spaces give one notice. Kind, title, body and the metadata's dump must match exactly.
    const QStringList parts{schoolId.trimmed().toLower(), teacherId.trimmed().toLower(), kind, title, body,
                            QString::fromStdString(metadata.dump())};
    // The parts are joined with the 0x1F unit separator so that moving text between neighbouring
    // parts changes the name. For example, "ab" + "c" and "a" + "bc" give different ids unless a
    // part itself holds that character.
    return QUuid::createUuidV5(notices, parts.join(QChar(0x1F)).toUtf8()).toString(QUuid::WithoutBraces);
}

}  // namespace

// --- Notification texts

SubstitutionNotifications::Notification SubstitutionNotifications::absenceNotification(const TeacherAbsence& absence,
                                                                             const QStringList& departmentHeads) {
    // The same date text goes into the body and into the metadata's absence_date, so both show the
    // same day.
    const QString date = recorddates::dayText(absence.absenceDate);
    Notification n;
    // The absent teacher comes first, then the heads. A head who is also the absent teacher gets
    // one notice, since recipients() drops the repeat.
    n.recipients = recipients(QStringList{absence.teacherId} + departmentHeads);
    n.title = QStringLiteral("تسجيل غياب");
    n.body = QStringLiteral("تم تسجيل غياب (") + substitutionlabels::absenceTypeText(absence.absenceType) +
             QStringLiteral(") بتاريخ ") + date + QStringLiteral(".");
    n.metadata = Json::object();
    n.metadata["absence_id"] = json::toStd(absence.id);
    n.metadata["teacher_id"] = json::toStd(absence.teacherId);
    n.metadata["absence_type"] = json::toStd(absence.absenceType);
    n.metadata["absence_date"] = json::toStd(date);
    return n;
}

SubstitutionNotifications::Notification SubstitutionNotifications::swapNotification(
    const LessonSwap& swap, const Json& firstSlot, const Json& secondSlot, const QHash<QString, QString>& teacherNames,
    const QHash<QString, QString>& classNames, const QStringList& workDays, const QStringList& departmentHeads) {
    const QString firstTeacher = lessonText(firstSlot, "teacher_id");
    const QString secondTeacher = lessonText(secondSlot, "teacher_id");
    const QString firstPartner = lessonText(firstSlot, "partner_teacher_id");
    const QString secondPartner = lessonText(secondSlot, "partner_teacher_id");
    // The swap's moment is turned into the device's local calendar day before formatting. The body
    // and swap_date therefore show the day as seen where the notice is built.
    const QString date = swap.swapDate.toLocalTime().date().toString(QStringLiteral("yyyy/MM/dd"));
    Notification n;
    // Partners receive the notice without being named in the body. An unreadable slot contributes
    // "" for its teacher and partner, which recipients() drops, leaving the other slot's teachers
    // and the heads.
    n.recipients = recipients(QStringList{firstTeacher, secondTeacher, firstPartner, secondPartner} +
                                                       departmentHeads);
    n.title = QStringLiteral("تبديل حصص");
    const QStringList lines{
        QStringLiteral("تم تسجيل تبديل حصص بتاريخ ") + date + QStringLiteral("."),
        QStringLiteral("من: ") + substitutionlabels::notificationSlotLabel(firstSlot, classNames, workDays),
        QStringLiteral("إلى: ") + substitutionlabels::notificationSlotLabel(secondSlot, classNames, workDays),
        QStringLiteral("المعلم الأول: ") + nameOr(teacherNames, firstTeacher),
        QStringLiteral("المعلم الثاني: ") + nameOr(teacherNames, secondTeacher),
    };
    // Five lines, one per entry above, joined by newlines.
    n.body = lines.join(QLatin1Char('\n'));
    n.metadata = Json::object();
    n.metadata["lesson_swap_id"] = json::toStd(swap.id);
    n.metadata["first_slot_id"] = json::toStd(swap.firstSlotId);
    n.metadata["second_slot_id"] = json::toStd(swap.secondSlotId);
    n.metadata["swap_date"] = json::toStd(date);
    return n;
}

SubstitutionNotifications::Notification SubstitutionNotifications::substituteNotification(
    const SubstituteAssignment& assignment, const Json& slot, const QHash<QString, QString>& teacherNames,
    const QHash<QString, QString>& classNames, const QStringList& workDays, const QStringList& departmentHeads) {
    Notification n;
    // The original and substitute teachers come before the heads, with repeats and empty ids
    // removed.
    n.recipients = recipients(
        QStringList{assignment.originalTeacherId, assignment.substituteTeacherId} + departmentHeads);
    n.title = QStringLiteral("تسجيل احتياط");
    const QStringList lines{
        QStringLiteral("تم تسجيل احتياط."),
        QStringLiteral("الحصة: ") + substitutionlabels::notificationSlotLabel(slot, classNames, workDays),
        QStringLiteral("المعلم الأصلي: ") + nameOr(teacherNames, assignment.originalTeacherId),
        QStringLiteral("المعلم الاحتياط: ") + nameOr(teacherNames, assignment.substituteTeacherId),
    };
    n.body = lines.join(QLatin1Char('\n'));
    n.metadata = Json::object();
    n.metadata["substitute_assignment_id"] = json::toStd(assignment.id);
    n.metadata["slot_id"] = json::toStd(assignment.slotId);
    n.metadata["original_teacher_id"] = json::toStd(assignment.originalTeacherId);
    n.metadata["substitute_teacher_id"] = json::toStd(assignment.substituteTeacherId);
    return n;
}

// --- Notifications

QCoro::Task<> SubstitutionNotifications::absenceCreated(SubstitutionsRepository records, SchoolRepository school,
                                                       TeacherAbsence absence) {
    // The look-ups catch their own failures. This try covers the builder and the send, so nothing
    // escapes to the provider's add, which awaits this coroutine.
    try {
        const QStringList heads = co_await _departmentHeadTeacherIds(records, absence.schoolId);
        const Notification n = absenceNotification(absence, heads);
        co_await notifyStakeholders(records, school, absence.schoolId, n.recipients, QStringLiteral("absence"),
                                    n.title, n.body, n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying absence stakeholders: ") + errorText(e));
    }
}

QCoro::Task<> SubstitutionNotifications::swapCreated(SubstitutionsRepository records, SchoolRepository school,
                                                    LessonSwap swap) {
    try {
        // Both slots in one read; one that cannot be read is labelled "غير متاح" and names no teacher.
        const QStringList slotIds{swap.firstSlotId, swap.secondSlotId};
        const QHash<QString, ScheduleSlotRow> slotRows = co_await records.fetchSlotDetailsMany(slotIds);
        // The map is keyed by the trimmed, lower-cased slot id, so the swap's ids are normalised
        // the same way before lookup. A slot missing from the map becomes a null Json.
        const Json first = slotRows.value(swap.firstSlotId.trimmed().toLower(), Json(nullptr));
        const Json second = slotRows.value(swap.secondSlotId.trimmed().toLower(), Json(nullptr));
        const QStringList heads = co_await _departmentHeadTeacherIds(records, swap.schoolId);
        // Entries may be "" when a slot or lesson is missing; namesOf drops them before the query.
        const QStringList teacherIds{lessonText(first, "teacher_id"), lessonText(second, "teacher_id"),
                                     lessonText(first, "partner_teacher_id"), lessonText(second, "partner_teacher_id")};
        const QHash<QString, QString> names = co_await _teacherNamesMap(school, swap.schoolId, teacherIds);
        const QStringList classIds = substitutionlabels::slotClassIds(first) + substitutionlabels::slotClassIds(second);
        const QHash<QString, QString> classNames = co_await _classNamesMap(school, swap.schoolId, classIds);
        const QStringList workDays = co_await _schoolWorkDays(school, swap.schoolId);
        const Notification n = swapNotification(swap, first, second, names, classNames, workDays, heads);
        co_await notifyStakeholders(records, school, swap.schoolId, n.recipients, QStringLiteral("swap"), n.title,
                                    n.body, n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying swap stakeholders: ") + errorText(e));
    }
}

QCoro::Task<> SubstitutionNotifications::substituteCreated(SubstitutionsRepository records, SchoolRepository school,
                                                          SubstituteAssignment assignment) {
    try {
        const QStringList heads = co_await _departmentHeadTeacherIds(records, assignment.schoolId);
        const QStringList teacherIds{assignment.originalTeacherId, assignment.substituteTeacherId};
        const QHash<QString, QString> names = co_await _teacherNamesMap(school, assignment.schoolId, teacherIds);
        const std::optional<ScheduleSlotRow> slot = co_await records.fetchSlotDetails(assignment.slotId);
        // A slot that no longer exists becomes a null Json, which gives no class ids and a
        // placeholder label.
        const Json slotRow = slot.value_or(Json(nullptr));
        const QHash<QString, QString> classNames =
            co_await _classNamesMap(school, assignment.schoolId, substitutionlabels::slotClassIds(slotRow));
        const QStringList workDays = co_await _schoolWorkDays(school, assignment.schoolId);
        const Notification n = substituteNotification(assignment, slotRow, names, classNames, workDays, heads);
        co_await notifyStakeholders(records, school, assignment.schoolId, n.recipients, QStringLiteral("substitute"),
                                    n.title, n.body, n.metadata);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error notifying substitute stakeholders: ") + errorText(e));
    }
}

// --- Look-ups of the notifications

QCoro::Task<QStringList> SubstitutionNotifications::_departmentHeadTeacherIds(SubstitutionsRepository records,
                                                                              QString schoolId) {
    // A failed read logs and returns an empty list, so the notice still reaches the teachers named
    // in the record.
    try {
        QStringList ids = co_await records.fetchDepartmentHeadIds(schoolId);
        co_return ids;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error fetching department heads: ") + errorText(e));
    }
    co_return QStringList{};
}

namespace {

// The names of the rows of `table` with the given ids; none when the read fails (the notification then
// goes out with the ids' placeholders rather than not at all).
QCoro::Task<QHash<QString, QString>> namesOf(SchoolRepository school, QString table, QString schoolId, QStringList ids,
                                             bool idForMissingName, QString failureLine) {
    QHash<QString, QString> names;
    try {
        // The ids go through recipients() first, so the query asks for each non-empty id once.
        const QList<Json> rows = co_await school.fetchIdNameRows(table, schoolId, SubstitutionNotifications::recipients(ids));
        for (const Json& row : rows) {
            const QString id = json::textOf(json::member(row, "id")).value_or(QString());
            if (id.isEmpty())
                continue;
            const std::optional<QString> name = json::textOf(json::member(row, "name"));
            // A row without a name shows as its id when idForMissingName is set (classes) and as
            // "—" otherwise (teachers).
            names.insert(id, name.value_or(idForMissingName ? id : QStringLiteral("—")));
        }
    } catch (const std::exception& e) {
        logDiagnostic(failureLine + errorText(e));
        // Clearing discards any names inserted before the failure, so a failed read always yields
        // an empty map.
        names.clear();
    }
    co_return names;
}

}  // namespace

QCoro::Task<QHash<QString, QString>> SubstitutionNotifications::_teacherNamesMap(SchoolRepository school,
                                                                                 QString schoolId,
                                                                                 QStringList teacherIds) {
    // namesOf takes every argument by value, so the task it returns owns copies and does not refer
    // to this wrapper's parameters after the wrapper returns.
    return namesOf(school, QStringLiteral("teachers"), schoolId, teacherIds, false,
                   QStringLiteral("Error fetching teacher names: "));
}

QCoro::Task<QHash<QString, QString>> SubstitutionNotifications::_classNamesMap(SchoolRepository school,
                                                                               QString schoolId,
                                                                               QStringList classIds) {
    // Classes are read with idForMissingName set, so a nameless class row shows its id.
    return namesOf(school, QStringLiteral("classes"), schoolId, classIds, true,
                   QStringLiteral("Error fetching class names: "));
}

QCoro::Task<QStringList> SubstitutionNotifications::_schoolWorkDays(SchoolRepository school, QString schoolId) {
    // Only the days are read, from at most one row: no row, no list or an empty one gives the default week.
    QStringList days;
    try {
        const Json stored = co_await school.fetchWorkDaysValue(schoolId);
        if (stored.is_array())
            for (const Json& day : stored)
                days << json::textOf(day).value_or(QString());
    } catch (const std::exception&) {
        // The default week, as the label needs one; no diagnostic line.
        days.clear();
    }
    // Slot day indexes count over the normalised list; the label must count the same way.
    co_return normalizeWorkDays(days);
}

// --- Sending

QStringList SubstitutionNotifications::recipients(const QStringList& teacherIds) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : teacherIds) {
        // Ids are compared exactly, so two ids differing only in case stay two recipients here,
        // though noticeId would treat them alike.
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        out << id;
    }
    return out;
}

QCoro::Task<> SubstitutionNotifications::notifyStakeholders(SubstitutionsRepository records, SchoolRepository school,
                                                            QString schoolId, QStringList teacherIds, QString kind,
                                                            QString title, QString body, Json metadata) {
    const QStringList to = recipients(teacherIds);
    if (to.isEmpty())
        co_return;

    Json rows = Json::array();
    Json ids = Json::array();
    for (const QString& teacherId : to) {
        Json row = Json::object();
        // The id depends on the recipient as well as the notice. Each teacher gets their own row,
        // and a resend of the same notice to the same teacher yields the same id.
        row["id"] = noticeId(schoolId, teacherId, kind, title, body, metadata).toStdString();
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
        // All rows go in one insert. A failure is logged and the push below is still attempted.
        co_await records.insertTeacherNotifications(rows);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Web SubstitutionFcmNotifier: insert logs failed: ") + errorText(e));
    }

    Json call = Json::object();
    call["school_id"] = schoolId.toStdString();
    call["kind"] = kind.toStdString();
    call["title"] = title.toStdString();
    call["body"] = body.toStdString();
    call["teacher_ids"] = std::move(ids);
    try {
        // The push goes through the school repository; a failure is only logged.
        co_await school.notifySubstitutionFcm(call);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Web SubstitutionFcmNotifier: invoke failed: ") + errorText(e));
    }
}
