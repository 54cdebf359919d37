// The substitution records: reading rows (defaults, id forms, dates with offsets, refused shapes),
// writing rows (keys and their order, the local day) and copyWith.
#include "data/models/substitution_records.h"

#include "test_main.h"

class TestSubstitutionRecords : public QObject {
    Q_OBJECT

private slots:
    void nullColumnsReadAsDefaults() {
        // Null dates are filled from the current time, so they are checked against a window from
        // one second before reading to one second after.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Json nulls{{"id", nullptr},           {"status", nullptr},     {"absence_type", nullptr},
                         {"absence_date", nullptr}, {"created_at", nullptr}, {"updated_at", nullptr},
                         {"reason", nullptr},       {"affected_periods", nullptr}};
        const TeacherAbsence a = TeacherAbsence::fromJson(nulls);
        QCOMPARE(a.id, QString());
        // Null status and absence type read as 'planned' and 'full'.
        QCOMPARE(a.status, QStringLiteral("planned"));
        QCOMPARE(a.absenceType, QStringLiteral("full"));
        QVERIFY(a.affectedPeriods.isEmpty());
        QVERIFY(!a.reason);
        for (const QDateTime& t : {a.absenceDate, a.createdAt, a.updatedAt})
            QVERIFY(t >= before && t <= QDateTime::currentDateTime().addSecs(1));

        // A null absence_id stays unset, and an absent status still defaults to 'planned'.
        const SubstituteAssignment s = SubstituteAssignment::fromJson(Json{{"absence_id", nullptr}, {"notes", nullptr}});
        QVERIFY(!s.absenceId);
        QCOMPARE(s.status, QStringLiteral("planned"));
        const LessonSwap w = LessonSwap::fromJson(Json{{"swap_date", nullptr}});
        QVERIFY(w.swapDate >= before);
    }

    void idsAndDatesAreRead() {
        // A numeric id is read as text. One timestamp carries microseconds and a full offset, the
        // other a space separator and a two-digit offset.
        const Json row{{"id", 42},
                       {"school_id", "s"},
                       {"slot_id", "slot-1"},
                       {"absence_id", "a1"},
                       {"created_at", "2026-03-05T21:30:00.123456+00:00"},
                       {"updated_at", "2026-03-05 21:30:00+00"}};
        const SubstituteAssignment s = SubstituteAssignment::fromJson(row);
        QCOMPARE(s.id, QStringLiteral("42"));
        QCOMPARE(s.absenceId, std::optional<QString>(QStringLiteral("a1")));
        const QDateTime utc(QDate(2026, 3, 5), QTime(21, 30), Qt::UTC);
        // Fractional seconds are kept to the millisecond: .123456 becomes 123 ms.
        QCOMPARE(s.createdAt.toUTC(), utc.addMSecs(123));
        // Parsed times are converted to local time whatever offset they were stored with.
        QCOMPARE(s.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(s.updatedAt.toUTC(), utc);

        // A bare date is local midnight, and is written back as the same day.
        const TeacherAbsence a = TeacherAbsence::fromJson(Json{{"absence_date", "2026-03-05"}});
        QCOMPARE(a.absenceDate, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        QCOMPARE(a.toJson()["absence_date"], Json("2026-03-05"));
    }

    void refusedShapes_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addRow("unreadable date") << QByteArray(R"({"absence_date": "5 March"})");
        QTest::addRow("status not text") << QByteArray(R"({"status": 1})");
        QTest::addRow("periods not a list") << QByteArray(R"({"affected_periods": {"day_index": 1}})");
        // Period values must be integers; text "1" is refused.
        QTest::addRow("period value not integer") << QByteArray(R"({"affected_periods": [{"day_index": "1"}]})");
        QTest::addRow("not an object") << QByteArray(R"([1])");
    }
    void refusedShapes() {
        QFETCH(QByteArray, row);
        // These rows already use double quotes, so they are parsed directly without the
        // quote-swapping helper.
        QVERIFY_THROWS_EXCEPTION(FormatError, TeacherAbsence::fromJson(json::parse(row)));
    }

    void rowsWritten() {
        TeacherAbsence a;
        a.schoolId = "s";
        a.teacherId = "t";
        // A time late in the local evening must still be written as its own local day.
        a.absenceDate = QDateTime(QDate(2026, 3, 5), QTime(23, 59));
        a.absenceType = "partial";
        a.affectedPeriods = {AffectedPeriod{{"period_index", 2}, {"day_index", 4}}};
        a.status = "confirmed";
        // The empty id and the creation and update times are not written, while the unset reason
        // is written as null.
        QCOMPARE(a.toJson().dump(),
                 Json::parse(R"({"school_id":"s","teacher_id":"t","absence_date":"2026-03-05","absence_type":"partial",
                   "affected_periods":[{"day_index":4,"period_index":2}],"reason":null,"status":"confirmed"})")
                     .dump());

        SubstituteAssignment s;
        s.id = "x";
        s.notes = "ملاحظة";
        const Json sRow = s.toJson();
        // An unset absence_id is left out of the row and is written once it is set.
        QVERIFY(!sRow.contains("absence_id"));
        // A set id is written as the first key.
        QCOMPARE(sRow.begin().key(), std::string("id"));
        s.absenceId = "a";
        QCOMPARE(s.toJson()["absence_id"], Json("a"));

        LessonSwap w;
        w.swapDate = QDateTime(QDate(2026, 3, 5), QTime(0, 0));
        const Json wRow = w.toJson();
        // An empty id and the creation time are left out, and the swap date is written as the date
        // alone.
        QVERIFY(!wRow.contains("id"));
        QCOMPARE(wRow["swap_date"], Json("2026-03-05"));
        QVERIFY(wRow["reason"].is_null());
        QVERIFY(!wRow.contains("created_at"));
    }

    void copyWithKeepsEveryOtherField() {
        TeacherAbsence a = TeacherAbsence::fromJson(Json{{"id", "1"}, {"reason", "مرض"}, {"status", "confirmed"}});
        // copyWith with no arguments returns an equal value. Its first argument replaces the id
        // and its second the status.
        QCOMPARE(a.copyWith(), a);
        const TeacherAbsence renamed = a.copyWith(QStringLiteral("2"));
        QCOMPARE(renamed.id, QStringLiteral("2"));
        QCOMPARE(renamed.copyWith(QStringLiteral("1")), a);
        const TeacherAbsence cancelled = a.copyWith(std::nullopt, QStringLiteral("cancelled"));
        QCOMPARE(cancelled.status, QStringLiteral("cancelled"));
        // Replacing the status leaves the other fields, such as the creation time, as they were.
        QCOMPARE(cancelled.createdAt, a.createdAt);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestSubstitutionRecords)
#include "test_substitution_records.moc"
