// The widget-free rules of teacher ordering and of the paste import: moves, the card menu, the
// move-to-position field, the advanced order table, the paste parser and the colour draws.
#include "logic/teachers/teacher_ordering.h"
#include "ui/teachers/import_teachers_dialog.h"

#include <QColor>
#include "test_main.h"

namespace {

Teacher teacher(const char* id, std::optional<QString> subject = std::nullopt, std::optional<int> order = std::nullopt) {
    Teacher t{.id = QString::fromLatin1(id), .name = QString::fromLatin1(id)};
    t.subjectsId = std::move(subject);
    t.displayOrder = order;
    return t;
}

QStringList ids(const QList<Teacher>& list) {
    QStringList out;
    for (const Teacher& t : list)
        out << t.id;
    return out;
}

// A source that answers the given numbers in turn.
ImportRandomSource sequence(QList<int> values) {
    auto shared = std::make_shared<QList<int>>(std::move(values));
    return [shared](int) { return shared->takeFirst(); };
}

}  // namespace

class TestTeacherOrdering : public QObject {
    Q_OBJECT
private slots:
    void moveEndsAtTheDestination() {
        QStringList list{"1", "2", "3", "4"};
        QVERIFY(moveInList(list, 0, 2));
        QCOMPARE(list, (QStringList{"2", "3", "1", "4"}));
        QVERIFY(moveInList(list, 3, 0));
        QCOMPARE(list, (QStringList{"4", "2", "3", "1"}));
        QVERIFY(!moveInList(list, 1, 1));
        QVERIFY(!moveInList(list, 0, 4));
        QCOMPARE(list, (QStringList{"4", "2", "3", "1"}));
    }

