// Statistics and saved copies against tavro-backend: the calculation stored and read back, the
// provider's rules, and saving, restoring and deleting snapshots (the restore in one transaction).
#include "backend_test_session.h"
#include "data/services/lessons_repository.h"
#include "stored_cells.h"
#include "logic/statistics/statistics_provider.h"
#include "logic/statistics/versions_provider.h"

#include "test_main.h"

namespace {

QStringList idsOf(const OwnerSession& o, int version)
{
    QStringList ids;
    for (const Json& r : o.select("schedule_slots", QStringLiteral("schedule_version=eq.%1").arg(version)))
        ids << OwnerSession::idOf(r);
    return ids;
}

// Names as they are: the texts' own words are what these tests read.
QString plainName(const QString& name)
{
    return name;
}

}  // namespace

class TestStatisticsBackend : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    // A calculation is stored and the newest row of the version is read back by the provider; another
    // version without rows gives none.
    void calculateStoreAndReadBack()
    {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString t1 = o.teacher(QStringLiteral("أحمد"), Json{{"target_periods_per_week", 4}});
        const QString cls = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString room = o.classroom();
        const QString lesson = o.lesson(subject, 1,
                                        Json{{"teacher_id", t1.toStdString()}, {"class_ids", Json::array({cls.toStdString()})},
                                             {"periods_count", 5}});
        o.addSlots(lesson, 1, 3, Json{{"assigned_room_id", room.toStdString()}});

        const StatisticsRepository repository(o.client());
        QVERIFY(runTask(repository.fetchLatestStatistics(o.schoolId(), 1)).is_null());
        StatisticsProvider provider(repository);
        QVERIFY(runTask(provider.calculateAndSaveStatistics(o.schoolId(), 1)));
        QVERIFY(!provider.isLoading());
        QVERIFY(provider.statistics());
        const ScheduleStatistics& s = *provider.statistics();
        QCOMPARE(s.totalLessons, 5);
        QCOMPARE(s.assignedLessons, 3);
        QCOMPARE(s.unassignedLessons, 2);
        QCOMPARE(s.teachersStats.at(t1.toStdString()).at("utilization_percentage"), Json(75));
        QCOMPARE(s.classesStats.at(cls.toStdString()).at("assigned_lessons"), Json(3));
        QCOMPARE(s.roomsUtilization.at(room.toStdString()), Json(3));

        // A second calculation after a change: the newest row wins.
        o.addSlots(lesson, 1, 4);  // cells 0..3 again: one more than before on top of the first three
        QVERIFY(runTask(provider.calculateAndSaveStatistics(o.schoolId(), 1)));
        QCOMPARE(provider.statistics()->assignedLessons, 7);
        QCOMPARE(o.select("schedule_statistics").size(), size_t(2));

        runTask(provider.fetchLatestStatistics(o.schoolId(), 2));
        QVERIFY(!provider.statistics());
    }

    // A lesson whose only class was deleted is taught to nobody: neither planned nor unplaced. A merged lesson
    // that keeps one of its classes still counts in full.
    void lessonsOfDeletedClassesAreNotUnplaced()
    {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString kept = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الأول"}}));
        const QString gone = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "الثاني"}}));
        const QString placed =
            o.lesson(subject, 1, Json{{"class_ids", Json::array({kept.toStdString()})}, {"periods_count", 3}});
        o.addSlots(placed, 1, 2);
        o.lesson(subject, 1, Json{{"class_ids", Json::array({gone.toStdString()})}, {"periods_count", 4}});
        o.lesson(subject, 1, Json{{"class_ids", Json::array({gone.toStdString(), kept.toStdString()})}, {"periods_count", 5}});
        o.remove("classes", gone);

        StatisticsProvider provider{StatisticsRepository(o.client())};
        QVERIFY(runTask(provider.calculateAndSaveStatistics(o.schoolId(), 1)));
        const ScheduleStatistics& s = *provider.statistics();
        QCOMPARE(s.totalLessons, 8);  // 3 + 5
        QCOMPARE(s.assignedLessons, 2);
        QCOMPARE(s.unassignedLessons, 6);
    }

    // A stored row the record refuses: kept figures stay only for the same version.
    void refusedRowsAndLatestRequest()
    {
        const OwnerSession o(m_backend);
        StatisticsProvider provider(StatisticsRepository(o.client()));
        QVERIFY(runTask(provider.calculateAndSaveStatistics(o.schoolId(), 1)));
        QVERIFY(provider.statistics());
        o.insertOne("schedule_statistics", Json{{"schedule_version", 1}, {"teachers_stats", Json::array({1})}});
        o.insertOne("schedule_statistics", Json{{"schedule_version", 2}, {"days_distribution", "x"}});
        runTask(provider.fetchLatestStatistics(o.schoolId(), 1));
        QVERIFY(provider.statistics());  // same version: the previous figures stay
        runTask(provider.fetchLatestStatistics(o.schoolId(), 2));
        QVERIFY(!provider.statistics());  // never version 1's figures under version 2

        // Two overlapping reads: the one asked for last decides, whichever ends first.
        QVERIFY(runTask(provider.calculateAndSaveStatistics(o.schoolId(), 3)));
        auto first = provider.fetchLatestStatistics(o.schoolId(), 2);
        auto second = provider.fetchLatestStatistics(o.schoolId(), 3);
        runTask(std::move(first));
        runTask(std::move(second));
        QVERIFY(!provider.isLoading());
        QVERIFY(provider.statistics());
        QCOMPARE(provider.statistics()->scheduleVersion, 3);
    }

    // Save: all columns of the version's rows, null description, counts; an empty version stores [] and
    // three zeros; the list is newest first and deleting a missing id reports success.
    void saveListAndDelete()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject());
        o.addSlots(lesson, 1, 3);
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("الأولى"), std::nullopt)));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 2, QStringLiteral("فارغة"), QStringLiteral("وصف"))));
        QCOMPARE(versions.snapshots().size(), 2);
        QCOMPARE(versions.snapshots().at(0).name, QStringLiteral("فارغة"));  // newest first
        QCOMPARE(versions.snapshots().at(1).description, std::nullopt);

        const Json rows = o.select("schedule_snapshots", QStringLiteral("order=created_at.asc"));
        QCOMPARE(rows.at(0)["snapshot_data"].size(), size_t(3));
        QVERIFY(rows.at(0)["snapshot_data"][0].contains("is_locked"));
        QCOMPARE(rows.at(0)["metadata"].dump(), std::string(R"({"total_slots":3,"assigned_slots":3,"unassigned_slots":0})"));
        QCOMPARE(rows.at(0)["created_by"], Json(o.owner.userId.toStdString()));
        QCOMPARE(rows.at(1)["snapshot_data"].dump(), std::string("[]"));
        QCOMPARE(rows.at(1)["metadata"].dump(), std::string(R"({"total_slots":0,"assigned_slots":0,"unassigned_slots":0})"));

        QVERIFY(runTask(versions.deleteSnapshot(versions.snapshots().at(0).id, o.schoolId())));
        QCOMPARE(versions.snapshots().size(), 1);
        QVERIFY(runTask(versions.deleteSnapshot(QUuid::createUuid().toString(QUuid::WithoutBraces), o.schoolId())));
        QCOMPARE(versions.snapshots().size(), 1);
    }

    // A copy larger than the backend keeps (about 45,000 slots, 9 MB) is refused, and the provider says so;
    // the list of copies is read without their slot data.
    void copiesPastTheBoundAreRefusedForTheirSize()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject());
        const TestSql sql(m_backend);
        const TestSql::Result many = sql.exec("insert into public.schedule_slots (school_id, lesson_id, day_index, "
                                              "period_index, schedule_version) select $1::uuid, $2::uuid, g % 5, "
                                              "(g / 5) % 7, 1 from generate_series(1, 45000) g",
                                              {o.schoolId(), lesson});
        QVERIFY2(many.ok(), qPrintable(many.message));
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(!runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("كبيرة"), std::nullopt)));
        QVERIFY(versions.lastSaveTooLarge());
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 2, QStringLiteral("صغيرة"), std::nullopt)));
        QVERIFY(!versions.lastSaveTooLarge());
        QCOMPARE(versions.snapshots().size(), 1);

        const QList<Json> listed = runTask(TimetableRepository(o.client()).fetchScheduleSnapshots(o.schoolId()));
        QCOMPARE(listed.size(), 1);
        QVERIFY(!listed.at(0).contains("snapshot_data"));
        QCOMPARE(listed.at(0)["name"], Json("صغيرة"));
    }

    // Restore: a slot still locked is kept once, an unchanged saved slot keeps its row, a slot deleted
    // meanwhile comes back as a new row, other versions are untouched; an empty copy clears the unlocked
    // slots.
    void restoreKeepsLockedSlotOnce()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 3}});
        const QString lesson2 = o.lesson(o.subject(QStringLiteral("علوم")), 2, Json{{"periods_count", 2}});
        const QStringList ids = o.addSlots(lesson, 1, 3);
        o.patch("schedule_slots", QStringLiteral("id=eq.") + ids.at(0), Json{{"is_locked", true}});
        o.addSlots(lesson2, 2, 2);
        const QStringList savedCells = storedCellsOf(o, 1);
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;

        // The timetable changes: one unlocked slot goes, another cell is added.
        o.backend.request("DELETE", "/rest/v1/schedule_slots?id=eq." + ids.at(1), nullptr, o.owner.accessToken);
        o.addSlots(lesson, 1, 6);
        QVERIFY(storedCellsOf(o, 1) != savedCells);

        QVERIFY(runTask(versions.restoreSnapshot(snapshot, o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), savedCells);
        const QStringList after = idsOf(o, 1);
        QVERIFY(after.contains(ids.at(0)));   // the kept locked row
        QVERIFY(after.contains(ids.at(2)));   // unchanged, although a second row shared its cell
        QVERIFY(!after.contains(ids.at(1)));  // deleted meanwhile: back as a new row
        QCOMPARE(storedCellsOf(o, 2).size(), 2);

        // Restoring again gives the same timetable: the snapshot stays.
        QVERIFY(runTask(versions.restoreSnapshot(snapshot, o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), savedCells);

        // A copy of an empty version 3, restored: version 3's unlocked slots go, the locked one stays.
        const QString lesson3 = o.lesson(o.subject(QStringLiteral("لغة")), 3);
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 3, QStringLiteral("فارغة"), std::nullopt)));
        const QStringList v3 = o.addSlots(lesson3, 3, 2);
        o.patch("schedule_slots", QStringLiteral("id=eq.") + v3.at(1), Json{{"is_locked", true}});
        QVERIFY(runTask(versions.restoreSnapshot(versions.snapshots().at(0).id, o.schoolId())));
        QCOMPARE(idsOf(o, 3), QStringList{v3.at(1)});
    }

    // A copy taken while L had 3 periods a week (its Tuesday period locked) and M 2, restored after the bulk
    // edit lowered both to 1 (taking L's two unlocked periods and M's Tuesday off): L keeps its one locked
    // period, M the period the timetable still holds, and the report counts the four periods left out with
    // their reason; asked first, the question counts nothing to add.
    void restoreAfterLessonsWereLowered()
    {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString l = o.lesson(subject, 1, Json{{"periods_count", 3}});
        const QString m = o.lesson(subject, 1, Json{{"periods_count", 2}, {"class_ids", Json::array({"c2"})}});
        const auto slot = [&](const QString& lesson, int day, bool locked) {
            return Json{{"lesson_id", lesson.toStdString()}, {"day_index", day}, {"period_index", 0},
                        {"schedule_version", 1}, {"is_locked", locked}};
        };
        o.insert("schedule_slots", Json::array({slot(l, 0, false), slot(l, 1, false), slot(l, 2, true),
                                                slot(m, 1, false), slot(m, 3, false)}));
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;

        const LessonsRepository lessons(o.client());
        const QList<PeriodsChange> lowered{{l, 1, 3}, {m, 1, 2}};
        const PlanSaveAnswer asked = runTask(lessons.updateLessonsPeriods(o.schoolId(), lowered, QStringList{}));
        QCOMPARE(asked.status, PlanSaveAnswer::Status::Confirm);
        QStringList agreed;
        for (const PlanSlotRemoval& r : asked.removals)
            agreed << r.slotId;
        QCOMPARE(runTask(lessons.updateLessonsPeriods(o.schoolId(), lowered, agreed)).status,
                 PlanSaveAnswer::Status::Saved);
        const QStringList lowerStored = storedCellsOf(o, 1);
        QStringList expected{l + "@2.0*", m + "@1.0"};
        expected.sort();
        QCOMPARE(lowerStored, expected);

        const TimetableRepository repository(o.client());
        const SnapshotRestoreScope scope = runTask(repository.countSnapshotRestore(snapshot, o.schoolId()));
        QCOMPARE((QList<int>{scope.added, scope.removed}), (QList<int>{0, 0}));
        const SnapshotRestore restored = runTask(repository.restoreScheduleSnapshotStrict(snapshot, o.schoolId(), std::nullopt));
        QCOMPARE(storedCellsOf(o, 1), lowerStored);
        QCOMPARE((QList<int>{restored.keptLocked, restored.restored, restored.left.overCount}), (QList<int>{1, 1, 3}));
        const VersionsProvider::RestoreReport report = VersionsProvider::restoreReport(restored, plainName);
        QVERIFY(report.partial);
        QVERIFY2(report.text.contains(QStringLiteral("ولم تُسترجع 3 حصص: 3 حصص لأنها تزيد على عدد حصص دروسها في الخطة الآن")),
                 qPrintable(report.text));
    }

    // A copy holds lesson A on Sunday period 1; another machine takes A off there and puts a locked period
    // of lesson B in that cell. Restored, A's period there is left out when B holds its teacher (main or
    // partner), one of its classes, or fills its room to the limit: counted by the question beforehand,
    // named with B in the message, and not stored. Otherwise, and beside a locked period the copy itself
    // holds in that cell (class groups), it comes back.
    void restoreBesideAKeptLockedPeriod_data()
    {
        QTest::addColumn<QString>("overlap");
        QTest::addColumn<QString>("why");  // empty: A comes back
        QTest::addRow("same teacher") << "teacher" << "للمعلم نفسه";
        QTest::addRow("A's partner teaches B") << "partner" << "للمعلم نفسه";
        QTest::addRow("A's partner teaches B, in A's other block only") << "partner elsewhere" << "";
        QTest::addRow("a class in common") << "class" << "للفصل نفسه";
        QTest::addRow("the room full") << "room" << "ملأت القاعة";
        QTest::addRow("room for two") << "room for two" << "";
        QTest::addRow("nothing in common") << "none" << "";
        QTest::addRow("locked beside it in the copy too") << "copy holds both" << "";
    }
    void restoreBesideAKeptLockedPeriod()
    {
        QFETCH(QString, overlap);
        QFETCH(QString, why);
        const OwnerSession o(m_backend);
        const QString math = o.subject(QStringLiteral("رياضيات"));
        const QString science = o.subject(QStringLiteral("علوم"));
        const QString ahmad = o.teacher(QStringLiteral("أحمد"));
        const QString saad = o.teacher(QStringLiteral("سعد"));
        const QString hani = o.teacher(QStringLiteral("Hani O'Neil"));
        const auto classNamed = [&](const char* name) {
            return OwnerSession::idOf(o.insertOne("classes", Json{{"name", name}}));
        };
        const QString c1 = classNamed("05A1");
        const QString c2 = classNamed("05A2");
        const QString c3 = classNamed("05A3");
        const QString room = OwnerSession::idOf(o.insertOne(
            "classrooms", Json{{"name", "Lab 1"}, {"max_concurrent_lessons", overlap == "room for two" ? 2 : 1}}));
        const auto ids = [](std::initializer_list<QString> list) {
            Json out = Json::array();
            for (const QString& id : list)
                out.push_back(id.toStdString());
            return out;
        };
        Json a = Json{{"teacher_id", ahmad.toStdString()}, {"class_ids", ids({c1})}, {"periods_count", 2}};
        Json b = Json{{"teacher_id", saad.toStdString()}, {"class_ids", ids({c3})}, {"periods_count", 2}};
        if (overlap == "teacher")
            b["teacher_id"] = ahmad.toStdString();
        if (overlap.startsWith(QLatin1String("partner"))) {
            a["teacher_id"] = hani.toStdString();
            a["partner_teacher_id"] = ahmad.toStdString();
            b["teacher_id"] = ahmad.toStdString();
        }
        if (overlap == "partner elsewhere")
            a["partner_lesson_indices"] = Json::array({1});  // Monday's block, not Sunday's
        if (overlap == "class" || overlap == "copy holds both")
            a["class_ids"] = ids({c1, c3});
        const QString lessonA = o.lesson(math, 1, a);
        const QString lessonB = o.lesson(science, 1, b);
        const auto slot = [&](const QString& lesson, int day, bool locked) {
            Json row{{"lesson_id", lesson.toStdString()}, {"day_index", day}, {"period_index", 0},
                     {"schedule_version", 1}, {"is_locked", locked}};
            if (overlap.startsWith(QLatin1String("room")))
                row["assigned_room_id"] = room.toStdString();
            return row;
        };
        const bool copyHoldsBoth = overlap == "copy holds both";
        Json copied = Json::array({slot(lessonA, 0, false), slot(lessonA, 1, false), slot(lessonB, 2, false)});
        if (copyHoldsBoth)
            copied = Json::array({slot(lessonA, 0, false), slot(lessonA, 1, false), slot(lessonB, 0, true)});
        const QStringList copiedIds = [&] {
            QStringList out;
            for (const Json& r : o.insert("schedule_slots", copied))
                out << OwnerSession::idOf(r);
            return out;
        }();
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;

        // Another machine: A off Sunday, B's period moved there and locked.
        if (!copyHoldsBoth) {
            o.backend.request("DELETE", "/rest/v1/schedule_slots?id=eq." + copiedIds.at(0), nullptr, o.owner.accessToken);
            o.patch("schedule_slots", "id=eq." + copiedIds.at(2), Json{{"day_index", 0}, {"is_locked", true}});
        }

        const TimetableRepository repository(o.client());
        const SnapshotRestoreScope scope = runTask(repository.countSnapshotRestore(snapshot, o.schoolId()));
        const SnapshotRestore restored = runTask(repository.restoreScheduleSnapshotStrict(snapshot, o.schoolId(), std::nullopt));
        const VersionsProvider::RestoreReport report = VersionsProvider::restoreReport(restored, plainName);
        const QString question = VersionsProvider::restoreQuestion(scope, plainName);
        const bool aBack = storedCellsOf(o, 1).contains(lessonA + "@0.0");
        if (why.isEmpty()) {
            QVERIFY(aBack);
            QCOMPARE(scope.left.total(), 0);
            QCOMPARE(restored.leftOut(), 0);
            QCOMPARE(report.text, QStringLiteral("✅ تم استرجاع النسخة بنجاح"));
            QCOMPARE(question, QStringLiteral("هل أنت متأكد من استرجاع هذه النسخة؟ سيتم استبدال الجدول الحالي."));
            return;
        }
        QVERIFY(!aBack);
        QStringList expected{lessonA + "@1.0", lessonB + "@0.0*", lessonB + "@2.0"};
        expected.sort();
        QCOMPARE(storedCellsOf(o, 1), expected);
        QCOMPARE(scope.left.besideLocked.size(), 1);
        QCOMPARE(restored.left.besideLocked.size(), 1);
        QCOMPARE(restored.keptLocked + restored.restored, 2);
        const QString teacherA = overlap == "partner" ? QStringLiteral("Hani O'Neil، أحمد") : QStringLiteral("أحمد");
        const QString classesA = overlap == "class" ? QStringLiteral("05A1، 05A3") : QStringLiteral("05A1");
        const QString teacherB = overlap == "teacher" || overlap == "partner" ? QStringLiteral("أحمد") : QStringLiteral("سعد");
        const QString named = QStringLiteral("\n• الأحد - الحصة 1: رياضيات (") + teacherA + QStringLiteral("، ") + classesA +
                              QStringLiteral(") — في الخانة حصة مقفلة 🔒 ") + why + QStringLiteral(": علوم (") + teacherB +
                              QStringLiteral("، 05A3)");
        QVERIFY(report.partial);
        QCOMPARE(report.text, QStringLiteral("⚠️ استُرجعت حصتان من النسخة، ولم تُسترجع حصة واحدة: حصة واحدة لأن في خانتها "
                                             "حصة مقفلة تشغل معلمها أو أحد فصولها أو قاعتها") + named);
        QCOMPARE(question, QStringLiteral("هل أنت متأكد من استرجاع هذه النسخة؟ سيتم استبدال الجدول الحالي.\nلن تُسترجع "
                                          "حصة واحدة من النسخة: حصة واحدة لأن في خانتها حصة مقفلة تشغل معلمها أو أحد "
                                          "فصولها أو قاعتها.") + named);
    }

    // A copy holds A (أحمد, 05A1) and B (سعد, 05A2) on Sunday (B's locked) and Thursday, period 1. A's teacher
    // and class then become B's (the save takes A's periods off, as agreed). Restored, the copy's A periods
    // would put سعد and 05A2 twice in those cells, beside B's locked period the copy holds too and beside B's
    // copied one: they are left out, counted by the question beforehand and named with B in the message; B's
    // periods come back, and nothing is booked twice.
    void restoreAfterALessonsTeacherAndClassChanged()
    {
        const OwnerSession o(m_backend);
        const QString math = o.subject(QStringLiteral("رياضيات"));
        const QString science = o.subject(QStringLiteral("علوم"));
        const QString ahmad = o.teacher(QStringLiteral("أحمد"));
        const QString saad = o.teacher(QStringLiteral("سعد"));
        const QString c1 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "05A1"}}));
        const QString c2 = OwnerSession::idOf(o.insertOne("classes", Json{{"name", "05A2"}}));
        const QString lessonA = o.lesson(math, 1, Json{{"teacher_id", ahmad.toStdString()},
                                                       {"class_ids", Json::array({c1.toStdString()})}, {"periods_count", 2}});
        const QString lessonB = o.lesson(science, 1, Json{{"teacher_id", saad.toStdString()},
                                                          {"class_ids", Json::array({c2.toStdString()})}, {"periods_count", 2}});
        const auto slot = [](const QString& lesson, int day, bool locked = false) {
            return Json{{"lesson_id", lesson.toStdString()}, {"day_index", day}, {"period_index", 0},
                        {"schedule_version", 1}, {"is_locked", locked}};
        };
        o.insert("schedule_slots",
                 Json::array({slot(lessonA, 0), slot(lessonA, 4), slot(lessonB, 0, true), slot(lessonB, 4)}));
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;

        const LessonsRepository lessons(o.client());
        LessonChange change;
        change.id = lessonA;
        change.changes = Json{{"teacher_id", saad.toStdString()}, {"class_ids", Json::array({c2.toStdString()})}};
        change.loaded = nullptr;
        const PlanSaveAnswer asked = runTask(lessons.savePlanLessons(o.schoolId(), change, {}, QStringList{}));
        QCOMPARE(asked.status, PlanSaveAnswer::Status::Confirm);
        QStringList agreed;
        for (const PlanSlotRemoval& r : asked.removals)
            agreed << r.slotId;
        QCOMPARE(agreed.size(), 2);
        QCOMPARE(runTask(lessons.savePlanLessons(o.schoolId(), change, {}, agreed)).status, PlanSaveAnswer::Status::Saved);
        QStringList onlyB{lessonB + "@0.0*", lessonB + "@4.0"};
        onlyB.sort();
        QCOMPARE(storedCellsOf(o, 1), onlyB);

        const TimetableRepository repository(o.client());
        const SnapshotRestoreScope scope = runTask(repository.countSnapshotRestore(snapshot, o.schoolId()));
        QCOMPARE(scope.left.inTakenCells.size(), 2);
        QCOMPARE(scope.left.total(), 2);
        const SnapshotRestore restored = runTask(repository.restoreScheduleSnapshotStrict(snapshot, o.schoolId(), std::nullopt));
        QCOMPARE(storedCellsOf(o, 1), onlyB);
        QCOMPARE(restored.leftOut(), 2);
        const QString named = QStringLiteral("\n• الأحد - الحصة 1: رياضيات (سعد، 05A2) — في الخانة حصة من النسخة للمعلم نفسه: "
                                             "علوم (سعد، 05A2)"
                                             "\n• الخميس - الحصة 1: رياضيات (سعد، 05A2) — في الخانة حصة من النسخة للمعلم نفسه: "
                                             "علوم (سعد، 05A2)");
        const QString why = QStringLiteral("حصتان لأن في خانتها حصة أخرى من النسخة تشغل معلمها أو أحد فصولها كما هي "
                                           "الدروس الآن");
        QCOMPARE(VersionsProvider::restoreQuestion(scope, plainName),
                 QStringLiteral("هل أنت متأكد من استرجاع هذه النسخة؟ سيتم استبدال الجدول الحالي.\nلن تُسترجع حصتان من "
                                "النسخة: ") + why + QStringLiteral(".") + named);
        const VersionsProvider::RestoreReport report = VersionsProvider::restoreReport(restored, plainName);
        QVERIFY(report.partial);
        QCOMPARE(report.text, QStringLiteral("⚠️ استُرجعت حصتان من النسخة، ولم تُسترجع حصتان: ") + why + named);
    }

    // A copy restored as listed replaces nothing written since the list was read: another machine's write
    // refuses it with nothing written, until the list is read again (or it is restored over).
    void restoreAsListedChecksTheRevision()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 2}});
        o.addSlots(lesson, 1, 2);
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("نسخة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;
        const QStringList saved = storedCellsOf(o, 1);

        o.addSlots(lesson, 1, 5);
        const QStringList later = storedCellsOf(o, 1);
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(snapshot, o.schoolId())),
                 VersionsProvider::RestoreOutcome::ChangedElsewhere);
        QCOMPARE(storedCellsOf(o, 1), later);

        runTask(versions.fetchSnapshots(o.schoolId()));
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(snapshot, o.schoolId())),
                 VersionsProvider::RestoreOutcome::Restored);
        QCOMPARE(storedCellsOf(o, 1), saved);
    }

    // Two copies restored one after the other from the same list, on one machine: the second is based on
    // the first's revision, not taken for another machine's write. Then another machine writes: the
    // question counts what restoring over replaces of the timetable stored now (deleted, added, another room
    // or lock, their lessons), and restoring over replaces only the timetable counted: a write made after
    // the count refuses it again, and the count made anew is what the restore then does.
    void restoresInARowAndTheQuestionsCount()
    {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 6}});
        const QString room = o.classroom();
        const QStringList cellsA = o.addSlots(lesson, 1, 2);
        o.patch("schedule_slots", QStringLiteral("id=eq.") + cellsA.at(0), Json{{"assigned_room_id", room.toStdString()}});
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("أ"), std::nullopt)));
        const QStringList copyA = storedCellsOf(o, 1);
        o.backend.request("DELETE", "/rest/v1/schedule_slots?school_id=eq." + o.schoolId(), nullptr, o.owner.accessToken);
        o.addSlots(lesson, 1, 5);
        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("ب"), std::nullopt)));
        const QStringList copyB = storedCellsOf(o, 1);
        const QString a = versions.snapshots().at(1).id;
        const QString b = versions.snapshots().at(0).id;

        for (const auto& [id, cells] : {std::pair{a, copyA}, std::pair{b, copyB}, std::pair{a, copyA}}) {
            QCOMPARE(runTask(versions.restoreSnapshotAsListed(id, o.schoolId())), VersionsProvider::RestoreOutcome::Restored);
            QCOMPARE(storedCellsOf(o, 1), cells);
        }
        QVERIFY(runTask(versions.restoreSnapshot(b, o.schoolId())));  // over whatever is stored
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(a, o.schoolId())), VersionsProvider::RestoreOutcome::Restored);
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(b, o.schoolId())), VersionsProvider::RestoreOutcome::Restored);

        // Another machine places a second lesson and locks a period of the first.
        const QString other = o.lesson(o.subject(QStringLiteral("علوم")));
        o.addSlots(other, 1, 6);  // cells 0..5: its period 5 is new, 0..4 share the first lesson's cells
        o.patch("schedule_slots", QStringLiteral("lesson_id=eq.%1&period_index=eq.4").arg(lesson), Json{{"is_locked", true}});
        const QStringList written = storedCellsOf(o, 1);
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(a, o.schoolId())),
                 VersionsProvider::RestoreOutcome::ChangedElsewhere);
        QCOMPARE(storedCellsOf(o, 1), written);
        // Restoring copy A over it: the first lesson's periods 2 and 3 and the second lesson's six go, period
        // 0 takes its room back, period 1 stays as it is, and the locked period 4 stays.
        const std::optional<SnapshotRestoreScope> scope = runTask(versions.countRestoreOver(a, o.schoolId()));
        QVERIFY(scope);
        QCOMPARE(scope->storedPeriods, 11);
        QCOMPARE(scope->removed, 8);
        QCOMPARE(scope->added, 0);
        QCOMPARE(scope->changed, 1);
        QCOMPARE(scope->lessons, 2);
        QCOMPARE(storedCellsOf(o, 1), written);
        QCOMPARE(VersionsProvider::restoreOverQuestion(scope, plainName).section(QLatin1Char('\n'), 1, 1),
                 QStringLiteral("«الاسترجاع فوقه» يستبدل من الجدول المحفوظ الآن (11 حصة في الجدول) ما يختلف عن النسخة: "
                                "9 حصص في الجدول من حصتين في الخطة؛ يحذف 8 حصص ويغيّر قاعة أو قفل حصة واحدة."));

        // A write after the count: restoring over the counted timetable is refused, nothing written.
        o.backend.request("DELETE", "/rest/v1/schedule_slots?lesson_id=eq." + other, nullptr, o.owner.accessToken);
        const QStringList later = storedCellsOf(o, 1);
        QCOMPARE(runTask(versions.restoreSnapshotOver(a, o.schoolId(), scope->revision)),
                 VersionsProvider::RestoreOutcome::ChangedElsewhere);
        QCOMPARE(storedCellsOf(o, 1), later);
        const std::optional<SnapshotRestoreScope> again = runTask(versions.countRestoreOver(a, o.schoolId()));
        QVERIFY(again);
        QCOMPARE((QList<int>{again->storedPeriods, again->removed, again->added, again->changed, again->lessons}),
                 (QList<int>{5, 2, 0, 1, 1}));
        QCOMPARE(runTask(versions.restoreSnapshotOver(a, o.schoolId(), again->revision)),
                 VersionsProvider::RestoreOutcome::Restored);
        QCOMPARE(storedCellsOf(o, 1), (QStringList{lesson + "@0.0", lesson + "@0.1", lesson + "@0.4*"}));
        QCOMPARE(o.select("schedule_slots", "select=assigned_room_id&period_index=eq.0").at(0)["assigned_room_id"],
                 Json(room.toStdString()));
        // Restored over, the list goes on from there too.
        QCOMPARE(runTask(versions.restoreSnapshotAsListed(b, o.schoolId())), VersionsProvider::RestoreOutcome::Restored);
        // Nothing differs: said so.
        const std::optional<SnapshotRestoreScope> same = runTask(versions.countRestoreOver(b, o.schoolId()));
        QVERIFY(same && same->differing() == 0);
        QVERIFY(VersionsProvider::restoreOverQuestion(same, plainName).contains(QStringLiteral("«الاسترجاع فوقه» لا يغيّر منه شيئاً")));
    }

    // A bad snapshot fails before anything is deleted; a copy naming a deleted lesson or room is restored
    // without that lesson and with the room cleared; another owner cannot restore it.
    void restoreRefusalsAndStaleCopies()
    {
        const OwnerSession o(m_backend);
        const QString keep = o.lesson(o.subject(), 1, Json{{"periods_count", 2}});
        const QString gone = o.lesson(o.subject(QStringLiteral("علوم")));
        const QString room = o.classroom();
        o.addSlots(keep, 1, 2, Json{{"assigned_room_id", room.toStdString()}});
        o.addSlots(gone, 1, 1);
        const QStringList before = storedCellsOf(o, 1);

        const QString notArray = OwnerSession::idOf(o.insertOne(
            "schedule_snapshots", Json{{"name", "x"}, {"schedule_version", 1}, {"snapshot_data", Json::object()}}));
        VersionsProvider versions(TimetableRepository(o.client()));
        QVERIFY(!runTask(versions.restoreSnapshot(notArray, o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), before);
        QVERIFY(!runTask(versions.restoreSnapshot(QUuid::createUuid().toString(QUuid::WithoutBraces), o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), before);

        QVERIFY(runTask(versions.saveSnapshot(o.schoolId(), 1, QStringLiteral("قديمة"), std::nullopt)));
        const QString snapshot = versions.snapshots().at(0).id;
        const OwnerSession other(m_backend);
        VersionsProvider stranger(TimetableRepository(other.client()));
        QVERIFY(!runTask(stranger.restoreSnapshot(snapshot, o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), before);

        o.backend.request("DELETE", "/rest/v1/lessons?id=eq." + gone, nullptr, o.owner.accessToken);
        o.patch("schedule_slots", QStringLiteral("assigned_room_id=eq.") + room, Json{{"assigned_room_id", nullptr}});
        o.patch("lessons", QStringLiteral("specific_room_id=eq.") + room, Json{{"specific_room_id", nullptr}});
        o.backend.request("DELETE", "/rest/v1/classrooms?id=eq." + room, nullptr, o.owner.accessToken);
        QVERIFY(runTask(versions.restoreSnapshot(snapshot, o.schoolId())));
        QCOMPARE(storedCellsOf(o, 1), (QStringList{keep + "@0.0", keep + "@0.1"}));
        for (const Json& r : o.select("schedule_slots"))
            QVERIFY(r["assigned_room_id"].is_null());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestStatisticsBackend)
#include "test_statistics_backend.moc"
