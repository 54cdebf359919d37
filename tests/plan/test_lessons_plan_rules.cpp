// The study plan's rules: the summary banner, the search, the drop reorder, the teacher-order keys and
// the typed confirmation; and the plan model's diff under QAbstractItemModelTester.
#include "logic/plan/lessons_plan_rules.h"
#include "ui/plan/lessons_plan_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include "test_main.h"

namespace {

// Builds a Lesson through LessonArgs with defaults of one class c1, no teacher or partner, one
// period of duration 1 and subject s1; order becomes the display order that the reorder and sort
// cases start from.
Lesson lesson(const QString& id, int order, QStringList classes = {"c1"}, std::optional<QString> teacher = {},
              std::optional<QString> partner = {}, int periods = 1, int duration = 1, const QString& subject = "s1") {
    LessonArgs a;
    a.id = id;
    a.subjectId = subject;
    a.teacherId = std::move(teacher);
    a.partnerTeacherId = std::move(partner);
    a.classIds = std::move(classes);
    a.periodsCount = periods;
    a.duration = duration;
    a.displayOrder = order;
    return Lesson(a);
}

// Leaving order empty gives a teacher with no display order, which teacherOrderKeys relies on for
// t3.
Teacher teacher(const QString& id, const QString& name, std::optional<int> order = {}) {
    Teacher t;
    t.id = id;
    t.name = name;
    t.displayOrder = order;
    return t;
}

// Cards share subject s and teacher text t and always wrap an order-0 lesson, so two cards differ
// only by id unless teacherText is passed, as modelDiffsById does to force a content change.
PlanCard card(const QString& id, const QString& teacherText = "t") {
    PlanCard c;
    c.lesson = lesson(id, 0);
    c.subjectName = "s";
    c.teacherText = teacherText;
    return c;
}

}  // namespace

class TestLessonsPlanRules : public QObject {
    Q_OBJECT

private slots:
    void summaryBanner() {
        // 3 blocks of 2 for two classes: 6 engine periods, 12 class periods.
        const QList<Lesson> lessons{lesson("a", 0, {"c1", "c2"}, {}, {}, 3, 2)};
        // Worked numbers: engine periods are periods times duration, 3 × 2 = 6; class periods
        // multiply that by the line's two classes, 12; capacity is 2 classes × 5 days × 7 periods
        // = 70, and 12 short of 70 leaves it amber. The last argument, 2, is the plan number shown
        // in the first line.
        plan::Summary s = plan::summarize(lessons, 2, 5, 7, 2);
        QCOMPARE(s.enginePeriods, 6LL);
        QCOMPARE(s.classPeriods, 12LL);
        QCOMPARE(s.capacity, 70LL);
        QVERIFY(s.amber);
        QCOMPARE(s.lines.first(), QStringLiteral("ملخص الخطة — جدول 2"));
        QCOMPARE(s.lines.at(1), QStringLiteral("عدد سطور الخطة: 1  |  فترات يوزّعها المحرك (مجموع الحصص الأسبوعية): 6"));
        QCOMPARE(s.lines.at(2), QStringLiteral("من منظور الفصول (مجموع الحصص الأسبوعية × عدد الفصول لكل سطر): 12"));
        QCOMPARE(s.lines.at(3), QStringLiteral("سعة الجدول المتوقعة: 70 (= 2 فصل × 5 يوم × 7 حصة)"));
        QVERIFY(s.capacityLine && !s.missingClassesLine);

        // A lesson without classes: red line, no orange line.
        s = plan::summarize({lesson("a", 0, {}), lesson("b", 1, {"c1"}, {}, {}, 35)}, 1, 5, 7, 1);
        // Lesson a has no classes, so the missing-classes line counts it; b's 35 periods fill 1 ×
        // 5 × 7 = 35 exactly, so no capacity line appears.
        QCOMPARE(s.missingClassesLine.value_or(QString()), QStringLiteral("⚠️ أسطر بدون فصول مربوطة: سطر واحد."));
        QVERIFY(!s.capacityLine);
        // Exactly full: green; no classes at all: amber without the orange line.
        s = plan::summarize({lesson("b", 1, {"c1"}, {}, {}, 35)}, 1, 5, 7, 1);
        QVERIFY(!s.amber);
        // With zero classes the capacity is 0, yet the banner is still amber and gives no capacity
        // line.
        s = plan::summarize({}, 0, 5, 7, 1);
        QVERIFY(s.amber && !s.capacityLine);
        // Lines of deleted classes: a line whose classes are all gone is counted apart and left out of the
        // periods; a deleted class of a line that keeps another counts for nothing.
        const QSet<QString> known{"c1"};
        // Only c1 is known: g lost every class, so it is counted apart and its 4 periods dropped;
        // h keeps c1, so its gone class adds nothing. Engine and class periods are both 34 + 1 =
        // 35, matching capacity, yet unlike the exactly full case above it stays amber.
        s = plan::summarize({lesson("b", 1, {"c1"}, {}, {}, 34), lesson("g", 2, {"gone"}, {}, {}, 4),
                             lesson("h", 3, {"gone", "c1"}, {}, {}, 1)},
                            1, 5, 7, 1, &known);
        QCOMPARE(s.linesOfDeletedClasses, 1);
        QCOMPARE(s.enginePeriods, 35LL);
        QCOMPARE(s.classPeriods, 35LL);
        QVERIFY(s.amber && !s.capacityLine);
        QCOMPARE(s.deletedClassesLine.value_or(QString()),
                 QStringLiteral("⚠️ أسطر حُذفت كل فصولها: سطر واحد — لا يوزّعها التوليد، فاحذفها أو اختر لها فصلاً."));
        // Repeated names count once and a non-Arabic name is not counted, giving 2; an empty list
        // falls back to 5 days.
        QCOMPARE(plan::countArabicWorkDays({"الأحد", "الأحد", "Sunday", "السبت"}), 2);
        QCOMPARE(plan::countArabicWorkDays({}), 5);
    }

