// Copying a version's study plan, timetable and teachers' availability onto another, against tavro-backend.
#include "backend_test_session.h"
#include "data/services/timetable_repository.h"
#include "test_sql.h"
#include "ui/settings/schedule_management_dialogs.h"

#include "test_main.h"

namespace test_copy_schedule {

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

Json sundayFirstPeriod() {
    return Json::parse(R"({"الأحد": {"0": null}})");
}

QCoro::Task<> copyOnly(TimetableRepository db, QString schoolId, int source, int target) {
    co_await db.copySchedule(schoolId, source, target);
}

Json lessonsOf(const OwnerSession& o, int version) {
    return o.select(QStringLiteral("lessons"), QStringLiteral("schedule_version=eq.%1&order=display_order.asc,created_at.asc").arg(version));
}

}  // namespace

class TestCopySchedule : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    void copiesPlanTimetableAndAvailability() {
        const OwnerSession o(m_backend);
        // Version 2 does not work on Thursday.
        o.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + o.schoolId(),
                Json::parse(R"({"schedule_versions_config": {"2": {"work_days": ["الأحد","الاثنين","الثلاثاء","الأربعاء"]}}})"));
        const QString subject = o.subject();
        Json extraA = Json::object();
        extraA["unavailable_slots"] = sundayFirstPeriod();
        extraA["is_timetable_locked"] = true;
        const QString teacherA = o.teacher(QStringLiteral("أ"), extraA);
        const QString teacherB = o.teacher(QStringLiteral("ب"));
        Json l1 = Json::object();
        l1["teacher_id"] = s(teacherA);
        l1["display_order"] = 5;
        l1["partner_teacher_id"] = s(teacherB);
        const QString lessonNullPartner = o.lesson(subject, 1, l1);
        const QString lessonEmptyPartner = o.lesson(subject, 1, Json{{"display_order", 6}, {"partner_lesson_indices", Json::array()}});
        const QString lessonListPartner =
            o.lesson(subject, 1, Json{{"display_order", 7}, {"partner_lesson_indices", Json::array({0, 1})}});
        const QString lessonDefaults = o.lesson(
            subject, 1,
            Json{{"periods_count", nullptr}, {"duration", nullptr}, {"required_room_type", nullptr}, {"display_order", nullptr}});
        const QString foreignLesson = o.lesson(subject, 3);
        Json slotRows = Json::array();
        const auto slot = [&](const QString& lesson, int day, int period) {
            slotRows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", day},
                                 {"period_index", period}, {"is_locked", period == 0}});
        };
        slot(lessonNullPartner, 0, 0);
        slot(lessonEmptyPartner, 3, 1);
        slot(lessonNullPartner, 4, 2);  // Thursday: left out of version 2
        slot(foreignLesson, 1, 3);      // not a lesson of version 1: keeps its lesson id
        o.insert(QStringLiteral("schedule_slots"), slotRows);
        const QString oldTarget = o.lesson(subject, 2);
        o.addSlots(oldTarget, 2, 2);
        o.insert(QStringLiteral("teacher_schedule_overrides"),
                 Json{{"teacher_id", s(teacherB)}, {"schedule_version", 2}, {"unavailable_slots", Json{{"x", 1}}}});

        const TimetableRepository db(o.client());
        // The closing line counts the source's slots, the one left out included.
        QLoggingCategory::setFilterRules(kDiagnosticLogRules);
        QTest::ignoreMessage(QtDebugMsg, "تم نسخ الجدول 1 إلى 2 بنجاح (4 حصة في الجدول، 4 حصة في الخطة)");
        const CopyScheduleResult r = runTask(db.copySchedule(o.schoolId(), 1, 2));
        QCOMPARE(r.lessons, 4);
        QCOMPARE(r.slotCount, 3);
        QCOMPARE(r.slotsLeftOut, 1);
        QCOMPARE(r.teachers, 2);

        const Json copied = lessonsOf(o, 2);
        QCOMPARE(copied.size(), size_t(4));
        QMap<QString, Json> byOrder;
        QSet<QString> newIds;
        for (const Json& l : copied) {
            byOrder.insert(QString::number(l.at("display_order").get<int>()) + QLatin1Char('/') +
                               QString::fromStdString(l.at("partner_lesson_indices").dump()),
                           l);
            newIds.insert(OwnerSession::idOf(l));
        }
        QVERIFY(!newIds.contains(lessonNullPartner) && !newIds.contains(oldTarget));
        QCOMPARE(byOrder.value(QStringLiteral("5/null")).at("teacher_id"), Json(s(teacherA)));
        QCOMPARE(byOrder.value(QStringLiteral("5/null")).at("partner_teacher_id"), Json(s(teacherB)));
        QVERIFY(byOrder.contains(QStringLiteral("6/[]")));
        QVERIFY(byOrder.contains(QStringLiteral("7/[0,1]")));
        const Json defaults = byOrder.value(QStringLiteral("0/null"));
        QCOMPARE(defaults.at("periods_count"), Json(1));
        QCOMPARE(defaults.at("duration"), Json(1));
        QCOMPARE(defaults.at("required_room_type"), Json("normal"));

        const Json targetSlots = o.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.2&order=period_index.asc"));
        QCOMPARE(targetSlots.size(), size_t(3));
        QCOMPARE(targetSlots.at(0).at("lesson_id"), byOrder.value(QStringLiteral("5/null")).at("id"));
        QCOMPARE(targetSlots.at(0).at("is_locked"), Json(true));
        QCOMPARE(targetSlots.at(1).at("lesson_id"), byOrder.value(QStringLiteral("6/[]")).at("id"));
        QCOMPARE(targetSlots.at(1).at("day_index"), Json(3));
        QCOMPARE(targetSlots.at(2).at("lesson_id"), Json(s(foreignLesson)));
        QCOMPARE(o.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.1")).size(), size_t(4));

        // Availability 1 → 2: every teacher gets the teacher row's, B's old override replaced.
        const Json overrides = o.select(QStringLiteral("teacher_schedule_overrides"),
                                        QStringLiteral("schedule_version=eq.2&teacher_id=eq.") + teacherA);
        QCOMPARE(overrides.at(0).at("unavailable_slots"), sundayFirstPeriod());
        QCOMPARE(overrides.at(0).at("is_timetable_locked"), Json(true));
        QCOMPARE(o.select(QStringLiteral("teacher_schedule_overrides"), QStringLiteral("schedule_version=eq.2&teacher_id=eq.") + teacherB)
                     .at(0)
                     .at("unavailable_slots"),
                 Json::object());

        // Availability 2 → 1: only teachers with a version-2 record change; C keeps its own.
        Json extraC = Json::object();
        extraC["unavailable_slots"] = Json{{"الخميس", Json{{"3", nullptr}}}};
        const QString teacherC = o.teacher(QStringLiteral("ج"), extraC);
        o.patch(QStringLiteral("teacher_schedule_overrides"), QStringLiteral("schedule_version=eq.2&teacher_id=eq.") + teacherA,
                Json{{"unavailable_slots", Json::object()}, {"is_timetable_locked", false}});
        const CopyScheduleResult back = runTask(db.copySchedule(o.schoolId(), 2, 1));
        QCOMPARE(back.teachers, 2);
        const Json a = o.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + teacherA).at(0);
        QCOMPARE(a.at("unavailable_slots"), Json::object());
        QCOMPARE(a.at("is_timetable_locked"), Json(false));
        QCOMPARE(o.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + teacherC).at(0).at("unavailable_slots"),
                 extraC.at("unavailable_slots"));
        QCOMPARE(lessonsOf(o, 1).size(), size_t(4));
    }

    // A source lesson of 2 periods a week that holds 3 (stored so before saves left the surplus out): the
    // copy takes its locked Tuesday period and the earliest other, and counts the one it leaves behind.
    void copyLeavesOutPeriodsPastTheWeeklyCount() {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 2}});
        Json rows = Json::array();
        for (int day = 0; day < 3; ++day)
            rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", day},
                                {"period_index", 0}, {"is_locked", day == 2}});
        o.insert(QStringLiteral("schedule_slots"), rows);

        const CopyScheduleResult r = runTask(TimetableRepository(o.client()).copySchedule(o.schoolId(), 1, 2));
        QCOMPARE((QList<int>{r.slotCount, r.slotsLeftOut, r.slotsOverCount}), (QList<int>{2, 0, 1}));
        QStringList copied;
        for (const Json& slot : o.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.2")))
            copied << QStringLiteral("%1%2").arg(slot.at("day_index").get<int>()).arg(slot.at("is_locked") == Json(true) ? "*" : "");
        copied.sort();
        QCOMPARE(copied, (QStringList{QStringLiteral("0"), QStringLiteral("2*")}));
    }

    // The copy's question counts against the database and writes nothing: copying the empty version 3 onto
    // the active version 1 replaces its 3 periods and 2 lessons, the version the teachers see; the other way
    // round, version 1's periods (but the one past its lesson's count) and lessons replace none.
    void copyQuestionCountsWhatItReplaces() {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 1, Json{{"periods_count", 2}});
        o.lesson(o.subject(QStringLiteral("علوم")), 1);
        o.addSlots(lesson, 1, 3);
        const QStringList before = [&] {
            QStringList ids;
            for (const Json& r : o.select(QStringLiteral("schedule_slots")))
                ids << OwnerSession::idOf(r);
            ids.sort();
            return ids;
        }();
        const Json revisions = o.select(QStringLiteral("schedule_revisions"));
        const TimetableRepository db(o.client());

        const CopyScheduleCount onto1 = runTask(db.countScheduleCopy(o.schoolId(), 3, 1));
        QCOMPARE((QList<int>{onto1.targetPeriods, onto1.targetLessons, onto1.copied.slotCount, onto1.copied.lessons}),
                 (QList<int>{3, 2, 0, 0}));
        QVERIFY(onto1.targetActive);
        QCOMPARE(CopyScheduleDialog::countedNotice(3, 1, onto1),
                 QStringLiteral("سيتم استبدال محتوى جدول 1 بالكامل بمحتوى جدول 3\nفي جدول 1 الآن 3 حصص في الجدول وسطرا "
                                "خطة، وجدول 3 فارغ فلا يبقى منها شيء.\nجدول 1 هو الجدول النشط الذي يراه المعلمون في "
                                "التطبيق الآن."));

        const CopyScheduleCount onto2 = runTask(db.countScheduleCopy(o.schoolId(), 1, 2));
        QCOMPARE((QList<int>{onto2.targetPeriods, onto2.targetLessons, onto2.copied.slotCount, onto2.copied.lessons,
                             onto2.copied.slotsOverCount}),
                 (QList<int>{0, 0, 2, 2, 1}));
        QVERIFY(!onto2.targetActive);
        QCOMPARE(CopyScheduleDialog::countedNotice(1, 2, onto2),
                 QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 1\nجدول 2 فارغ الآن، ويُنسخ إليه حصتان في "
                                "الجدول وسطرا خطة من جدول 1، ولا تُنسخ حصة واحدة خارج أسبوعه أو فوق حصص دروسها."));

        // Nothing written: the same rows, no revision moved, nothing in version 2.
        QStringList after;
        for (const Json& r : o.select(QStringLiteral("schedule_slots")))
            after << OwnerSession::idOf(r);
        after.sort();
        QCOMPARE(after, before);
        QCOMPARE(o.select(QStringLiteral("schedule_revisions")), revisions);
        QCOMPARE(lessonsOf(o, 1).size(), size_t(2));
        QVERIFY(lessonsOf(o, 2).empty());
        QCOMPARE(m_backend.request("POST", QStringLiteral("/rest/v1/rpc/count_schedule_copy"),
                                   Json{{"p_school_id", s(o.schoolId())}, {"p_source", 1}, {"p_target", 2}},
                                   OwnerSession(m_backend).owner.accessToken)
                     .body.at("code"),
                 Json("42501"));
    }

    // The question's count is what the copy then does, periods left out (a day or a period the target's week
    // lacks, past a lesson's weekly count) and teachers included, each way between three versions; it reads
    // without the school's lock: while another machine's save holds it, the count answers and moves nothing.
    void countIsTheCopysOwnWithoutTheSchoolsLock() {
        const OwnerSession o(m_backend);
        // Version 2 works Sunday to Wednesday, five periods a day.
        o.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + o.schoolId(),
                Json::parse(R"({"schedule_versions_config": {"2": {"work_days": ["الأحد","الاثنين","الثلاثاء","الأربعاء"],
                                                                  "periods_count": 5}}})"));
        const QString subject = o.subject();
        const QString a = o.teacher(QStringLiteral("أ"), Json{{"unavailable_slots", sundayFirstPeriod()}});
        const QString b = o.teacher(QStringLiteral("ب"));
        o.teacher(QStringLiteral("ج"));
        o.insert(QStringLiteral("teacher_schedule_overrides"),
                 Json::array({Json{{"teacher_id", s(b)}, {"schedule_version", 2}},
                              Json{{"teacher_id", s(a)}, {"schedule_version", 3}}}));
        const QString twoAWeek = o.lesson(subject, 1, Json{{"periods_count", 2}, {"teacher_id", s(a)}});
        const QString threeAWeek = o.lesson(subject, 1, Json{{"periods_count", 3}});
        Json rows = Json::array();
        const auto slot = [&](const QString& lesson, int version, int day, int period, bool locked = false) {
            rows.push_back(Json{{"lesson_id", s(lesson)}, {"schedule_version", version}, {"day_index", day},
                                {"period_index", period}, {"is_locked", locked}});
        };
        slot(twoAWeek, 1, 0, 0);
        slot(twoAWeek, 1, 1, 0);
        slot(twoAWeek, 1, 2, 0, true);  // the locked one goes first: Monday's stays behind
        slot(threeAWeek, 1, 4, 0);      // Thursday
        slot(threeAWeek, 1, 0, 6);      // the seventh period
        slot(threeAWeek, 1, 3, 1);
        const QString ofThree = o.lesson(subject, 3);
        slot(ofThree, 3, 4, 2);
        slot(ofThree, 3, 1, 2);
        slot(o.lesson(subject, 2), 2, 0, 3);
        o.insert(QStringLiteral("schedule_slots"), rows);
        const TimetableRepository db(o.client());
        const TestSql sql(m_backend);
        const auto stored = [&o] {
            QStringList ids;
            for (const QString& table : {QStringLiteral("schedule_slots"), QStringLiteral("lessons"),
                                         QStringLiteral("teacher_schedule_overrides")})
                for (const Json& r : o.select(table, QStringLiteral("select=*")))
                    ids << QString::fromStdString(r.dump());
            for (const Json& r : o.select(QStringLiteral("teachers"), QStringLiteral("select=id,unavailable_slots")))
                ids << QString::fromStdString(r.dump());
            ids.sort();
            return ids;
        };
        const auto figures = [](const CopyScheduleResult& r) {
            return QList<int>{r.lessons, r.slotCount, r.slotsLeftOut, r.slotsOverCount, r.teachers};
        };

        for (const auto& [source, target] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 2}, std::pair{2, 3}}) {
            const QString pair = QStringLiteral("%1 → %2").arg(source).arg(target);
            // Another machine's save holds the school's lock.
            QVERIFY(sql.exec(QStringLiteral("begin")).ok());
            QVERIFY(sql.exec(QStringLiteral("select 1 from public.schools where id = $1 for no key update"), {o.schoolId()}).ok());
            const QStringList before = stored();
            const Json revisions = o.select(QStringLiteral("schedule_revisions"));
            const CopyScheduleCount counted = runTask(db.countScheduleCopy(o.schoolId(), source, target));
            QVERIFY2(stored() == before, qPrintable(pair));
            QCOMPARE(o.select(QStringLiteral("schedule_revisions")), revisions);
            QVERIFY(sql.exec(QStringLiteral("rollback")).ok());

            const CopyScheduleResult copied = runTask(db.copySchedule(o.schoolId(), source, target));
            QVERIFY2(figures(counted.copied) == figures(copied),
                     qPrintable(pair + QStringLiteral(": counted %1, copied %2")
                                           .arg(QString::number(counted.copied.slotCount), QString::number(copied.slotCount))));
            if (source == 1 && target == 2)
                QCOMPARE(figures(copied), (QList<int>{2, 3, 2, 1, 3}));
            if (source == 3 && target == 2)
                QCOMPARE(figures(copied), (QList<int>{1, 1, 1, 0, 1}));
        }
    }

    // Refusals change nothing: equal or out-of-range versions (in the client and in the function) and
    // another owner's school.
    void refusalsChangeNothing() {
        const OwnerSession o(m_backend);
        const QString lesson = o.lesson(o.subject(), 2);
        o.addSlots(lesson, 2, 3);
        o.lesson(o.subject(QStringLiteral("علوم")), 1);
        const TimetableRepository db(o.client());
        QCOMPARE(failureOf(copyOnly(db, o.schoolId(), 1, 1)),
                 QStringLiteral("لا يمكن نسخ الجدول إلى نفسه"));
        QCOMPARE(failureOf(copyOnly(db, o.schoolId(), 0, 2)),
                 QStringLiteral("رقم الجدول يجب أن يكون بين 1 و 3"));

        const auto rpc = [&](const TestOwner& who, int source, int target) {
            return m_backend.request("POST", QStringLiteral("/rest/v1/rpc/copy_schedule_version"),
                                    Json{{"p_school_id", s(o.schoolId())}, {"p_source", source}, {"p_target", target}},
                                    who.accessToken);
        };
        QCOMPARE(rpc(o.owner, 2, 2).body.at("code"), Json("22023"));
        QCOMPARE(rpc(o.owner, 1, 4).body.at("code"), Json("22023"));
        const OwnerSession other(m_backend);
        QCOMPARE(rpc(other.owner, 1, 2).body.at("code"), Json("42501"));

        QCOMPARE(lessonsOf(o, 2).size(), size_t(1));
        QCOMPARE(o.select(QStringLiteral("schedule_slots"), QStringLiteral("schedule_version=eq.2")).size(), size_t(3));
    }
};

}  // namespace test_copy_schedule

TAVRO_TEST_GUILESS_MAIN(test_copy_schedule::TestCopySchedule)
#include "test_copy_schedule.moc"
