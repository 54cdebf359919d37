// The editing core without widgets or backend: slot map order, status and class searches, the block
// primitives and partner views, the load of stored rows, the clean-up, history and the unsaved test.
#include "logic/timetable/timetable_editor.h"

#include <QSignalSpy>
#include "test_main.h"

namespace {

const QStringList kDays{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                        QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};

Lesson lesson(const QString& id, std::optional<QString> teacher, QStringList classes, int duration = 1,
              std::optional<QString> partner = std::nullopt,
              std::optional<QList<int>> indices = std::nullopt) {
    LessonArgs a;
    a.id = id;
    a.subjectId = QStringLiteral("s1");
    a.teacherId = std::move(teacher);
    a.classIds = std::move(classes);
    a.duration = duration;
    a.periodsCount = 3;
    a.partnerTeacherId = std::move(partner);
    a.partnerLessonIndices = std::move(indices);
    return Lesson(a);
}

// A stored row with its lesson embedded, as the schedule read gives it.
Json row(const QString& lessonId, int day, int period, Json lessonExtra = Json::object(), Json rowExtra = Json::object()) {
    Json l = Json::object();
    l["id"] = lessonId.toStdString();
    l["subject_id"] = "s1";
    l["teacher_id"] = "t1";
    l["class_ids"] = Json::array({"c1"});
    l["duration"] = 1;
    for (auto it = lessonExtra.begin(); it != lessonExtra.end(); ++it)
        l[it.key()] = it.value();
    Json r = Json::object();
    r["id"] = (lessonId + QString::number(day) + QString::number(period)).toStdString();
    r["lesson_id"] = lessonId.toStdString();
    r["day_index"] = day;
    r["period_index"] = period;
    r["assigned_room_id"] = nullptr;
    r["is_locked"] = false;
    for (auto it = rowExtra.begin(); it != rowExtra.end(); ++it)
        r[it.key()] = it.value();
    r["lesson"] = l;
    return r;
}

QStringList keysOf(const SlotMap& map) { return map.keys(); }

// The lesson id at a row's cell, "" when empty.
QString cellAtRow(const TimetableEditor& e, const QString& teacher, int day, int period) {
    const SlotEntry* s = e._findSlot(teacher, day, period);
    return s ? s->lessonId : QString();
}

}  // namespace

class TestTimetableEditor : public QObject {
    Q_OBJECT

    QList<Teacher> m_teachers;
    QList<SubjectModel> m_subjects;
    QList<ClassModel> m_classes;

    std::unique_ptr<TimetableEditor> editor(EditorPolicy policy = EditorPolicy::master()) {
        auto e = std::make_unique<TimetableEditor>(policy, &m_teachers, &m_subjects, &m_classes);
        e->setWorkDays(kDays, 7);
        return e;
    }

private slots:
    void init() {
        Teacher t1{.id = "t1", .name = "أحمد"};
        Teacher t2{.id = "t2", .name = "سعيد"};
        Teacher p{.id = "p", .name = "شريك"};
        // The partner is away on Monday period 4; t2 on Sunday period 6 for a meeting.
        p.unavailableSlots.insert(QStringLiteral("الاثنين"), DayUnavailability{{4, std::nullopt}});
        t2.unavailableSlots.insert(QStringLiteral("الأحد"), DayUnavailability{{6, QStringLiteral("اجتماع")}});
        m_teachers = {t1, t2, p};
        m_subjects = {SubjectModel{.id = "s1", .name = "رياضيات", .defaultColor = "#112233"}};
        m_classes = {ClassModel{"c2", "الثاني", 0}, ClassModel{"c1", "الأول", 1}};
    }

