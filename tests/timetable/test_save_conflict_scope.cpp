// What saving over another machine's timetable would replace, counted as the save would pair the rows.
#include "logic/timetable/save_conflict_scope.h"
#include "utils/arabic_count.h"

#include "test_main.h"

namespace test_save_conflict_scope {

namespace {

// "lesson@day.period", then optionally "/room" and "!" for a lock.
Json row(const QString& text) {
    Json r = Json::object();
    const QString cell = text.section(QLatin1Char('/'), 0, 0).remove(QLatin1Char('!'));
    r["lesson_id"] = json::toStd(cell.section(QLatin1Char('@'), 0, 0));
    const QString place = cell.section(QLatin1Char('@'), 1);
    // The place "1.2" splits into day 1 and period 2.
    r["day_index"] = place.section(QLatin1Char('.'), 0, 0).toInt();
    r["period_index"] = place.section(QLatin1Char('.'), 1).toInt();
    const QString room = text.section(QLatin1Char('/'), 1).remove(QLatin1Char('!'));
    r["assigned_room_id"] = room.isEmpty() ? Json(nullptr) : Json(json::toStd(room));
    // The lock key is written only when a '!' appears. Unlocked rows carry no "is_locked" key at
    // all, not false.
    if (text.contains(QLatin1Char('!')))
        r["is_locked"] = true;
    return r;
}

QList<Json> rows(const QStringList& texts) {
    QList<Json> out;
    for (const QString& t : texts)
        out << row(t);
    return out;
}

}  // namespace

// Each row added in counts_data() runs once through counts() with that row's stored and edited
// lists.
class TestSaveConflictScope : public QObject {
    Q_OBJECT

private slots:
    void counts_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("edited");
        // The order here must match the list built from the scope's fields in counts().
        QTest::addColumn<QList<int>>("expected");  // removed, added, changed, lessons
        QTest::addRow("the same, in another order") << QStringList{"L@0.0", "M@1.2/r"} << QStringList{"M@1.2/r", "L@0.0"}
                                                    << QList<int>{0, 0, 0, 0};
        // M leaves day 1 and lands on day 3, counted as one removal and one addition. L is
        // untouched, so only one lesson is affected.
        QTest::addRow("a lesson moved") << QStringList{"L@0.0", "M@1.0"} << QStringList{"L@0.0", "M@3.0"}
                                        << QList<int>{1, 1, 0, 1};
        // Both rows keep their cells, so the new room and the new lock count as in-place changes,
        // not as removal plus addition.
        QTest::addRow("room and lock changed in place") << QStringList{"L@0.0/r1", "M@1.0"}
                                                        << QStringList{"L@0.0/r2", "M@1.0!"} << QList<int>{0, 0, 2, 2};
        // Another machine generated a whole timetable; this one holds the old, smaller one.
        QTest::addRow("a larger timetable replaced") << QStringList{"L@0.0", "L@0.1", "M@1.0", "N@2.0", "N@2.1"}
                                                     << QStringList{"L@0.0", "M@4.4"} << QList<int>{4, 1, 0, 3};
        // Two rows of one lesson in one cell pair one to one: the second stored one goes.
        QTest::addRow("a repeat left out") << QStringList{"L@0.0", "L@0.0"} << QStringList{"L@0.0"}
                                           << QList<int>{1, 0, 0, 1};
        // With nothing edited, every stored row counts as removed and both lessons are affected.
        QTest::addRow("everything emptied") << QStringList{"L@0.0", "M@1.0"} << QStringList{} << QList<int>{2, 0, 0, 2};
    }
    void counts() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, edited);
        QFETCH(QList<int>, expected);
        // The revision 7 passed here must come back unchanged on the scope.
        const SaveConflictScope scope = SaveConflictScope::between(rows(stored), rows(edited), 7);
        QVERIFY(scope.counted);
        QCOMPARE(scope.revision, qint64(7));
        // Repeated rows count too: "a repeat left out" has 2 stored periods.
        QCOMPARE(scope.storedPeriods, int(stored.size()));
        QCOMPARE((QList<int>{scope.removed, scope.added, scope.changed, scope.lessons}), expected);
        // The question names the stored size and, when anything differs, how much.
        const QString text = scope.questionText();
        // Builds the Arabic counted phrase for n lessons, in the Subject case unless told
        // otherwise. The lesson count in the question uses the Object case.
        const auto periods = [](qsizetype n, arabiccount::Case c = arabiccount::Case::Subject) {
            return arabiccount::count(n, arabiccount::lesson(), c);
        };
        QVERIFY2(text.contains(QStringLiteral("(") + periods(stored.size()) + QStringLiteral(" في الجدول)")), qPrintable(text));
        // Only "the same, in another order" has nothing differing, so it alone expects the
        // no-change wording.
        if (scope.differing() > 0)
            QVERIFY2(text.contains(periods(scope.differing()) + QStringLiteral(" في الجدول من ") +
                                   periods(scope.lessons, arabiccount::Case::Object) + QStringLiteral(" في الخطة")),
                     qPrintable(text));
        else
            QVERIFY2(text.contains(QStringLiteral("لا يغيّر منه شيئاً")), qPrintable(text));
    }
};

}  // namespace test_save_conflict_scope

TAVRO_TEST_APPLESS_MAIN(test_save_conflict_scope::TestSaveConflictScope)
#include "test_save_conflict_scope.moc"
