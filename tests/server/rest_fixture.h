#pragma once

// Small helpers shared by the REST tests: inserting rows and reading answers as one owner.

#include "test_backend.h"

#include <QTest>

inline const TestHeaders kRepresentation = {{"Prefer", "return=representation"}};
inline const TestHeaders kSingleObject = {{"Accept", "application/vnd.pgrst.object+json"}};

// Inserts `rows` (an object or an array) into `table` as `owner` and returns the inserted rows (a busy
// server waited out, as the application waits it out); fails the test (through QVERIFY in the caller's
// frame) when the status is not 201.
inline Json insertRows(const TestBackend& b, const TestOwner& owner, const QString& table, const Json& rows)
{
    const TestResponse r = b.requestWhenServed("POST", "/rest/v1/" + table, rows, owner.accessToken, kRepresentation);
    if (r.status != 201)
        qWarning("insert into %s failed: %d %s", qPrintable(table), r.status, r.raw.constData());
    return r.status == 201 ? r.body : Json();
}

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// A subject, a lesson of it, and `slots` slots of that lesson in version 1 for the owner's school.
struct TimetableRows {
    Json subject;
    Json lesson;
    Json slotRows;
};

inline TimetableRows makeTimetable(const TestBackend& b, const TestOwner& o, int slotCount)
{
    TimetableRows t;
    t.subject = insertRows(b, o, "subjects", {{"school_id", str(o.schoolId)}, {"name", "رياضيات"}}).at(0);
    t.lesson = insertRows(b, o, "lessons",
                          {{"school_id", str(o.schoolId)}, {"subject_id", t.subject["id"]},
                           {"class_ids", Json::array({"c1", "c2"})}, {"periods_count", 3}, {"duration", 2},
                           {"schedule_version", 1}})
                   .at(0);
    Json rows = Json::array();
    for (int i = 0; i < slotCount; ++i)
        rows.push_back({{"school_id", str(o.schoolId)}, {"lesson_id", t.lesson["id"]}, {"day_index", i % 5},
                        {"period_index", i / 5}, {"schedule_version", 1}});
    t.slotRows = slotCount ? insertRows(b, o, "schedule_slots", rows) : Json::array();
    return t;
}