    void slotMapKeepsInsertionOrder() {
        SlotMap map;
        auto put = [&](const QString& t, int d, int p, const QString& l) {
            SlotEntry e;
            e.teacherId = t;
            e.dayIndex = d;
            e.periodIndex = p;
            e.lessonId = l;
            map.insert(e);
        };
        put("a", 0, 0, "x");
        put("b", 0, 0, "y");
        put("c", 1, 0, "z");
        put("a", 0, 0, "w");  // rewrite keeps the place
        QCOMPARE(keysOf(map), (QStringList{"a_0_0", "b_0_0", "c_1_0"}));
        QCOMPARE(map.find("a", 0, 0)->lessonId, QStringLiteral("w"));
        map.remove(SlotKey{"a", 0, 0});
        put("a", 0, 0, "v");  // removed and written again: last
        QCOMPARE(keysOf(map), (QStringList{"b_0_0", "c_1_0", "a_0_0"}));
        const auto cell = map.entriesAt(0, 0);
        QCOMPARE(cell.size(), 2);
        QCOMPARE(cell[0]->teacherId, QStringLiteral("b"));
        QCOMPARE(cell[1]->teacherId, QStringLiteral("a"));
        // Many removals compact the storage without changing the order or the cell index.
        for (int i = 0; i < 200; ++i)
            put("t", 2, i, "q");
        for (int i = 0; i < 199; ++i)
            map.remove(SlotKey{"t", 2, i});
        QCOMPARE(keysOf(map), (QStringList{"b_0_0", "c_1_0", "a_0_0", "t_2_199"}));
        QCOMPARE(map.entriesAt(0, 0).size(), 2);
        QCOMPARE(map.entriesAt(2, 199).size(), 1);
    }

