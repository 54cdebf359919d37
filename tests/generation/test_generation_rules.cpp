// The generation's rules without widgets or backend: which slots are kept, how the store is counted
// and lessons labelled, which kept slots survive into the saved timetable, and the plan diagnostics
// on their worked cases.
#include "logic/generation/generation_diagnostics.h"
#include "logic/engine/locked_blocks.h"
#include "logic/generation/generation_reports.h"
#include "logic/generation/generation_round.h"
#include "utils/week_days.h"

#include "test_main.h"

namespace test_generation_rules {

namespace {

ScheduleSlot slot(const QString& lesson, int day, int period) {
    ScheduleSlot s;
    s.lessonId = lesson;
    s.dayIndex = day;
    s.periodIndex = period;
    return s;
}

Lesson lesson(const QString& id, int weekly, std::optional<QString> teacher = std::nullopt,
              QStringList classes = {QStringLiteral("c1")}, int duration = 1) {
    Lesson l;
    l.id = id;
    l.subjectId = QStringLiteral("s1");
    l.teacherId = teacher;
    l.classIds = classes;
    l.duration = duration;
    l.periodsCount = weekly / duration;
    l.weeklyLessons = weekly;
    return l;
}

Teacher teacher(const QString& id, const QString& name, int maxPerDay = 6, UnavailableSlots away = {}) {
    Teacher t;
    t.id = id;
    t.name = name;
    t.maxPeriodsPerDay = maxPerDay;
    t.unavailableSlots = away;
    return t;
}

const QString kLessonId = QStringLiteral("8c0d5a2e-1b3f-4a6c-9d7e-0f1a2b3c4d5e");

// A round with nobody watching.
struct SilentRoundView : GenerationRoundView {
    void addLog(const QString&) override {}
    void showStage(const QString&, double) override {}
    void engineStarting(int) override {}
    void engineProgress(int, int, int, const QString&, double) override {}
    void roundRecordChanged(int, const GenerationRoundRecord&) override {}
};

}  // namespace

class TestGenerationRules : public QObject {
    Q_OBJECT

private slots:
    // Version 2, five days, teacher "T1" has a timetable lock.
    void lockSelection_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("kept");
        const auto add = [](const char* name, const char* row, bool kept) { QTest::addRow("%s", name) << QByteArray(row) << kept; };
        add("locked, lesson of the version", R"({"day_index":0,"is_locked":true,"lesson":{"schedule_version":2}})", true);
        add("text true", R"({"day_index":0,"is_locked":"true","lesson":{"schedule_version":2,"teacher_id":"T2"}})", false);
        add("number 1", R"({"day_index":0,"is_locked":1,"lesson":{"schedule_version":2}})", false);
        add("text true, locked teacher",
            R"({"day_index":0,"is_locked":"true","lesson":{"schedule_version":2,"teacher_id":"T1"}})", true);
        add("locked teacher, unlocked slot", R"({"day_index":4,"is_locked":false,"lesson":{"schedule_version":2,"teacher_id":"T1"}})", true);
        add("teacher id compared as stored", R"({"day_index":0,"lesson":{"schedule_version":2,"teacher_id":"t1"}})", false);
        add("day equal to the day count", R"({"day_index":5,"is_locked":true,"lesson":{"schedule_version":2}})", false);
        add("negative day", R"({"day_index":-1,"is_locked":true,"lesson":{"schedule_version":2}})", false);
        add("no day", R"({"is_locked":true,"lesson":{"schedule_version":2}})", false);
        add("period outside the grid is not looked at",
            R"({"day_index":1,"period_index":99,"is_locked":true,"lesson":{"schedule_version":2}})", true);
        add("no lesson, locked", R"({"day_index":0,"is_locked":true})", true);
        add("no lesson, unlocked", R"({"day_index":0,"is_locked":false})", false);
        add("lesson of another version", R"({"day_index":0,"is_locked":true,"lesson":{"schedule_version":3}})", false);
        add("version as text", R"({"day_index":0,"is_locked":true,"lesson":{"schedule_version":"2"}})", true);
        add("other version as text", R"({"day_index":0,"is_locked":true,"lesson":{"schedule_version":"3"}})", false);
        add("unreadable version", R"({"day_index":0,"is_locked":true,"lesson":{"schedule_version":"two"}})", true);
    }
    void lockSelection() {
        QFETCH(QByteArray, row);
        QFETCH(bool, kept);
        const Json parsed = json::parse(row);
        QCOMPARE(selectLockedSlots({parsed}, 2, 5, {QStringLiteral("T1")}).size(), kept ? 1 : 0);
    }