    // A blank query matches every lesson; matching trims and ignores case, also looks at the
    // partner teacher, and a teacher id with no teacher record matches nothing, not even its own
    // id text.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::addRow("empty") << "  " << QStringList{"1", "2", "3", "4"};
        QTest::addRow("trimmed, any case") << "  AHM " << QStringList{"1", "3"};
        QTest::addRow("partner only") << "sal" << QStringList{"2", "3"};
        QTest::addRow("deleted teacher unmatched") << "gone" << QStringList{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const QList<Teacher> teachers{teacher("t1", "Ahmad"), teacher("t2", "Salem")};
        const QList<Lesson> lessons{lesson("1", 0, {}, "t1"), lesson("2", 1, {}, std::nullopt, "t2"),
                                    lesson("3", 2, {}, "t1", "t2"), lesson("4", 3, {}, "gone-id")};
        QStringList got;
        for (const Lesson& l : lessons)
            if (plan::matchesSearch(l, query, teachers))
                got << l.id;
        QCOMPARE(got, found);
    }

    // Worked example, E on B: E leaves its place and goes just before B, giving A E B C D; A on D
    // likewise lands before D. Several selected ids keep the payload's order. Only displayed ids
    // move: hidden A stays first and unknown X is dropped, so D alone moves before B. A target
    // inside the payload, or a payload with nothing displayed, yields an empty list.
    void dropReorder_data() {
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QStringList>("displayed");
        QTest::addColumn<QStringList>("payload");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        const QStringList abcde{"A", "B", "C", "D", "E"};
        QTest::addRow("E on B") << abcde << abcde << QStringList{"E"} << "B" << QStringList{"A", "E", "B", "C", "D"};
        QTest::addRow("A on D") << abcde << abcde << QStringList{"A"} << "D" << QStringList{"B", "C", "A", "D", "E"};
        QTest::addRow("C, A selected onto B") << abcde << abcde << QStringList{"C", "A"} << "B"
                                              << QStringList{"C", "A", "B", "D", "E"};
        QTest::addRow("hidden and deleted ids stay") << QStringList{"A", "B", "C", "D"} << QStringList{"B", "D"}
                                                     << QStringList{"A", "X", "D"} << "B"
                                                     << QStringList{"A", "D", "B", "C"};
        QTest::addRow("own card refused") << abcde << abcde << QStringList{"B", "C"} << "C" << QStringList{};
        QTest::addRow("nothing displayed moves") << abcde << QStringList{"A"} << QStringList{"E"} << "A"
                                                 << QStringList{};
    }
    void dropReorder() {
        QFETCH(QStringList, plan);
        QFETCH(QStringList, displayed);
        QFETCH(QStringList, payload);
        QFETCH(QString, target);
        QFETCH(QStringList, expected);
        // reorderedPlan takes the full plan, the ids on screen, the dragged ids and the target id,
        // and returns the full new order.
        QCOMPARE(plan::reorderedPlan(plan, displayed, payload, target), expected);
    }