    void menuEntriesFollowThePosition_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<bool>>("enabled");  // top, up, down, bottom, divider, to position
        QTest::newRow("first") << 0 << 4 << QList<bool>{false, false, true, true, true, true};
        QTest::newRow("middle") << 2 << 4 << QList<bool>{true, true, true, true, true, true};
        QTest::newRow("last") << 3 << 4 << QList<bool>{true, true, false, false, true, true};
        QTest::newRow("single") << 0 << 1 << QList<bool>{false, false, false, false, true, true};
    }
    void menuEntriesFollowThePosition() {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(QList<bool>, enabled);
        const QList<TeacherOrderMenuEntry> entries = teacherOrderMenuEntries(position, count);
        QStringList values;
        QList<bool> got;
        for (const TeacherOrderMenuEntry& e : entries) {
            values << e.value;
            got << e.enabled;
        }
        QCOMPARE(values, (QStringList{"move_to_top", "move_up", "move_down", "move_to_bottom", QString(),
                                      "move_to_position"}));
        QCOMPARE(got, enabled);
    }

    void menuTargets() {
        QCOMPARE(teacherOrderMenuTarget("move_to_top", 2, 4), std::optional<int>(0));
        QCOMPARE(teacherOrderMenuTarget("move_up", 2, 4), std::optional<int>(1));
        QCOMPARE(teacherOrderMenuTarget("move_down", 2, 4), std::optional<int>(3));
        QCOMPARE(teacherOrderMenuTarget("move_to_bottom", 0, 4), std::optional<int>(3));
        // Nothing at the ends, for the dialog's entry, or for a teacher no longer there.
        QCOMPARE(teacherOrderMenuTarget("move_up", 0, 4), std::nullopt);
        QCOMPARE(teacherOrderMenuTarget("move_down", 3, 4), std::nullopt);
        QCOMPARE(teacherOrderMenuTarget("move_to_position", 1, 4), std::nullopt);
        QCOMPARE(teacherOrderMenuTarget("move_to_top", 5, 4), std::nullopt);
    }

    void moveToPositionInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");  // -1: refused
        QTest::newRow("first") << "1" << 0;
        QTest::newRow("last") << "5" << 4;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "ab" << -1;
        QTest::newRow("above the count") << "6" << -1;
        QTest::newRow("negative") << "-1" << -1;
    }
    void moveToPositionInput() {
        QFETCH(QString, typed);
        QFETCH(int, expected);
        const std::optional<int> got = parseMoveToPosition(typed, 5);
        QCOMPARE(got.value_or(-1), expected);
        QCOMPARE(moveToPositionRefusal(5), QStringLiteral("الرجاء إدخال رقم بين 1 و 5"));
    }

    void advancedOrderSortsBySubjectThenOwnOrder() {
        const QList<SubjectModel> subjects{{.id = "math", .name = "رياضيات", .displayOrder = 2},
                                           {.id = "arab", .name = "عربي", .displayOrder = 1}};
        // Positions in the provider's list stand in for a missing display order.
        const QList<Teacher> teachers{teacher("none"), teacher("m2", "math", 7), teacher("gone", "deleted", 0),
                                      teacher("a1", "arab"), teacher("m1", "math", 3), teacher("a0", "arab", 1)};
        const QList<Teacher> rows = advancedOrderRows(teachers, subjects);
        const QStringList order = ids(rows);
        QCOMPARE(order.mid(0, 4), (QStringList{"a0", "a1", "m1", "m2"}));
        // No main subject, or one that is gone, comes after all the others.
        QCOMPARE(QSet<QString>(order.begin() + 4, order.end()), (QSet<QString>{"none", "gone"}));
        QHash<QString, int> positions{{"a1", 3}};
        QCOMPARE(teacherOrderValue(teacher("a1", "arab"), positions), 3);
        QCOMPARE(teacherOrderValue(teacher("m2", "math", 7), positions), 7);
    }

    void advancedOrderReadsNumbersOrRefuses() {
        const QStringList teacherIds{"a", "b", "c"};
        const auto orders = readAdvancedOrders(teacherIds, {"5", " 5", "1"});
        QVERIFY(orders);
        QCOMPARE(orders->value("a"), 5);
        QCOMPARE(orders->value("b"), 5);
        QCOMPARE(orders->value("c"), 1);
        QVERIFY(!readAdvancedOrders(teacherIds, {"1", "", "3"}));
        QVERIFY(!readAdvancedOrders(teacherIds, {"1", "x", "3"}));
    }

    void pasteParser_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("windows line ends, blank last line")
            << QStringLiteral("أحمد\r\nسارة\r\n\r\n") << QStringList{QStringLiteral("أحمد"), QStringLiteral("سارة")};
        QTest::newRow("serial number first") << QStringLiteral("1\tأحمد\n2\tسارة")
                                             << QStringList{QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("leading tab") << QStringLiteral("\tأحمد\tرياضيات\n\t\tسارة")
                                     << QStringList{QStringLiteral("أحمد"), QStringLiteral("سارة")};
        QTest::newRow("several columns, inner spaces kept")
            << QStringLiteral("  محمد علي \tعلوم\t24\n   \n") << QStringList{QStringLiteral("محمد علي")};
        QTest::newRow("only blanks") << QStringLiteral("\n \t \r\n") << QStringList{};
        QTest::newRow("longer than a stored name: cut, then trimmed")
            << QString(199, QChar(u'س')) + QStringLiteral(" ") + QString(50, QChar(u'ص')) + QStringLiteral("\tعلوم")
            << QStringList{QString(199, QChar(u'س'))};
    }
    void pasteParser() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(parsePastedTeacherNames(text), names);
    }

    void colourDrawsStayInTheirRanges() {
        QCOMPARE(pastedTeacherColor(sequence({0, 99, 10})), QStringLiteral("#9bfea5"));
        QCOMPARE(redrawnTeacherColor(sequence({0, 199, 200 - 1})), QStringLiteral("#37fefe"));
        const ImportRandomSource system = systemImportRandomSource();
        for (int i = 0; i < 300; ++i) {
            const QColor pasted(pastedTeacherColor(system));
            const QColor redrawn(redrawnTeacherColor(system));
            for (int channel : {pasted.red(), pasted.green(), pasted.blue()})
                QVERIFY(channel >= 155 && channel <= 254);
            for (int channel : {redrawn.red(), redrawn.green(), redrawn.blue()})
                QVERIFY(channel >= 55 && channel <= 254);
        }
    }

    void importedRecordHasTheFixedDefaults() {
        const Teacher t = importedTeacherRecord({QStringLiteral(" سارة "), QStringLiteral("#a0b0c0"), QStringLiteral("s1")});
        QCOMPARE(t.name, QStringLiteral(" سارة "));
        QCOMPARE(t.color, QStringLiteral("#a0b0c0"));
        QCOMPARE(t.targetPeriods, 24);
        QCOMPARE(t.maxPeriodsPerDay, 6);
        QCOMPARE(t.subjectsId, std::optional<QString>(QStringLiteral("s1")));
        QVERIFY(t.id.isEmpty() && t.unavailableSlots.isEmpty() && !t.phone && !t.loginPin && !t.notes);
        QVERIFY(!t.isDepartmentHead && !t.isTimetableLocked && t.departmentHeadSubjectIds.isEmpty());
    }
};

TAVRO_TEST_MAIN(TestTeacherOrdering)
#include "test_teacher_ordering.moc"