    // Cells count once per lesson whatever the id's spelling; days outside the week are not counted;
    // reports follow plan order with the dashboard's labels.
    void storeReports() {
        const QString upper = QLatin1Char('{') + kLessonId.toUpper() + QLatin1Char('}');
        const QList<Lesson> lessons{
            lesson(kLessonId, 4, QStringLiteral(" T1 "), {QStringLiteral("C1"), QStringLiteral("x")}, 2),
            lesson(QStringLiteral("b"), 2),
            lesson(QStringLiteral("c"), 1, QStringLiteral("ghost")),
        };
        const QList<ScheduleSlot> placed{slot(kLessonId, 0, 0), slot(upper, 0, 0), slot(kLessonId, 0, 1),
                                         slot(kLessonId, 5, 1), slot(QStringLiteral("c"), 1, 1)};
        const QHash<QString, QString> subjects{{QStringLiteral("s1"), QStringLiteral("رياضيات")}};
        const QHash<QString, QString> classes{{QStringLiteral("c1"), QStringLiteral("الأول")}};
        const QHash<QString, QString> teachers{{QStringLiteral("t1"), QStringLiteral("أحمد")}};
        const QList<UnplacedLessonReport> reports =
            _unplacedReportsFromEngineSlots(classes, lessons, placed, subjects, teachers, 5);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].subjectName, QStringLiteral("رياضيات (حصة مزدوجة)"));
        QCOMPARE(reports[0].teacherName, QStringLiteral("أحمد"));
        QCOMPARE(reports[0].classNames, QStringLiteral("الأول، x"));
        QCOMPARE(reports[0].placedCount, 2);
        QCOMPARE(reports[0].weeklyLessons, 4);
        QCOMPARE(reports[1].teacherName, QStringLiteral("-"));
        QCOMPARE(reports[1].placedCount, 0);
        QCOMPARE(_totalUnplacedPeriods(reports), 4);
        // Without the day check a sixth day counts.
        QCOMPARE(_slotCountsPerLessonFromEngine(placed).value(kLessonId), 3);
        QCOMPARE(computeUniqueEngineKeys(placed).size(), 4);
        QCOMPARE(generationTeacherName(lessons[2], teachers), QStringLiteral("?"));

        QCOMPARE(_describeLessonForLog(kLessonId.toUpper() + "  ", lessons, subjects, classes, teachers),
                 QStringLiteral("رياضيات (حصة مزدوجة) - أحمد - الأول / x"));
        QCOMPARE(_describeLessonForLog(QStringLiteral("c"), lessons, subjects, classes, teachers),
                 QStringLiteral("رياضيات - - - الأول"));
        QCOMPARE(_describeLessonForLog(QStringLiteral("nope"), lessons, subjects, classes, teachers),
                 QStringLiteral("nope"));
    }

    // A kept row survives only while the timetable to be saved holds its lesson at its cell; one slot
    // vouches for one row. A lesson of blocks is kept a block at a time: a block the timetable holds in
    // part is refused whole, as one entry, and its line names its periods and its kind of block.
    void keptSlotsFollowTheSavedTimetable() {
        const auto row = [](const char* id, const QString& lessonId, int day, int period) {
            Json r = Json::object();
            r["id"] = id;
            r["lesson_id"] = lessonId.toStdString();
            r["day_index"] = day;
            r["period_index"] = period;
            return r;
        };
        const QString lab = QStringLiteral("lab");
        const QList<Lesson> plan{lesson(kLessonId, 3), lesson(lab, 6, QStringLiteral("t1"), {QStringLiteral("c1")}, 3)};
        const QList<Json> locked{row("r1", kLessonId.toUpper(), 0, 0), row("r2", kLessonId, 0, 0),
                                 row("r3", kLessonId, 1, 2), row("", kLessonId, 2, 2),
                                 row("l1", lab, 3, 1), row("l3", lab, 3, 3), row("l2", lab, 3, 2),
                                 row("m1", lab, 4, 0), row("m2", lab, 4, 1), row("m3", lab, 4, 2)};
        const QList<ScheduleSlot> timetable{slot(kLessonId, 0, 0), slot(kLessonId, 2, 2), slot(lab, 3, 1),
                                            slot(lab, 3, 3), slot(lab, 4, 0), slot(lab, 4, 1), slot(lab, 4, 2)};
        const KeptSlotCheck check = checkKeptSlots(locked, timetable, plan);
        QStringList accepted;
        for (const Json& r : check.accepted)
            accepted << json::textOr(r, "id");
        QCOMPARE(accepted, (QStringList{"r1", "", "m1", "m2", "m3"}));
        QList<QStringList> refused;
        for (const QList<Json>& block : check.refused) {
            refused.append(QStringList());
            for (const Json& r : block)
                refused.last() << json::textOr(r, "id");
        }
        QCOMPARE(refused, (QList<QStringList>{{"r2"}, {"r3"}, {"l1", "l2", "l3"}}));
        QCOMPARE(keptSlotIds(check.accepted),
                 std::optional<QSet<QString>>(QSet<QString>{QStringLiteral("r1"), QStringLiteral("m1"),
                                                            QStringLiteral("m2"), QStringLiteral("m3")}));
        QCOMPARE(keptSlotIds({}), std::nullopt);

        GenerationNames names;
        names.subjectNames.insert(QStringLiteral("s1"), QStringLiteral("علوم"));
        names.classNames.insert(QStringLiteral("c1"), QStringLiteral("الأول أ"));
        names.teacherNames.insert(QStringLiteral("t1"), QStringLiteral("مختبر"));
        const QStringList days{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                               QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
        QCOMPARE(refusedLockLine(check.refused[2], plan, names, days),
                 QStringLiteral("مختبر — الأربعاء، الحصص 2 و3 و4 — علوم (حصة ثلاثية) (الأول أ)"));
        QCOMPARE(refusedLockLine(check.refused[1], plan, names, days),
                 QStringLiteral("- — الاثنين، الحصة 3 — علوم (الأول أ)"));
    }

    // A kept lesson's rows form blocks of its duration: consecutive periods of one day, a longer run cut
    // from its start, a repeated cell on its own; blocks in the order of their first row.
    void lockedRowsFormBlocks() {
        const auto row = [](const char* lessonId, int day, int period) {
            return Json{{"lesson_id", lessonId}, {"day_index", day}, {"period_index", period}};
        };
        const QList<Json> rows{row("b", 0, 5), row("a", 0, 2), row("a", 0, 1), row("a", 0, 3), row("a", 0, 4),
                               row("a", 0, 1), row("a", 1, 6), row("b", 0, 6), row("a", 1, 4),
                               Json{{"lesson_id", "a"}}};
        const auto durationOf = [](const QString& id) { return id == QLatin1String("a") ? 3 : 2; };
        QCOMPARE(lockedBlocks(rows, durationOf),
                 (QList<QList<int>>{{0, 7}, {2, 1, 3}, {4}, {5}, {6}, {8}, {9}}));
    }

    // The round after the engine: its fills do not cut a lesson whose kept block was refused either.
    // Lab B is kept in lab A's three periods of Sunday, and the class has no three free periods in a
    // row left, only single ones: B stays in the store whole.
    void roundKeepsARefusedBlockWhole() {
        const QString t = QStringLiteral("t"), u = QStringLiteral("u"), c = QStringLiteral("c1");
        GenerationRoundInput in;
        in.lessons = {lesson(QStringLiteral("A"), 3, t, {c}, 3), lesson(QStringLiteral("B"), 3, t, {c}, 3),
                      lesson(QStringLiteral("N"), 1, u, {c})};
        in.teachers = {teacher(t, QStringLiteral("مختبر")), teacher(u, QStringLiteral("سعيد"))};
        in.days = 2;
        in.periods = 4;
        in.dayNames = {QStringLiteral("الأحد"), QStringLiteral("الاثنين")};
        in.seed = 5;
        const auto row = [](const char* lessonId, int day, int period, const QString& teacherId, const QString& cls) {
            return Json{{"lesson_id", lessonId}, {"day_index", day}, {"period_index", period}, {"is_locked", true},
                        {"lesson", {{"teacher_id", teacherId.toStdString()}, {"class_ids", {cls.toStdString()}}}}};
        };
        for (int p = 0; p < 3; ++p)
            in.lockedRows << row("A", 0, p, t, c) << row("B", 0, p, t, c);
        in.lockedRows << row("N", 1, 1, u, c);
        for (bool professional : {false, true}) {
            in.professional = professional;
            SilentRoundView view;
            const GenerationRoundOutcome out = runGenerationRound(in, view);
            QStringList placed;
            for (const ScheduleSlot& s : out.chosen)
                placed << s.lessonId;
            placed.sort();
            QCOMPARE(placed, (QStringList{"A", "A", "A", "N"}));
            QCOMPARE(out.store, 3);
            QCOMPARE(out.storeReports.size(), 1);
            QCOMPARE(out.storeReports[0].placedCount, 0);
        }
    }

    void workDays() {
        QCOMPARE(normalizeWorkDays({QStringLiteral("الاثنين"), QStringLiteral("الأحد"), QStringLiteral("الاثنين"),
                                    QStringLiteral(" الثلاثاء"), QStringLiteral("Monday")}),
                 (QStringList{QStringLiteral("الاثنين"), QStringLiteral("الأحد")}));
        QCOMPARE(normalizeWorkDays({}).size(), 5);
    }

    // 10 classes × 5 days × 7 periods; a lesson taught to 3 classes at once with 4 weekly periods.
    void capacityAgainstPlan() {
        QList<Lesson> plan{lesson(QStringLiteral("a"), 4, std::nullopt,
                                  {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}),
                           lesson(QStringLiteral("b"), 3, std::nullopt, {})};
        PlanCapacityDiagnostic d = planCapacityDiagnostic(plan, 10, 5, 7);
        QCOMPARE(d.lines[0], QStringLiteral("📐 سعة الجدول المتوقّعة: 350 (= 10 فصل × 5 يوم × 7 حصة)"));
        QVERIFY(d.lines[1].startsWith(QStringLiteral("📚 مجموع حصص الخطة (من الفصول): 12 (")));
        QVERIFY(d.lines[2].startsWith(QStringLiteral("⚙️ ما يوزّعه المحرك من فترات: 7 (")));
        QCOMPARE(d.lines[3], QStringLiteral("⚠️ يوجد سطر درس واحد بدون فصول — راجع الخطة الدراسية."));
        QVERIFY(d.lines[4].endsWith(QStringLiteral("الفرق: -338.")));
        QCOMPARE(*d.message, QStringLiteral("مجموع حصص الخطة من الفصول (12) لا يساوي سعة الجدول (350). راجع الخطة أو إعدادات المدرسة."));

        plan = {lesson(QStringLiteral("a"), 34, std::nullopt, {QStringLiteral("c1")})};
        d = planCapacityDiagnostic(plan, 1, 5, 7);
        QCOMPARE(d.lines.size(), 4);
        QCOMPARE(d.lines[3], QStringLiteral("⚠️ تحذير: مجموع حصص الخطة من الفصول (34) ≠ سعة الجدول (35). الفرق: -1."));
        plan = {lesson(QStringLiteral("a"), 35, std::nullopt, {QStringLiteral("c1")})};
        d = planCapacityDiagnostic(plan, 1, 5, 7);
        QCOMPARE(d.lines.last(), QStringLiteral("✅ مجموع حصص الخطة (من الفصول) يطابق سعة الجدول."));
        QVERIFY(!d.message);
    }

    // Daily maximum 6, five work days, 32 periods planned: 2 above the theoretical capacity; away all of
    // Sunday, the actual capacity is 24 and the shortfall 8. A day with 3 free periods gives 3.
    void teacherLoad() {
        const QStringList days{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                               QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
        DayUnavailability allDay;
        for (int p = 0; p < 7; ++p)
            allDay.insert(p, std::nullopt);
        DayUnavailability fourAway;
        for (int p = 0; p < 4; ++p)
            fourAway.insert(p, std::nullopt);
        const QList<Teacher> teachers{
            teacher(QStringLiteral("T1"), QStringLiteral("أحمد"), 6, {{QStringLiteral("الأحد"), allDay}}),
            teacher(QStringLiteral("T2"), QStringLiteral("باسم"), 6, {{QStringLiteral("الاثنين"), fourAway}}),
            teacher(QStringLiteral("T3"), QStringLiteral("جمال")),  // no lessons: no line, nothing counted
        };
        const QList<Lesson> plan{lesson(QStringLiteral("a"), 30, QStringLiteral(" t1 ")),
                                 lesson(QStringLiteral("b"), 2, QStringLiteral("T1")),
                                 lesson(QStringLiteral("c"), 28, QStringLiteral("T2")),
                                 lesson(QStringLiteral("d"), 5, QStringLiteral("ghost"))};
        const TeacherLoadDiagnostic d = teacherDemandVsDailyCap(plan, days, 7, teachers);
        QCOMPARE(d.shortfall, 8 + 1);
        QCOMPARE(d.lines, (QStringList{
                              QStringLiteral("📊 تشخيص حمل المعلم (من الخطة الدراسية):"),
                              QStringLiteral("   إجمالي حصص على معلمين: 60 | سعة نظرية (حد يومي × أيام): 60 | سعة فعلية "
                                             "(خانات متاحة/يوم مكمّمة بالحد): 51"),
                              QStringLiteral("   ⚠️ أحمد: مطلوب 32 > سعة نظرية 30 (6/يوم × 5)"),
                              QStringLiteral("   📌 فائض على السعة النظرية (مجموع): 2 حصة."),
                              QStringLiteral("   ——— السطر المهم: عدم التوفر يقلّل السعة ———"),
                              QStringLiteral("   ⚠️ أحمد: مطلوب 32 > سعة فعلية 24 (بعد عدم التوفر + الحد اليومي)"),
                              QStringLiteral("   ⚠️ باسم: مطلوب 28 > سعة فعلية 27 (بعد عدم التوفر + الحد اليومي)"),
                              QStringLiteral("   📌 عجز عن السعة الفعلية (مجموع): 9 حصة — إن قارب هذا الرقم النقص بعد "
                                             "التوليد، المشكلة «جدوى الخطة» مع أوقات التعطيل وليس عشوائية المحرك."),
                              QStringLiteral("   ⚠️ 5 حصة مسندة إلى معرّف معلم لا يطابق قائمة المعلمين المحمّلة — راجع الربط أو الاستيراد."),
                          }));
        // Case and spaces do not make a teacher unknown; "ghost" is.
        QCOMPARE(*unknownTeacherDiagnostic(plan, teachers),
                 QStringLiteral("⚠️ سطر خطة واحد بمعرّف معلم لا يطابق أي معلم في القائمة المحمّلة — راجع بيانات "
                                "المعلمين أو استيراد الخطة (اختلاف UUID/نسخة)."));
        QVERIFY(!unknownTeacherDiagnostic(plan.mid(0, 3), teachers));

        const TeacherLoadDiagnostic none = teacherDemandVsDailyCap(plan, days, 0, teachers);
        QCOMPARE(none.shortfall, 0);
        QVERIFY(none.lines.isEmpty());
    }

    void feasibilityComparison() {
        QVERIFY(feasibilityComparisonLine(5, 7).contains(QStringLiteral("الناقص 5 فترات | عجز «السعة الفعلية للمعلمين» 7 (فرق -2 —")));
        QVERIFY(feasibilityComparisonLine(7, 7).contains(QStringLiteral("(فرق +0 —")));
    }

    void workDayOrderAndDoubles() {
        QCOMPARE(workDayOrderLine({QStringLiteral("الأحد"), QStringLiteral("الاثنين")}),
                 QStringLiteral("📅 ترتيب أيام الدوام في المحرك: الأحد ← الاثنين (يجب أن يطابق أعمدة الجدول وعدم توفر المعلمين)"));
        const QStringList lines = doubleLessonsDebugLines({lesson(QStringLiteral("a"), 4, QStringLiteral("T9"), {}, 2),
                                                           lesson(QStringLiteral("b"), 1)},
                                                          {}, {});
        QCOMPARE(lines.mid(3, 3), (QStringList{QStringLiteral("📊 عدد الحصص المزدوجة: 1"),
                                               QStringLiteral("📊 إجمالي الحصص: 2"), QString()}));
        QCOMPARE(lines.mid(6, 3), (QStringList{QStringLiteral("📌 حصة مزدوجة:"), QStringLiteral("   - Subject: Unknown"),
                                               QStringLiteral("   - Teacher: No Teacher")}));
        QCOMPARE(lines.last(), QStringLiteral("========================================\n"));
    }
};

}  // namespace test_generation_rules

TAVRO_TEST_GUILESS_MAIN(test_generation_rules::TestGenerationRules)
#include "test_generation_rules.moc"