    // t2 comes first on its teacher order of 1 although its subject is unknown and it has no
    // classes; t1 with order 2 follows, split by subject name and then by first class name, so c2
    // named أ precedes c1 named ب.
    void teacherOrderKeys() {
        const QList<Teacher> teachers{teacher("t1", "A", 2), teacher("t2", "B", 1), teacher("t3", "C")};
        QList<SubjectModel> subjects(2);
        subjects[0].id = "math";
        subjects[0].name = "رياضيات";
        subjects[1].id = "arabic";
        subjects[1].name = "عربي";
        QList<ClassModel> classes(2);
        classes[0].id = "c1";
        classes[0].name = "ب";
        classes[1].id = "c2";
        classes[1].name = "أ";
        const QList<Lesson> lessons{lesson("vacant", 0, {"c1"}, std::nullopt, {}, 1, 1, "math"),
                                    lesson("t1-math-c1", 1, {"c1"}, "t1", {}, 1, 1, "math"),
                                    lesson("t1-math-c2", 2, {"c2"}, "t1", {}, 1, 1, "math"),
                                    lesson("t1-arabic", 3, {"c1"}, "t1", {}, 1, 1, "arabic"),
                                    lesson("t2", 4, {}, "t2", {}, 1, 1, "zz-unknown"),
                                    lesson("unordered", 5, {"c1"}, "t3", {}, 1, 1, "arabic"),
                                    lesson("gone", 6, {"c1"}, "t9", {}, 1, 1, "arabic")};
        QStringList ids;
        for (const Lesson& l : plan::sortedByTeacherOrder(lessons, teachers, subjects, classes))
            ids << l.id;
        // Teacher order, then subject name, then first class name; the rest last among themselves alike.
        QCOMPARE(ids.mid(0, 4), (QStringList{"t2", "t1-math-c2", "t1-math-c1", "t1-arabic"}));
        // A lesson with no teacher, one whose teacher has no order and one whose teacher is not in
        // the list all sort last and keep their display order 0, 5, 6.
        QCOMPARE(ids.mid(4), (QStringList{"vacant", "unordered", "gone"}));
    }

    // Surrounding spaces and tabs are trimmed, but case and punctuation must match DELETE exactly.
    void deleteConfirmation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addRow("exact") << "DELETE" << true;
        QTest::addRow("spaces") << "  DELETE \t" << true;
        QTest::addRow("Delete") << "Delete" << false;
        QTest::addRow("lower") << "delete" << false;
        QTest::addRow("dot") << "DELETE." << false;
    }
    void deleteConfirmation() {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QCOMPARE(plan::isDeleteConfirmation(typed), ok);
    }

    // Refreshes apply by id: no change emits nothing; a move is a move; persistent indexes follow.
    void modelDiffsById() {
        LessonsPlanModel model;
        // The tester checks the model's structural invariants on every signal it emits during the
        // diffs below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCards({card("a"), card("b"), card("c"), card("d")});
        // Row 2 holds c; after the second reshuffle the persistent index must follow c to row 0.
        const QPersistentModelIndex c = model.index(2);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        // The same ids and contents again must emit no signal of any kind.
        model.setCards({card("a"), card("b"), card("c"), card("d")});
        QCOMPARE(changes.count() + moves.count() + inserts.count() + removes.count() + resets.count(), 0);

        // c moves to the front, a changes teacher text, b goes and e comes: one removal, one
        // insertion and at least one dataChanged, with no reset; the number of move signals is
        // left open.
        model.setCards({card("c"), card("a", "other"), card("e"), card("d")});
        QCOMPARE(model.ids(), (QStringList{"c", "a", "e", "d"}));
        QCOMPARE(c.row(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removes.count(), 1);
        QCOMPARE(inserts.count(), 1);
        QVERIFY(changes.count() >= 1);
        QCOMPARE(model.card(1).teacherText, QStringLiteral("other"));
    }
};

// Runs the test class through the project's own main macro.
TAVRO_TEST_MAIN(TestLessonsPlanRules)
#include "test_lessons_plan_rules.moc"
