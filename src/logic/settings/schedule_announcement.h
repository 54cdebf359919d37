#pragma once

#include "utils/json.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The announcement of a new timetable without widgets or backend: its texts, who is addressed in which
// call, and what is read back and logged.

struct AnnouncementTexts {
    QString teacherBody;
    QString generalStudentBody;
    QString classTemplate;  // holds "{className}"
};

inline const QString kAnnouncementTitle = QStringLiteral("الجدول المدرسي");
inline const QString kAnnouncementKind = QStringLiteral("new_schedule");

// The date as "yyyy/MM/dd" with Western digits; a blank name reads "المدرسة".
AnnouncementTexts announcementTexts(const QDate& today, const QString& schoolName);
// The class template with its first "{className}" replaced by the name, or "—" when it is empty.
QString classAnnouncementBody(const QString& classTemplate, const QString& className);
// What the dialog shows: the three texts under their headings.
QString announcementPreview(const AnnouncementTexts& texts, const QString& classPreviewName);

// The school's teacher ids as text, blanks and repeats dropped, read order kept.
QStringList announcementTeacherIds(const QList<Json>& teacherRows);

// Active student accounts divided into the whole-school list and one group per class, in the order of
// each class's first account. An account without a scope is a whole-school one; a class account
// without a class id, and any account without an id, is not addressed.
struct StudentAudience {
    QStringList general;
    QList<QPair<QString, QStringList>> classes;  // class id → account ids

    bool isEmpty() const { return general.isEmpty() && classes.isEmpty(); }
};
StudentAudience groupStudentAccounts(const QList<Json>& accountRows);

// The three numbers of the function's answer: missing ones 0, fractions truncated.
struct AnnouncementDelivery {
    int sent = 0;
    int sentTeachers = 0;
    int sentStudents = 0;
};
AnnouncementDelivery readDelivery(const Json& answer);

// The request body of one call, keys in the function's order.
Json announcementRequest(const QString& schoolId, const QString& body, const QStringList& teacherIds,
                         const QStringList& studentIds);
// The log row of one call.
Json announcementLogRow(const QString& schoolId, int scheduleVersion, const QString& body, const QString& scope,
                        const std::optional<QString>& classId, const AnnouncementDelivery& delivery,
                        int requestedTeachers, int requestedStudents, const std::optional<QString>& createdBy);
// The closing message for the sum of what the calls answered, naming the version announced: the school's
// active version when the announcement was sent.
QString announcementResultMessage(const AnnouncementDelivery& total, int activeVersion);
