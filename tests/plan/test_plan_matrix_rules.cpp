// The matrix lookup and totals, the quick-assignment teachers, the bulk edit's rounding, rows, search
// and order.
#include "logic/plan/plan_matrix_rules.h"

#include "test_main.h"

namespace {

// Builds a Lesson with teacher t1 by default. Passing std::nullopt as the teacher makes a vacant
// lesson.
Lesson lesson(const QString& id, const QString& subject, QStringList classes, int periods = 1, int duration = 1,
              std::optional<QString> teacher = QStringLiteral("t1")) {
    LessonArgs a;
    a.id = id;
    a.subjectId = subject;
    a.classIds = std::move(classes);
    a.periodsCount = periods;
    a.duration = duration;
    a.teacherId = std::move(teacher);
    return Lesson(a);
}

// The single subject goes to subjectsId and the list to subjectIds. This lets a teacher be matched
// through either field.
Teacher teacher(const QString& id, const QString& name, std::optional<QString> subject = {},
                QStringList legacy = {}, std::optional<int> order = {}) {
    Teacher t;
    t.id = id;
    t.name = name;
    t.subjectsId = std::move(subject);
    t.subjectIds = std::move(legacy);
    t.displayOrder = order;
    return t;
}

}  // namespace

class TestPlanMatrixRules : public QObject {
    Q_OBJECT

private slots:
    void lookupAndTotals() {
        const QList<Lesson> lessons{lesson("single", "math", {"A"}, 3, 1), lesson("double", "math", {"A"}, 5, 2),
                                    lesson("three", "sci", {"A", "B", "C"}, 2, 1),
                                    lesson("unloaded", "gone-subject", {"B"}, 4, 1)};
        // The index maps a class and a subject to the lesson's position in the list, or -1. It
        // sums periods × duration per class.
        const matrix::LessonIndex index(lessons);
        QCOMPARE(index.lessonAt("A", "math"), 0);  // the first in loaded order
        QCOMPARE(index.lessonAt("B", "sci"), 2);
        QCOMPARE(index.lessonAt("C", "sci"), 2);
        // Math has a lesson only for class A, and class Z has no lesson, so both give -1.
        QCOMPARE(index.lessonAt("C", "math"), -1);
        QCOMPARE(index.lessonAt("Z", "math"), -1);
        QCOMPARE(index.classTotal("A"), 3LL + 10 + 2);  // 5 double blocks count 10
        QCOMPARE(index.classTotal("B"), 2LL + 4);       // a subject not loaded still counts
        QCOMPARE(index.classTotal("Z"), 0LL);
    }

    void eligibleTeachers() {
        // Teacher 1 teaches math through subjectsId, teacher 2 through the subjectIds list, and
        // teachers 3 and 4 teach only art.
        const QList<Teacher> all{teacher("1", "main", "math"), teacher("2", "legacy", {}, {"art", "math"}),
                                 teacher("3", "other", "art"), teacher("4", "chosen", "art")};
        const auto ids = [](const QList<Teacher>& ts) {
            QStringList out;
            for (const Teacher& t : ts)
                out << t.id;
            return out;
        };
        // With false, only math teachers are returned. A chosen teacher id is added even when not
        // eligible, so "4" joins. With true, all four are returned.
        QCOMPARE(ids(matrix::eligibleTeachers(all, "math", false, std::nullopt)), (QStringList{"1", "2"}));
        QCOMPARE(ids(matrix::eligibleTeachers(all, "math", false, QStringLiteral("4"))), (QStringList{"1", "2", "4"}));
        QCOMPARE(ids(matrix::eligibleTeachers(all, "math", true, std::nullopt)).size(), 4);
    }

    // Blocks are weekly over duration, rounded half up: 5/2 = 2.5 → 3, 3/2 → 2, 1/2 → 1, 4/3 → 1.
    // A duration of 0 is treated as 1.
    void rounding_data() {
        QTest::addColumn<int>("weekly");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("blocks");
        QTest::addRow("6/1") << 6 << 1 << 6;
        QTest::addRow("6/2") << 6 << 2 << 3;
        QTest::addRow("5/2 half up") << 5 << 2 << 3;
        QTest::addRow("3/2 half up") << 3 << 2 << 2;
        QTest::addRow("1/2 half up") << 1 << 2 << 1;
        QTest::addRow("50/1") << 50 << 1 << 50;
        QTest::addRow("4/3") << 4 << 3 << 1;
        QTest::addRow("duration 0 counts as 1") << 7 << 0 << 7;
    }
    void rounding() {
        QFETCH(int, weekly);
        QFETCH(int, duration);
        QFETCH(int, blocks);
        QCOMPARE(matrix::blocksForWeekly(weekly, duration), blocks);
    }

    void bulkRowsSearchAndOrder() {
        // Ali's displayOrder 1 comes before Zaid's 2, so Ali's row comes first.
        const QList<Teacher> teachers{teacher("t1", "Zaid", {}, {}, 2), teacher("t2", "Ali", {}, {}, 1)};
        QList<SubjectModel> subjects(2);
        subjects[0].id = "math";
        subjects[0].name = "Math";
        subjects[1].id = "art";
        subjects[1].name = "Art";
        QList<ClassModel> classes(2);
        classes[0].id = "A";
        classes[0].name = "1A";
        classes[1].id = "B";
        classes[1].name = "1B";
        // The vacant lesson has no teacher and is missing from the result. Ghost's teacher t9 is
        // not in the list, and its row sorts last. A lesson with no classes still gives one row,
        // with an empty class id.
        const QList<Lesson> lessons{lesson("three", "math", {"B", "A", "C"}, 1, 1, "t1"),
                                    lesson("vacant", "math", {"A"}, 1, 1, std::nullopt),
                                    lesson("noclass", "art", {}, 1, 1, "t1"),
                                    lesson("ali", "math", {"A"}, 1, 1, "t2"),
                                    lesson("ghost", "art", {"A"}, 1, 1, "t9")};
        QStringList got;
        for (const matrix::BulkRow& r : matrix::bulkRows(lessons, teachers, subjects, classes, QString()))
            got << lessons.at(r.lesson).id + ":" + r.classId;
        // Teacher order, then subject name, then class name ("" for a class not found, first).
        QCOMPARE(got, (QStringList{"ali:A", "noclass:", "three:C", "three:A", "three:B", "ghost:A"}));
        got.clear();
        // The search text is trimmed and matches class name 1B regardless of case, so only the
        // three-class lesson's B row is left.
        for (const matrix::BulkRow& r : matrix::bulkRows(lessons, teachers, subjects, classes, "  1b "))
            got << lessons.at(r.lesson).id + ":" + r.classId;
        QCOMPARE(got, (QStringList{"three:B"}));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestPlanMatrixRules)
#include "test_plan_matrix_rules.moc"