    void lockedValue_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("locked");
        QTest::addRow("true") << QByteArray("true") << true;
        QTest::addRow("integer 1") << QByteArray("1") << true;
        QTest::addRow("text true") << QByteArray(R"("true")") << true;
        QTest::addRow("text 1") << QByteArray(R"("1")") << false;
        QTest::addRow("TRUE") << QByteArray(R"("TRUE")") << false;
        QTest::addRow("null") << QByteArray("null") << false;
        QTest::addRow("1.0") << QByteArray("1.0") << false;
        QTest::addRow("false") << QByteArray("false") << false;
    }
    void lockedValue() {
        QFETCH(QByteArray, value);
        QFETCH(bool, locked);
        QCOMPARE(TimetableEditor::_isLockedValue(json::parse(value)), locked);
    }

    void availability() {
        auto e = editor();
        QVERIFY(e->_isTeacherAvailable(kUnassignedTeacherId, 0, 0));
        QVERIFY(e->_isTeacherAvailable("t2", 7, 6));  // beyond the work days
        QVERIFY(!e->_isTeacherAvailable("t2", 0, 6));
        QVERIFY(e->_isTeacherAvailable("nobody", 0, 6));
        QVERIFY(!e->_isTeacherAvailableBlock("t1", 0, 6, 2));  // double at the last period
        QVERIFY(e->_isTeacherAvailableBlock("t1", 0, 5, 2));
        auto strict = editor(EditorPolicy::teacherAndClass());
        QVERIFY(!strict->_isTeacherAvailable("t1", 5, 0));
        QVERIFY(!strict->_isTeacherAvailable("nobody", -1, 0));
    }

    // Each row places `setup` (lesson id@teacher:day.period, double lessons written as "id*2"), then
    // asks the status of the dragged lesson.
    void slotStatus_data() {
        QTest::addColumn<bool>("master");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("dragged");  // one of the lessons below, by name
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("status");
        // Lessons: single (t1, c1), double (t1, c1, 2), partnered (t1, c1, partner p), vacant (no teacher, c1),
        // other (t2, c1), otherClass (t2, c9), partnerOwn (p, c9).
        QTest::addRow("free") << true << "t1" << 0 << 0 << "single" << QStringList{} << 0;
        QTest::addRow("double at last period") << true << "t1" << 0 << 6 << "double" << QStringList{} << 4;
        QTest::addRow("wrong teacher") << true << "t2" << 0 << 0 << "single" << QStringList{} << 3;
        QTest::addRow("partner is the target") << true << "p" << 0 << 0 << "vacantPartnered" << QStringList{} << 3;
        QTest::addRow("partner away in 2nd period") << true << "t1" << 1 << 3 << "doublePartnered" << QStringList{} << 4;
        QTest::addRow("partner busy beats class conflict")
            << true << "t1" << 0 << 0 << "partnered" << QStringList{"partnerOwn@p:0.0", "other@t2:0.0"} << 2;
        QTest::addRow("own cell same class") << true << "t1" << 0 << 0 << "single"
                                             << QStringList{"vacant@t1:0.0"} << 1;
        QTest::addRow("own cell other classes") << true << "t1" << 0 << 0 << "single"
                                                << QStringList{"otherClass@t1:0.0"} << 2;
        QTest::addRow("class busy in another row") << true << "t1" << 0 << 0 << "single"
                                                   << QStringList{"other@t2:0.0"} << 1;
        QTest::addRow("double moved onto itself") << true << "t1" << 0 << 1 << "double"
                                                  << QStringList{"double@t1:0.0"} << 0;
        QTest::addRow("vacant lesson in any row") << true << "t2" << 0 << 0 << "vacant" << QStringList{} << 0;
        QTest::addRow("vacant row past last period") << true << "__unassigned__" << 0 << 6 << "double"
                                                     << QStringList{} << 4;
        // The teacher and class timetables: a held cell is unavailable, no slotOccupied.
        QTest::addRow("tc: own cell other classes") << false << "t1" << 0 << 0 << "single"
                                                    << QStringList{"otherClass@t1:0.0"} << 4;
        QTest::addRow("tc: partner busy") << false << "t1" << 0 << 0 << "partnered"
                                          << QStringList{"partnerOwn@p:0.0"} << 4;
        QTest::addRow("tc: day outside the week") << false << "t1" << 5 << 0 << "single" << QStringList{} << 4;
        QTest::addRow("tc: class conflict") << false << "t1" << 0 << 0 << "single" << QStringList{"other@t2:0.0"}
                                            << 1;
        QTest::addRow("tc: onto its own cells") << false << "t1" << 0 << 1 << "double"
                                                << QStringList{"double@t1:0.0"} << 4;
    }
    void slotStatus() {
        QFETCH(bool, master);
        QFETCH(QString, target);
        QFETCH(int, day);
        QFETCH(int, start);
        QFETCH(QString, dragged);
        QFETCH(QStringList, setup);
        QFETCH(int, status);
        const QHash<QString, Lesson> lessons{
            {"single", lesson("single", "t1", {"c1"})},
            {"double", lesson("double", "t1", {"c1"}, 2)},
            {"partnered", lesson("partnered", "t1", {"c1"}, 1, "p")},
            {"doublePartnered", lesson("doublePartnered", "t1", {"c1"}, 2, "p")},
            {"vacantPartnered", lesson("vacantPartnered", std::nullopt, {"c1"}, 1, "p")},
            {"vacant", lesson("vacant", std::nullopt, {"c1"})},
            {"other", lesson("other", "t2", {"c1"})},
            {"otherClass", lesson("otherClass", "t2", {"c9"})},
            {"partnerOwn", lesson("partnerOwn", "p", {"c9"})},
        };
        auto e = editor(master ? EditorPolicy::master() : EditorPolicy::teacherAndClass());
        for (const QString& s : setup) {
            const QString id = s.section('@', 0, 0);
            const QString teacher = s.section('@', 1).section(':', 0, 0);
            const QString cell = s.section(':', 1);
            e->_putLessonBlockInMap(lessons[id], teacher, cell.section('.', 0, 0).toInt(),
                                    cell.section('.', 1).toInt(), std::nullopt);
        }
        Lesson l = lessons[dragged];
        if (target == kUnassignedTeacherId && dragged == "double")
            l.teacherId = std::nullopt, l.id = "other-double";
        QCOMPARE(e->_checkSlotStatus(target, day, start, l), status);
    }

    void classSearches() {
        auto e = editor();
        // M (t2, partner t1, class c1) has a view met before its primary in map order.
        const Lesson m = lesson("M", "t2", {"c1"}, 1, "t1");
        e->_putLessonBlockInMap(lesson("D", "p", {"c1", "c2"}, 2), "p", 2, 3, std::nullopt);
        SlotEntry view;  // a view of M met before M's primary in map order
        view.lessonId = "M";
        view.teacherId = "x";
        view.dayIndex = 1;
        view.periodIndex = 0;
        view.isPartnerView = true;
        view.lesson = e->makeLessonMap(m, "t2");
        SlotMap map = e->slotMap();
        map.insert(view);
        e->replaceSlotMap(map);
        e->_putLessonBlockInMap(m, "t2", 1, 0, std::nullopt);

        const SlotEntry* first = e->_findClassConflictSlotForBlock({"c1"}, 1, 0, "L", 1);
        QVERIFY(first && first->isPartnerView);
        const auto all = e->_findAllClassConflictsForBlock({"c1"}, 1, 0, "L", 1);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0], first);
        QCOMPARE(e->_checkClassBusy({"c1"}, 1, 0, "L", 1), QStringLiteral("تعارض: الفصل مشغول مع (سعيد)!"));

        // A double conflicting in both periods: once, with its first period's entry.
        const auto twice = e->_findAllClassConflictsForBlock({"c2"}, 2, 3, "L", 2);
        QCOMPARE(twice.size(), 1);
        QCOMPARE(twice[0]->periodIndex, 3);
        QVERIFY(!e->_checkClassBusy({"c9"}, 2, 3, "L", 2));
        // A vacant lesson's teacher is no teacher: "معلم".
        e->_putLessonBlockInMap(lesson("V", std::nullopt, {"c2"}), kUnassignedTeacherId, 3, 0, std::nullopt);
        QCOMPARE(e->_checkClassBusy({"c2"}, 3, 0, "L", 1), QStringLiteral("تعارض: الفصل مشغول مع (معلم)!"));
    }

    void blockStartAndRemoval() {
        auto e = editor();
        const Lesson d = lesson("D", "t1", {"c1"}, 2, "p");
        const Lesson s = lesson("S", "t1", {"c1"});
        e->_putLessonBlockInMap(d, "t1", 0, 0, std::nullopt);
        e->_putLessonBlockInMap(s, "t1", 0, 2, std::nullopt);
        e->_putLessonBlockInMap(s, "t1", 0, 3, std::nullopt);
        QCOMPARE(e->_findBlockStartPeriod("t1", 0, 1, "D"), 0);
        QCOMPARE(e->_findBlockStartPeriod("t1", 0, 3, "S"), 2);  // touching singles: one run
        QCOMPARE(e->_findBlockStartPeriod("t1", 0, 5, "S"), 5);  // empty cell
        QCOMPARE(e->_findBlockStartPeriod("t1", 0, 2, "D"), 2);  // another lesson's cell
        QVERIFY(e->_blockHasPartnerSlot("t1", "D", 0, 0, 2));
        QVERIFY(!e->_blockHasPartnerSlot("t1", "S", 0, 2, 1));

        // A cell of another lesson names no block of D: nothing goes.
        QVERIFY(e->removeLessonBlock("t1", 0, 2, "D", 2).isEmpty());
        QVERIFY(e->_findSlot("t1", 0, 2) && e->_findSlot("t1", 0, 0) && e->_findSlot("p", 0, 1));
        // From D's second period: the whole block and its partner views; S stays.
        QCOMPARE(e->removeLessonBlock("t1", 0, 1, "D", 2), (QList<LessonCell>{{"D", 0, 0}, {"D", 0, 1}}));
        for (const char* row : {"t1", "p"})
            QVERIFY(!e->_findSlot(row, 0, 0) && !e->_findSlot(row, 0, 1));
        QCOMPARE(e->_findSlot("t1", 0, 2)->lessonId, QStringLiteral("S"));

        // A block removed through its partner view takes its primary; touching blocks split by duration.
        e->_putLessonBlockInMap(d, "t1", 1, 0, std::nullopt);
        e->_putLessonBlockInMap(d, "t1", 1, 2, std::nullopt);
        const QList<LessonCell> cells = e->removeBlockAt("p", 1, 3);
        QCOMPARE(cells, (QList<LessonCell>{{"D", 1, 2}, {"D", 1, 3}}));
        QVERIFY(e->_findSlot("t1", 1, 1) && !e->_findSlot("t1", 1, 2) && !e->_findSlot("p", 1, 3));
    }

    void partnerViewsOfPlacements() {
        auto e = editor();
        // Three singles with indices [1]: only the second placement gets a view.
        const Lesson one = lesson("L", "t1", {"c1"}, 1, "p", QList<int>{1});
        for (int i = 0; i < 3; ++i)
            e->_putLessonBlockInMap(one, "t1", 0, i, std::nullopt);
        QCOMPARE(QList<bool>({!!e->_findSlot("p", 0, 0), !!e->_findSlot("p", 0, 1), !!e->_findSlot("p", 0, 2)}),
                 QList<bool>({false, true, false}));
        const Lesson all = lesson("A", "t1", {"c1"}, 1, "p");
        const Lesson none = lesson("N", "t1", {"c1"}, 1, "p", QList<int>{});
        e->_putLessonBlockInMap(all, "t1", 1, 0, std::nullopt);
        e->_putLessonBlockInMap(none, "t1", 1, 1, std::nullopt);
        QVERIFY(e->_findSlot("p", 1, 0));
        QVERIFY(!e->_findSlot("p", 1, 1));
        // Keep-partner flags override the indices.
        e->_putLessonBlockInMap(none, "t1", 1, 2, true);
        QVERIFY(e->_findSlot("p", 1, 2));
        // A double placed into a row holding one block of it: block index 1.
        const Lesson dbl = lesson("D", "t1", {"c1"}, 2, "p", QList<int>{1});
        e->_putLessonBlockInMap(dbl, "t1", 2, 0, std::nullopt);
        QVERIFY(!e->_findSlot("p", 2, 0));
        e->_putLessonBlockInMap(dbl, "t1", 2, 2, std::nullopt);
        QVERIFY(e->_findSlot("p", 2, 2) && e->_findSlot("p", 2, 3));
        // A view never replaces the partner's own lesson.
        e->_putLessonBlockInMap(lesson("O", "p", {"c9"}), "p", 3, 0, std::nullopt);
        e->_putLessonBlockInMap(all, "t1", 3, 0, std::nullopt);
        QCOMPARE(e->_findSlot("p", 3, 0)->lessonId, QStringLiteral("O"));
        // The placed entry's lesson map: the row's teacher, the subject, classes in the provider's order.
        const SlotEntry* placed = e->_findSlot("t1", 2, 2);
        QVERIFY(!placed->loaded && !placed->isLocked);
        QStringList keys;
        const Json placedMap = placed->toJson();
        for (auto it = placedMap.begin(); it != placedMap.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"lesson_id", "teacher_id", "day_index", "period_index", "lesson"}));
        QCOMPARE(placed->lesson->subjectName, QStringLiteral("رياضيات"));
        const Lesson twoClasses = lesson("C", std::nullopt, {"c1", "c2", "gone"}, 1);
        e->_putLessonBlockInMap(twoClasses, kUnassignedTeacherId, 4, 0, std::nullopt);
        const Json& classes = e->_findSlot(kUnassignedTeacherId, 4, 0)->lesson->map["classes"];
        QCOMPARE(classes.size(), size_t(2));
        QCOMPARE(classes[0]["id"], Json("c2"));
        QCOMPARE(e->_findSlot(kUnassignedTeacherId, 4, 0)->lesson->map["teacher_id"], Json("__unassigned__"));
        Lesson unknownSubject = lesson("U", "t1", {"c1"});
        unknownSubject.subjectId = "missing";
        e->_putLessonBlockInMap(unknownSubject, "t1", 4, 5, std::nullopt);
        QCOMPARE(e->_findSlot("t1", 4, 5)->lesson->map["subject"], Json::parse(R"({"name":"?","default_color":"#FF5733"})"));
    }

    // Partner views at load, by the lesson's stored partner_lesson_indices. Slots of a double at
    // (0,2) (0,3) (1,0) (1,1): block indices 0, 0, 1, 1.
    void loadPartnerViews_data() {
        QTest::addColumn<QByteArray>("indices");  // JSON, or empty for absent
        QTest::addColumn<QList<bool>>("views");
        QTest::addRow("absent") << QByteArray() << QList<bool>{true, true, true, true};
        QTest::addRow("empty") << QByteArray("[]") << QList<bool>{false, false, false, false};
        QTest::addRow("[1]") << QByteArray("[1]") << QList<bool>{false, false, true, true};
        QTest::addRow("[\"1\"]") << QByteArray(R"(["1"])") << QList<bool>{false, false, true, true};
        QTest::addRow("[-1]") << QByteArray("[-1]") << QList<bool>{false, false, false, false};
        QTest::addRow("[\"x\"]") << QByteArray(R"(["x"])") << QList<bool>{false, false, false, false};
        QTest::addRow("not a list") << QByteArray(R"("1")") << QList<bool>{true, true, true, true};
    }
    void loadPartnerViews() {
        QFETCH(QByteArray, indices);
        QFETCH(QList<bool>, views);
        Json extra = Json::object();
        extra["duration"] = 2;
        extra["partner_teacher_id"] = "p";
        if (!indices.isEmpty())
            extra["partner_lesson_indices"] = json::parse(indices);
        auto e = editor();
        // Stored out of order: the block index follows day and period, not the read order.
        e->loadRows(decodeSlotRows(
            {row("L", 1, 1, extra), row("L", 0, 2, extra), row("L", 1, 0, extra), row("L", 0, 3, extra)}));
        const QList<bool> got{!!e->_findSlot("p", 0, 2), !!e->_findSlot("p", 0, 3), !!e->_findSlot("p", 1, 0),
                              !!e->_findSlot("p", 1, 1)};
        QCOMPARE(got, views);
        if (views[2]) {
            const SlotEntry* v = e->_findSlot("p", 1, 0);
            QVERIFY(v->isPartnerView && v->loaded);
            QCOMPARE(v->lesson, e->_findSlot("t1", 1, 0)->lesson);  // one shared lesson map
        }
        Json noPartner = extra;
        noPartner["partner_teacher_id"] = "";
        e->loadRows(decodeSlotRows({row("L", 0, 0, noPartner)}));
        QCOMPARE(e->slotMap().size(), 1);
    }

    void loadRowsEdgeCases() {
        auto e = editor();
        Json vacant = Json::object();
        vacant["teacher_id"] = nullptr;
        vacant["class_ids"] = Json::array({"c1", "gone", "c2"});
        Json partnered = Json::object();
        partnered["partner_teacher_id"] = "t2";
        Json t2own = Json::object();
        t2own["teacher_id"] = "t2";
        Json locked = Json::object();
        locked["is_locked"] = "true";
        locked["assigned_room_id"] = "room-1";
        Json lessonless = row("X", 0, 0);
        lessonless.erase("lesson");
        const QList<Json> rows{
            row("V", 0, 0, vacant),
            row("A", 0, 1, partnered, locked),  // its view goes to t2 at (0,1) …
            row("B", 0, 1, t2own),              // … and t2's own lesson replaces that view
            row("C", 0, 2, t2own),              // t2's own lesson first …
            row("A", 0, 2, partnered),          // … then A's view does not replace it
            row("E", 0, 3),
            row("F", 0, 3),  // another lesson under t1_0_3: kept aside
            row("E", 0, 3),  // the same lesson again: one entry
            row("G", 5, 0),  // day outside five work days
            row("H", 0, 9),  // period past the day: loaded
            lessonless,
        };
        const SlotMapLoadReport report = e->loadRows(decodeSlotRows(rows));
        QCOMPARE(report.keptAside, 1);
        QCOMPARE(report.skippedDays, 1);
        QCOMPARE(report.skippedNoLesson, 1);
        QCOMPARE(keysOf(e->slotMap()),
                 (QStringList{"__unassigned___0_0", "t1_0_1", "t2_0_1", "t2_0_2", "t1_0_2", "t1_0_3", "t1_0_9"}));
        QCOMPARE(e->_findSlot("t2", 0, 1)->lessonId, QStringLiteral("B"));
        QVERIFY(!e->_findSlot("t2", 0, 1)->isPartnerView);
        QCOMPARE(e->_findSlot("t2", 0, 2)->lessonId, QStringLiteral("C"));
        const SlotEntry* v = e->_findSlot(kUnassignedTeacherId, 0, 0);
        QCOMPARE(v->lesson->map["teacher_id"], Json(nullptr));
        QCOMPARE(v->lesson->map["classes"].size(), size_t(2));
        QCOMPARE(v->lesson->map["classes"][1]["name"], Json("الثاني"));
        QCOMPARE(*e->_findSlot("t1", 0, 1)->isLocked, Json(true));

        // The save writes every primary entry in map order and the kept-aside row; no view.
        const QList<Json> save = e->saveRows("school");
        QStringList cells;
        for (const Json& r : save)
            cells << QStringLiteral("%1@%2.%3%4")
                         .arg(json::textOr(r, "lesson_id"))
                         .arg(json::intOf(r["day_index"]).value_or(-1))
                         .arg(json::intOf(r["period_index"]).value_or(-1))
                         .arg(r["is_locked"] == Json(true) ? "*" : "");
        QCOMPARE(cells, (QStringList{"V@0.0", "A@0.1*", "B@0.1", "C@0.2", "A@0.2", "E@0.3", "H@0.9", "F@0.3"}));
        QCOMPARE(save[1]["assigned_room_id"], Json("room-1"));
        QCOMPARE(save[0]["school_id"], Json("school"));
        // The kept-aside row is stored, so its lesson counts as placed and stays out of the store.
        QCOMPARE(e->placedCountForLesson("F"), 1);

        // The teacher and class timetables keep the stored lock value as it is.
        auto tc = editor(EditorPolicy::teacherAndClass());
        tc->loadRows(decodeSlotRows({row("A", 0, 1, Json::object(), locked)}));
        QCOMPARE(*tc->_findSlot("t1", 0, 1)->isLocked, Json("true"));
    }

    // Vacant lessons of three classes in one period each get a vacant row of their own; a vacant double
    // stays in one row; nothing is kept aside, each counts as placed, the save writes every row back,
    // and a vacant lesson moves between the vacant rows but not into a teacher's.
    void vacantLessonsShareAPeriod() {
        auto e = editor();
        const auto vacantIn = [](const char* cls, int duration = 1) {
            Json l = Json::object();
            l["teacher_id"] = nullptr;
            l["class_ids"] = Json::array({cls});
            l["duration"] = duration;
            return l;
        };
        const QList<Json> rows{row("V1", 0, 2, vacantIn("c1")), row("V2", 0, 2, vacantIn("c2")),
                               row("D", 0, 2, vacantIn("c3", 2)), row("D", 0, 1, vacantIn("c3", 2)),
                               row("V3", 1, 0, vacantIn("c3"))};
        const SlotMapLoadReport report = e->loadRows(decodeSlotRows(rows));
        QCOMPARE(report.keptAside, 0);
        QCOMPARE(cellAtRow(*e, kUnassignedTeacherId, 0, 2), QStringLiteral("V1"));
        QCOMPARE(cellAtRow(*e, "__unassigned__2", 0, 2), QStringLiteral("V2"));
        // D's run 1–2 finds rows 1 and 2 taken at period 2: both its periods go to row 3.
        QCOMPARE(cellAtRow(*e, "__unassigned__3", 0, 1), QStringLiteral("D"));
        QCOMPARE(cellAtRow(*e, "__unassigned__3", 0, 2), QStringLiteral("D"));
        QCOMPARE(cellAtRow(*e, kUnassignedTeacherId, 1, 0), QStringLiteral("V3"));
        for (const char* id : {"V1", "V2", "V3"})
            QCOMPARE(e->placedCountForLesson(id), 1);
        QCOMPARE(e->placedCountForLesson("D"), 2);
        QCOMPARE(e->saveRows("s").size(), rows.size());

        const DraggableLessonData v2 = *e->payloadForCell("__unassigned__2", 0, 2);
        QCOMPARE(e->_checkSlotStatus(kUnassignedTeacherId, 3, 0, v2.lesson), int(slotFree));
        QCOMPARE(e->_checkSlotStatus("t2", 3, 0, v2.lesson), int(slotWrongTeacher));
        QVERIFY(isVacantRowId("__unassigned__12") && !isVacantRowId("__unassigned__1") &&
                !isVacantRowId("__unassigned__02") && !isVacantRowId("t1"));
    }

    void cleanUpOfUnavailableSlots() {
        auto e = editor();
        Json dbl = Json::object();
        dbl["teacher_id"] = "t2";
        dbl["duration"] = 2;
        Json partnered = Json::object();
        partnered["partner_teacher_id"] = "p";
        // t2 is away on Sunday period 6: the double at 5–6 goes whole; p is away on Monday period 4:
        // the lesson whose view stands there goes from t1's row too.
        // X, t2's second lesson at Sunday period 6, was kept aside at the load: it goes too. t1 is away
        // on Thursday period 0 under a key stored with a trailing space: the same day.
        m_teachers[0].unavailableSlots.insert(QStringLiteral("الخميس "), DayUnavailability{{0, std::nullopt}});
        Json t2own = Json::object();
        t2own["teacher_id"] = "t2";
        e->loadRows(decodeSlotRows({row("D", 0, 5, dbl), row("D", 0, 6, dbl), row("X", 0, 6, t2own),
                                    row("K", 1, 4, partnered), row("S", 1, 3, partnered), row("A", 4, 0)}));
        QCOMPARE(e->slotMap().keptAside.size(), 1);
        const QList<LessonCell> cells = e->_cleanConflicts({{"D", 2}});
        QCOMPARE(cells, (QList<LessonCell>{{"A", 4, 0}, {"D", 0, 5}, {"D", 0, 6}, {"X", 0, 6}, {"K", 1, 4}}));
        QCOMPARE(keysOf(e->slotMap()), (QStringList{"t1_1_3", "p_1_3"}));
        QCOMPARE(e->saveRows("s").size(), 1);
    }

    void historyAndUnsavedFlag() {
        auto e = editor();
        e->loadRows(decodeSlotRows({row("A", 0, 0)}));
        e->markSaved();
        QSignalSpy unsaved(e.get(), &TimetableEditor::unsavedChanged);
        const Lesson a = e->payloadForCell("t1", 0, 0)->lesson;
        QCOMPARE(a.teacherId, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(a.weeklyLessons, 1);  // periods_count absent: 1 × 1

        // Move and back: unsaved again false although the entry is now a placed one.
        e->beginEdit();
        e->removeLessonBlock("t1", 0, 0, "A", 1);
        e->_putLessonBlockInMap(a, "t1", 2, 3, false);
        e->endEdit();
        QVERIFY(e->hasUnsavedChanges());
        e->beginEdit();
        e->removeLessonBlock("t1", 2, 3, "A", 1);
        e->_putLessonBlockInMap(a, "t1", 0, 0, false);
        e->endEdit();
        QVERIFY(!e->hasUnsavedChanges());
        QVERIFY(!e->_findSlot("t1", 0, 0)->loaded);
        QCOMPARE(unsaved.count(), 2);

        // 21 edits keep 20 copies: the first edit's copy is gone.
        for (int i = 0; i < 21; ++i) {
            e->beginEdit();
            e->_putLessonBlockInMap(a, "t1", 4, i % 7, false);
            e->endEdit();
        }
        QCOMPARE(e->history().size(), 20);
        QCOMPARE(e->history().first().size(), 2);  // taken before edit 2: the first new cell is there
        while (e->_undo()) {
        }
        QCOMPARE(e->slotMap().size(), 2);
        QVERIFY(e->hasUnsavedChanges());

        // No history in the teacher and class timetables.
        auto tc = editor(EditorPolicy::teacherAndClass());
        tc->beginEdit();
        QVERIFY(tc->history().isEmpty());
        QVERIFY(!tc->_undo());
    }

    // A deletion the backend confirmed leaves the loaded copy: undoing it is an unsaved change.
    void forgottenCellsCountAsChanges() {
        auto e = editor();
        Json partnered = Json::object();
        partnered["partner_teacher_id"] = "p";
        e->loadRows(decodeSlotRows({row("A", 0, 0, partnered), row("B", 0, 1)}));
        e->markSaved();
        e->beginEdit();
        const QList<LessonCell> cells = e->removeBlockAt("t1", 0, 0);
        e->endEdit();
        e->forgetInLoadedCopy(cells);
        e->_checkForUnsavedChanges();
        QVERIFY(!e->hasUnsavedChanges());
        QCOMPARE(e->loadedSlotMap().size(), 1);
        e->_undo();
        QVERIFY(e->hasUnsavedChanges());
        QCOMPARE(e->placedCountForTeacher("t1"), 2);
        QCOMPARE(e->placedCountForTeacher("p"), 0);
        QCOMPARE(e->placedCountForLesson("A"), 1);
    }

    void clearAll() {
        auto e = editor();
        QVERIFY(!e->clearAll());
        QVERIFY(e->history().isEmpty());
        e->loadRows(decodeSlotRows({row("A", 0, 0), row("B", 0, 0)}));  // B kept aside
        e->markSaved();
        QVERIFY(e->clearAll());
        QVERIFY(e->saveRows("s").isEmpty());
        QVERIFY(e->hasUnsavedChanges());
        e->_undo();
        QCOMPARE(e->saveRows("s").size(), 2);
        QVERIFY(!e->hasUnsavedChanges());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestTimetableEditor)
#include "test_timetable_editor.moc"
