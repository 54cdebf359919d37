// The repositories against tavro-backend: paged slot reads at their page boundaries, the master read's
// version filter, the whole-timetable save (its refusal, its transaction and its version), lessons,
// and the per-version teacher overrides.
#include "backend_test_session.h"
#include "data/services/repositories.h"

#include <QFile>
#include <QSet>
#include "test_main.h"

namespace {

QStringList idsOf(const ScheduleSlotRows& rows) {
    QStringList ids;
    for (const Json& r : rows)
        ids << json::textOr(r, "id");
    return ids;
}

QSet<QString> idSet(const QStringList& ids) {
    return QSet<QString>(ids.begin(), ids.end());
}

QString randomId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

class TestRepositories : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(kDiagnosticLogRules); }

    // A read ends with the first page shorter than the page size: an exact multiple takes one more,
    // empty, request. Every row comes once.
    void pagedReadAtPageBoundaries_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<int>("requests");
        QTest::addRow("999 plain") << 999 << false << 1;
        QTest::addRow("1000 plain") << 1000 << false << 2;
        QTest::addRow("1001 plain") << 1001 << false << 2;
        QTest::addRow("399 embedded") << 399 << true << 1;
        QTest::addRow("400 embedded") << 400 << true << 2;
        QTest::addRow("401 embedded") << 401 << true << 2;
    }
    void pagedReadAtPageBoundaries() {
        QFETCH(int, rows);
        QFETCH(bool, embedded);
        QFETCH(int, requests);
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 2);
        const QStringList stored = s.addSlots(lesson, 2, rows);
        s.addSlots(lesson, 1, 3);  // another version, never read
        const Repositories repos(s.client());

        RequestCounter counter;
        const ScheduleSlotRows read =
            embedded ? runTask(repos.timetable.fetchMasterSchedule(s.schoolId(), 2))
                     : runTask(repos.timetable._pagedSelectScheduleSlots(s.schoolId(), 2, QStringLiteral("id, lesson_id")));
        QCOMPARE(counter.count("GET", "/rest/v1/schedule_slots"), requests);
        const QStringList ids = idsOf(read);
        QCOMPARE(ids.size(), rows);
        QCOMPARE(idSet(ids), idSet(stored));
        if (embedded)
            QCOMPARE(json::textOr(read.front()["lesson"]["subject"], "name"), QStringLiteral("رياضيات"));
    }

    // Batches of 400 in list order, each moving the revision as it stores its rows; nothing is sent for an
    // empty list.
    void batchedSlotInsert() {
        const OwnerSession s(m_backend);
        s.widenWeek();
        // A lesson of no class or teacher, with periods enough for every row: none is left out.
        const QString lesson = s.lesson(s.subject(), 1, Json{{"class_ids", Json::array()}, {"periods_count", 801}});
        ScheduleSlotRows rows;
        for (int i = 0; i < 801; ++i)
            rows.append(Json{{"school_id", s.schoolId().toStdString()},
                             {"lesson_id", lesson.toStdString()},
                             {"day_index", i % 5},
                             {"period_index", i % 10},
                             {"schedule_version", 1}});
        const TimetableRepository timetable(s.client());
        RequestCounter counter;
        runTask(timetable.insertScheduleSlots({}));
        QCOMPARE(counter.count("POST", "/rest/v1/rpc/insert_schedule_rows"), 0);
        runTask(timetable.insertScheduleSlots(rows));
        QCOMPARE(counter.count("POST", "/rest/v1/rpc/insert_schedule_rows"), 3);
        QCOMPARE(s.select("schedule_slots", "select=id").size(), 801u);
        QCOMPARE(runTask(timetable.fetchScheduleRevision(s.schoolId(), 1)), qint64(3));
    }

    // An undo puts back a period of a lesson whose partner takes only its second block (Monday), beside
    // another lesson of the partner: on Sunday (the first block) the partner is free and the period comes
    // back; on Monday it is refused for the partner, as the editors count a partner.
    void undoBesideAPartnersOtherBlock_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("back");
        QTest::addRow("Sunday, the partner's free block") << 0 << true;
        QTest::addRow("Monday, the partner's block") << 1 << false;
    }
    void undoBesideAPartnersOtherBlock() {
        QFETCH(int, day);
        QFETCH(bool, back);
        const OwnerSession s(m_backend);
        const QString subject = s.subject();
        const std::string hani = s.teacher(QStringLiteral("هاني")).toStdString();
        const std::string ahmad = s.teacher(QStringLiteral("أحمد")).toStdString();
        const QString shared = s.lesson(subject, 1, Json{{"teacher_id", hani}, {"partner_teacher_id", ahmad},
                                                         {"partner_lesson_indices", Json::array({1})},
                                                         {"class_ids", Json::array({"c1"})}, {"periods_count", 2}});
        const QString other = s.lesson(subject, 1, Json{{"teacher_id", ahmad}, {"class_ids", Json::array({"c2"})},
                                                        {"periods_count", 2}});
        const auto row = [&](const QString& lesson, int d) {
            return Json{{"school_id", s.schoolId().toStdString()}, {"lesson_id", lesson.toStdString()},
                        {"day_index", d}, {"period_index", 0}, {"schedule_version", 1}, {"is_locked", false}};
        };
        s.insert("schedule_slots", Json::array({row(shared, 1 - day), row(other, 0), row(other, 1)}));
        const TimetableRepository timetable(s.client());
        const SlotRowsInserted answer = runTask(timetable.insertDeletedRows(
            s.schoolId(), 1, {row(shared, day)}, runTask(timetable.fetchScheduleRevision(s.schoolId(), 1))));
        QCOMPARE(answer.inserted, back ? 1 : 0);
        QCOMPARE(s.select("schedule_slots", "lesson_id=eq." + shared).size(), size_t(back ? 2 : 1));
        if (!back)
            QCOMPARE(answer.leftOut.at(0).reason, SlotRowsInserted::LeftOut::Reason::Teacher);
    }

    // Only slots whose lesson exists and belongs to the version read; one diagnostic line counts the
    // others. Without a version the school's active one is read.
    void masterReadKeepsTheVersionsLessons() {
        const OwnerSession s(m_backend);
        const QString subject = s.subject();
        const QString v1 = s.lesson(subject, 1);
        const QString v2 = s.lesson(subject, 2);
        const QStringList kept = s.addSlots(v1, 1, 2);
        s.addSlots(v2, 1, 1);  // a version-2 lesson placed in version 1
        const QStringList active = s.addSlots(v2, 2, 3);
        const Repositories repos(s.client());

        QTest::ignoreMessage(QtDebugMsg, "fetchMasterSchedule: استبعاد 1 خانة lesson_id لا يطابق schedule_version=1");
        const ScheduleSlotRows rows = runTask(repos.timetable.fetchMasterSchedule(s.schoolId(), 1));
        QCOMPARE(idSet(idsOf(rows)), idSet(kept));
        for (const Json& row : rows) {
            QCOMPARE(json::textOr(row["lesson"], "id"), v1);
            QVERIFY(row["lesson"]["subject"].is_object());
        }

        s.setActiveVersion(2);
        QCOMPARE(idSet(idsOf(runTask(repos.timetable.fetchMasterSchedule(s.schoolId())))), idSet(active));
    }

    // Display reads stay neutral; their strict forms throw.
    void failedReadsNeutralAndStrict() {
        const OwnerSession s(m_backend);
        const Repositories repos(s.client());
        const QString unknown = randomId();  // no school this owner can read

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching school data: "));
        QCOMPARE(runTask(repos.school.fetchSchoolData(unknown)), School::defaultSchool(unknown));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(repos.school.fetchSchoolDataStrict(unknown)));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(repos.timetable.fetchMasterScheduleStrict(unknown)));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(repos.lessons.fetchAllLessonsStrict(unknown)));

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching school data: "));
        QVERIFY(runTask(repos.timetable.fetchMasterSchedule(unknown)).isEmpty());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching school data: "));
        QVERIFY(runTask(repos.lessons.fetchAllLessons(unknown)).isEmpty());

        const School school = runTask(repos.school.fetchSchoolDataStrict(s.schoolId()));
        QCOMPARE(school.id, s.schoolId());
        QCOMPARE(school.name, QStringLiteral("مدرسة الاختبار"));
        QCOMPARE(runTask(repos.school.fetchActiveScheduleVersion(s.schoolId())), 1);
    }

    // An empty save is refused before anything is touched, unless asked for explicitly.
    void emptySaveNeedsAllowEmpty() {
        const OwnerSession s(m_backend);
        const QStringList stored = s.addSlots(s.lesson(s.subject()), 1, 4);
        const Repositories repos(s.client());

        RequestCounter counter;
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Error saving manual changes: " + TimetableRepository::emptySaveRefusal));
        QCOMPARE(failureOf(repos.timetable.saveManualChanges(s.schoolId(), {}, false)), TimetableRepository::emptySaveRefusal);
        QCOMPARE(counter.count("POST", "/rest/v1/rpc/replace_schedule_slots"), 0);
        const Json kept = s.select("schedule_slots");
        QCOMPARE(idSet(idsOf(QList<Json>(kept.begin(), kept.end()))), idSet(stored));

        runTask(repos.timetable.saveManualChanges(s.schoolId(), {}, true));
        QCOMPARE(s.select("schedule_slots").size(), 0u);
    }

    // The save rewrites the version with the rows it is given, cleaned; other versions stay.
    void saveReplacesTheVersion() {
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 1, Json{{"periods_count", 5}});
        const QString room = s.classroom();
        s.addSlots(lesson, 1, 5);
        const QStringList otherVersion = s.addSlots(lesson, 2, 2);
        s.setActiveVersion(1);
        const Repositories repos(s.client());

        const std::string l = lesson.toStdString();
        const ScheduleSlotRows rows{
            Json{{"lesson_id", l}, {"day_index", 0}, {"period_index", 1}, {"assigned_room_id", "  "}},
            Json{{"lesson_id", l}, {"day_index", 1}, {"period_index", 2}, {"assigned_room_id", " " + room.toStdString()},
                 {"is_locked", true}},
            // Keys of an editor's entry other than the slot's own are not written.
            Json{{"id", randomId().toStdString()}, {"lesson_id", l}, {"day_index", 2}, {"period_index", 3},
                 {"is_locked", nullptr}, {"lesson", {{"id", l}}}, {"school_id", randomId().toStdString()},
                 {"schedule_version", 3}},
        };
        runTask(repos.timetable.saveManualChanges(s.schoolId(), rows, false));

        const Json stored = s.select("schedule_slots", "schedule_version=eq.1&order=day_index");
        QCOMPARE(stored.size(), 3u);
        QCOMPARE(stored[0]["assigned_room_id"], Json(nullptr));
        QCOMPARE(stored[0]["is_locked"], Json(false));
        QCOMPARE(json::textOr(stored[1], "assigned_room_id"), room);
        QCOMPARE(stored[1]["is_locked"], Json(true));
        QCOMPARE(stored[2]["is_locked"], Json(false));
        QCOMPARE(json::textOr(stored[2], "school_id"), s.schoolId());
        QCOMPARE(stored[2]["schedule_version"], Json(1));
        QCOMPARE(s.select("schedule_slots", "schedule_version=eq.2").size(), 2u);
        Q_UNUSED(otherVersion);

        runTask(repos.timetable.insertSingleSlot(s.schoolId(), lesson, 4, 6, QStringLiteral(" "), 3));
        const Json single = s.select("schedule_slots", "schedule_version=eq.3").at(0);
        QCOMPARE(single["assigned_room_id"], Json(nullptr));
        QCOMPARE(single["is_locked"], Json(false));
        QCOMPARE(single["period_index"], Json(6));
    }

    // A save that fails after the delete has run leaves the previous timetable as it was.
    void failedSaveKeepsThePreviousTimetable() {
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject(), 1, Json{{"periods_count", 3}});
        const QStringList before = s.addSlots(lesson, 1, 3);
        const Repositories repos(s.client());

        const std::string l = lesson.toStdString();
        const ScheduleSlotRows broken{
            Json{{"lesson_id", l}, {"day_index", 4}, {"period_index", 0}},
            Json{{"lesson_id", l}, {"day_index", 4}, {"period_index", 1}},
            Json{{"lesson_id", l}, {"day_index", nullptr}, {"period_index", 2}},  // refused by the table
        };
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error saving manual changes: "));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(repos.timetable.saveManualChanges(s.schoolId(), broken, false, 1)));
        const Json after = s.select("schedule_slots", "select=id");
        QStringList afterIds;
        for (const Json& r : after)
            afterIds << OwnerSession::idOf(r);
        QCOMPARE(idSet(afterIds), idSet(before));

        // Slots naming a lesson that does not exist are left out of a save (another machine deleted it); a save
        // of nothing else would empty the timetable unasked, and is refused as a whole.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error saving manual changes: "));
        const ScheduleSlotRows unknownLesson{Json{{"lesson_id", randomId().toStdString()}, {"day_index", 0},
                                                  {"period_index", 0}}};
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(repos.timetable.saveManualChanges(s.schoolId(), unknownLesson, false, 1)));
        QCOMPARE(s.select("schedule_slots").size(), 3u);
    }

    // Without a version the writes take the active one; when the school cannot be read they write
    // nothing rather than version 1.
    void writesNeverFallBackToVersionOne() {
        const OwnerSession s(m_backend);
        const QString lesson = s.lesson(s.subject());
        s.addSlots(lesson, 1, 2);
        s.addSlots(lesson, 2, 2);
        s.setActiveVersion(2);
        const Repositories repos(s.client());

        runTask(repos.timetable.deleteSlotAt(s.schoolId(), lesson, 0, 0));
        QCOMPARE(s.select("schedule_slots", "schedule_version=eq.2").size(), 1u);
        QCOMPARE(s.select("schedule_slots", "schedule_version=eq.1").size(), 2u);

        // The same school id seen by an owner who cannot read it: the version is unknown.
        const OwnerSession other(m_backend);
        const Repositories blind(other.client());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^❌ فشل الحذف: "));
        runTask(blind.timetable.deleteSlot(s.schoolId(), lesson));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error saving manual changes: "));
        QVERIFY_THROWS_EXCEPTION(BackendError, runTask(blind.timetable.saveManualChanges(s.schoolId(), {}, true)));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error adding lesson: "));
        QCOMPARE(runTask(blind.lessons.addLesson(Lesson({.id = {}, .subjectId = randomId(), .classIds = {"c"}}),
                                                 s.schoolId())),
                 Json(nullptr));
        QCOMPARE(s.select("schedule_slots").size(), 3u);

        runTask(repos.timetable.deleteSlot(s.schoolId(), lesson));
        QCOMPARE(s.select("schedule_slots", "schedule_version=eq.2").size(), 0u);
        QCOMPARE(s.select("schedule_slots", "schedule_version=eq.1").size(), 2u);
    }

    void addLessonNumbersAfterTheHighest_data() {
        QTest::addColumn<QList<int>>("existing");  // display orders already in the version (-1: null)
        QTest::addColumn<int>("expected");
        QTest::addRow("no lessons") << QList<int>{} << 0;
        QTest::addRow("highest 7") << QList<int>{3, 7, 1} << 8;
        QTest::addRow("nulls last") << QList<int>{-1, 2} << 3;
    }
    void addLessonNumbersAfterTheHighest() {
        QFETCH(QList<int>, existing);
        QFETCH(int, expected);
        const OwnerSession s(m_backend);
        const QString subject = s.subject();
        for (int order : existing)
            s.lesson(subject, 2, Json{{"display_order", order < 0 ? Json(nullptr) : Json(order)}});
        s.lesson(subject, 1, Json{{"display_order", 50}});  // another version
        s.setActiveVersion(2);
        const Repositories repos(s.client());

        const Lesson lesson({.id = {},
                             .subjectId = subject,
                             .teacherId = QStringLiteral(" "),
                             .classIds = {"a", "b"},
                             .periodsCount = 3,
                             .duration = 2,
                             .scheduleVersion = 1});
        const Json row = runTask(repos.lessons.addLesson(lesson, s.schoolId()));
        QCOMPARE(row["display_order"], Json(expected));
        QCOMPARE(row["schedule_version"], Json(2));
        QCOMPARE(row["teacher_id"], Json(nullptr));
        QCOMPARE(row["weekly_lessons"], Json(6));
        QCOMPARE(json::textOr(row, "school_id"), s.schoolId());
    }

    // partner_lesson_indices travels in every write, so null ("every block") can be written back.
    void updateLessonWritesPartnerIndices() {
        const OwnerSession s(m_backend);
        const QString partner = s.teacher(QStringLiteral("شريك"));
        const QString id =
            s.lesson(s.subject(), 1, Json{{"partner_teacher_id", partner.toStdString()},
                                          {"partner_lesson_indices", Json::array({0, 2})}});
        const Repositories repos(s.client());
        const QList<Lesson> lessons = runTask(repos.lessons.fetchAllLessons(s.schoolId(), 1));
        QCOMPARE(lessons.size(), 1);
        Lesson lesson = lessons.front();
        QCOMPARE(lesson.partnerLessonIndices, std::optional<QList<int>>(QList<int>{0, 2}));

        lesson.partnerLessonIndices.reset();
        lesson.specificRoomId = QString();
        QVERIFY(runTask(repos.lessons.updateLesson(lesson)));
        const Json stored = s.select("lessons", "id=eq." + id).at(0);
        QCOMPARE(stored["partner_lesson_indices"], Json(nullptr));
        QCOMPARE(stored["specific_room_id"], Json(nullptr));
        QCOMPARE(json::textOr(stored, "partner_teacher_id"), partner);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error updating lesson: "));
        lesson.subjectId = randomId();  // no such subject
        QVERIFY(!runTask(repos.lessons.updateLesson(lesson)));
    }

    // Deleting a lesson takes its slots in every version with it.
    void deleteLessonRemovesItsSlotsEverywhere() {
        const OwnerSession s(m_backend);
        const QString subject = s.subject();
        const QString gone = s.lesson(subject);
        const QString stays = s.lesson(subject);
        s.addSlots(gone, 1, 2);
        s.addSlots(gone, 2, 2);
        s.addSlots(gone, 3, 1);
        const QStringList kept = s.addSlots(stays, 1, 2);
        const Repositories repos(s.client());

        QVERIFY(runTask(repos.lessons.deleteLesson(gone, s.schoolId())));
        QCOMPARE(s.select("lessons", "id=eq." + gone).size(), 0u);
        const Json left = s.select("schedule_slots");
        QCOMPARE(left.size(), 2u);
        for (const Json& r : left)
            QCOMPARE(json::textOr(r, "lesson_id"), stays);
    }

    // One override row per (school, teacher, version): a second write updates it in place.
    // The owner's one school, made twice (as the sign-up screen and the gate both do after a sign-up):
    // the second yields the first's id, and the database logs no refused insert on the owner's key.
    void defaultSchoolIsMadeOnce() {
        const TestOwner account = m_backend.createUser();
        const OwnerSession s(m_backend, account);
        const SchoolRepository school(s.client());
        const QString made = runTask(school.insertDefaultSchool(account.userId));
        QVERIFY(!made.isEmpty());
        QCOMPARE(runTask(school.insertDefaultSchool(account.userId)), made);
        QCOMPARE(runTask(school.findOwnerSchoolId(account.userId)), made);
        QFile log(m_backend.dataDir() + QStringLiteral("/postgres.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains(("(owner_id)=(" + account.userId + ")").toUtf8()));
    }

    void teacherOverridesPerVersion() {
        const OwnerSession s(m_backend);
        const QString a = s.teacher(QStringLiteral("أ"));
        const QString b = s.teacher(QStringLiteral("ب"));
        const Repositories repos(s.client());

        QVERIFY(runTask(repos.teachers.fetchTeacherScheduleOverrides(s.schoolId(), 2)).isEmpty());
        const Json first{{"الأحد", {{"0", "اجتماع"}}}};
        const Json second{{"الاثنين", {{"3", nullptr}, {"1", nullptr}}}};
        runTask(repos.teachers.upsertTeacherScheduleOverride(s.schoolId(), a, 2, first, true));
        runTask(repos.teachers.upsertTeacherScheduleOverride(s.schoolId(), a, 2, second, false));
        runTask(repos.teachers.upsertTeacherScheduleOverride(s.schoolId(), a, 3, first, true));
        s.insert("teacher_schedule_overrides", Json{{"teacher_id", b.toStdString()},
                                                   {"schedule_version", 2},
                                                   {"unavailable_slots", nullptr},
                                                   {"is_timetable_locked", nullptr}});

        QCOMPARE(s.select("teacher_schedule_overrides", "teacher_id=eq." + a).size(), 2u);
        const TeacherScheduleOverrides v2 = runTask(repos.teachers.fetchTeacherScheduleOverrides(s.schoolId(), 2));
        QCOMPARE(v2.size(), 2);
        QCOMPARE(v2.value(a), (TeacherScheduleOverride{second, false}));
        QCOMPARE(v2.value(b), (TeacherScheduleOverride{nullptr, false}));
        QCOMPARE(runTask(repos.teachers.fetchTeacherScheduleOverrides(s.schoolId(), 3)).value(a),
                 (TeacherScheduleOverride{first, true}));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestRepositories)
#include "test_repositories.moc"
