// The dated record tabs' rules without widgets: which absences a range lists, who the absence picker
// hides, the cover's display dates, who may cover a slot, which swaps a day lists and reports, and the rows
// of the three reports.
#include "logic/substitutions/record_rules.h"
#include "record_rows.h"
#include "data/models/school.h"

#include "test_main.h"

namespace {

// Builds a bare absence for a teacher on a day. Its id joins the teacher and the ISO date, so "b"
// on 2026-03-02 gives "b2026-03-02", the value listedByRange expects. The moment is set at 9:30,
// well inside that day. The status is "confirmed" unless another is given.
TeacherAbsence absence(const QString& teacher, QDate day, const QString& status = "confirmed") {
    TeacherAbsence a;
    a.id = teacher + day.toString(Qt::ISODate);
    a.teacherId = teacher;
    a.absenceDate = QDateTime(day, QTime(9, 30));
    a.status = status;
    return a;
}

// Gathers each record's id in the order the list holds them, so a comparison also checks that a
// rule keeps its input order.
template <class Record>
QStringList ids(const QList<Record>& list) {
    QStringList out;
    for (const Record& r : list)
        out << r.id;
    return out;
}

// Sets only the id and the moment of a swap, which is all the day filters in recordsOfADay read.
LessonSwap swapOn(const QString& id, const QDateTime& moment) {
    LessonSwap swap;
    swap.id = id;
    swap.swapDate = moment;
    return swap;
}

}  // namespace

class TestRecordRules : public QObject {
    Q_OBJECT

private slots:
    // The absences are held in reverse date order (d3, d2, d1) while the range bounds are
    // optional. A range of one day lists only that day's absence. Both bounds are inclusive. A
    // start after the end lists nothing.
    void listedByRange() {
        const QDate d1(2026, 3, 1), d2(2026, 3, 2), d3(2026, 3, 3);
        const QList<TeacherAbsence> held{absence("a", d3), absence("b", d2), absence("c", d1)};
        QCOMPARE(ids(recordrules::listedAbsences(held, d2, d2)), (QStringList{"b2026-03-02"}));
        QCOMPARE(recordrules::listedAbsences(held, d1, d3).size(), 3);  // both ends inclusive
        QVERIFY(recordrules::listedAbsences(held, d3, d1).isEmpty());   // start after end
        // With a start but no end, everything from d2 on is listed: b on d2 and a on d3, so 2.
        QCOMPARE(recordrules::listedAbsences(held, d2, std::nullopt).size(), 2);
        QCOMPARE(recordrules::listedAbsences(held, std::nullopt, std::nullopt).size(), 3);
    }

    // Of four absences only "a" is confirmed and on the picked day. The planned one, the cancelled
    // one and the one a day later leave their teachers pickable. Without a day, nobody is hidden.
    void pickerHidesConfirmedOnly() {
        const QDate day(2026, 3, 8);
        const QList<TeacherAbsence> held{absence("a", day), absence("b", day, "planned"), absence("c", day, "cancelled"),
                                         absence("d", day.addDays(1))};
        QCOMPARE(recordrules::unavailableTeacherIds(held, day), (QSet<QString>{"a"}));
        QVERIFY(recordrules::unavailableTeacherIds(held, std::nullopt).isEmpty());
    }

    // A partial draft absence for a teacher whose specialization comes from the first of its
    // subject ids.
    void absenceReportRows() {
        Teacher t;
        t.id = "t";
        t.name = "أحمد";
        t.subjectIds = {"s2"};  // no main subject: the first legacy one
        const QList<SubjectModel> subjects{SubjectModel{"s2", "فيزياء"}};
        TeacherAbsence partial = absence("t", QDate(2026, 3, 8), "draft");
        partial.absenceType = "partial";
        // Period indices are zero-based here but shown one-based: indices 0 and 2 appear as "الحصة
        // 1, الحصة 3" in the expected row. The "draft" status is reported as planned.
        partial.affectedPeriods = {AffectedPeriod{{"day_index", 0}, {"period_index", 0}},
                                   AffectedPeriod{{"day_index", 0}, {"period_index", 2}}};
        const Json row = recordrules::absenceReportRow(partial, {t}, subjects, QDate(2026, 3, 8));
        QCOMPARE(row.dump(), Json::parse(R"({"teacher_name":"أحمد","teacher_specialization":"فيزياء",
            "absence_date":"2026-03-08","absence_type":"جزئي","affected_periods":"الحصة 1, الحصة 3","reason":"",
            "status":"مخطط"})").dump());

        // A teacher id missing from the list reads as unknown, with an empty specialization. An
        // absence with no affected periods gives an empty periods text. A confirmed status gets
        // its own label.
        const Json unknown = recordrules::absenceReportRow(absence("x", QDate(2026, 3, 8)), {t}, subjects, QDate(2026, 3, 8));
        QCOMPARE(unknown["teacher_name"], Json("غير معروف"));
        QCOMPARE(unknown["teacher_specialization"], Json(""));
        QCOMPARE(unknown["affected_periods"], Json(""));
        QCOMPARE(unknown["status"], Json("مؤكد"));
    }

    // A cover's display date comes from its absence's date when that absence is in the map, and
    // otherwise from the local date of its createdAt.
    void coverDisplayDates() {
        SubstituteAssignment a;
        // Just after local midnight: that local day, whatever the day in UTC.
        a.createdAt = QDateTime(QDate(2026, 3, 8), QTime(0, 5));
        QCOMPARE(recordrules::coverDisplayDate(a, {}), QDate(2026, 3, 8));
        a.absenceId = "ABS";
        QCOMPARE(recordrules::coverDisplayDate(a, {}), QDate(2026, 3, 8));  // absence gone: created_at
        TeacherAbsence absence;
        absence.absenceDate = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        // Once the map holds an absence for the cover, that absence's date (March 1) wins over
        // createdAt (March 8).
        QCOMPARE(recordrules::coverDisplayDate(a, {{"abs", absence}}), QDate(2026, 3, 1));
    }

    // Each row gives the slot as raw JSON text, which may be "null", plus the cover's status and
    // the expected report row as JSON text.
    void coverReportRows_data() {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("expected");
        // A vanished slot: the first work day, period 1, "غير محدد"; the unknown absent teacher; the
        // substitute's subject from its legacy list; any other status reported as planned.
        QTest::addRow("vanished slot") << QByteArray("null") << "draft"
                                       << QByteArray(R"({"substitute_teacher_name":"دانة","substitute_teacher_specialization":"علوم",
            "absent_teacher_name":"غير معروف","day":"الأحد","period":"1","class_name":"غير محدد",
            "subject_name":"غير محدد","date":"2026-03-08","status":"مخطط"})");
        // A day beyond the work days; unknown classes dropped from the line.
        QTest::addRow("slot beyond the work days")
            << QByteArray(R"({"day_index":5,"period_index":3,"lesson":{"class_ids":["c1","zz"],"subject":{"name":"لغة"}}})")
            << "cancelled"
            << QByteArray(R"({"substitute_teacher_name":"دانة","substitute_teacher_specialization":"علوم",
            "absent_teacher_name":"غير معروف","day":"يوم 6","period":"4","class_name":"أول أ",
            "subject_name":"لغة","date":"2026-03-08","status":"ملغي"})");
    }
    // The original teacher "gone" is absent from the teacher list, so every row expects the
    // unknown name. The substitute "t" gets "علوم" from its only subject id. "c1" is the only
    // known class, so "zz" in a slot's class ids is dropped.
    void coverReportRows() {
        QFETCH(QByteArray, slot);
        QFETCH(QString, status);
        QFETCH(QByteArray, expected);
        SubstituteAssignment a;
        a.originalTeacherId = "gone";
        a.substituteTeacherId = "t";
        a.status = status;
        Teacher t = teacher("t", "دانة");
        t.subjectIds = {"s"};
        const QList<SubjectModel> subjects{SubjectModel{"s", "علوم"}};
        ClassModel c1;
        c1.id = "c1";
        c1.name = "أول أ";
        // A null slot falls back to the first of these work days ("الأحد" in the expected row).
        // Day index 5 lies past them and is shown as "يوم 6", a one-based number.
        const QStringList workDays = School::defaultWorkDays();
        const Json row = recordrules::coverReportRow(a, Json::parse(slot.toStdString()), {t}, subjects, {c1}, workDays,
                                                      QDate(2026, 3, 8));
        // Both sides are re-dumped from parsed JSON and compared as text, so a mismatch prints the
        // two rows in full.
        QCOMPARE(QString::fromStdString(row.dump()), QString::fromStdString(Json::parse(expected.toStdString()).dump()));
    }

    // The slot's own teacher, a teacher or partner of any lesson in the cell, a busy substitute and a
    // teacher absent in that period are left out; anyone else is offered in the given order.
    void whoMayCover_data() {
        // The cell lists the other slot rows of the chosen slot's cell. "busy" and "absent" are
        // teacher ids turned into sets by the test.
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QStringList>("busy");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("expected");
        // With an empty cell only "a", the chosen slot's teacher, is removed. The rest keep the e,
        // d, c, b order of the input list.
        QTest::addRow("only the slot's teacher") << QByteArray("[]") << QStringList{} << QStringList{}
                                                 << QStringList{"e", "d", "c", "b"};
        // "a" and "b" are teachers in the cell and "c" is a partner, so all three are removed. An
        // empty teacher id, a null partner and a null lesson remove nobody.
        QTest::addRow("teachers and partners of the cell")
            << QByteArray(R"([{"lesson":{"teacher_id":"a"}},{"lesson":{"teacher_id":"b","partner_teacher_id":"c"}},
                              {"lesson":{"teacher_id":"","partner_teacher_id":null}},{"lesson":null}])")
            << QStringList{} << QStringList{} << QStringList{"e", "d"};
        QTest::addRow("busy substitute") << QByteArray("[]") << QStringList{"d"} << QStringList{} << QStringList{"e", "c", "b"};
        QTest::addRow("absent") << QByteArray("[]") << QStringList{} << QStringList{"e", "c"} << QStringList{"d", "b"};
        // A failure (an id that is no text) offers everyone unfiltered, but never the absent.
        QTest::addRow("unreadable id") << QByteArray(R"([{"lesson":{"teacher_id":7}}])") << QStringList{}
                                       << QStringList{"b"} << QStringList{"e", "d", "c", "a"};
    }
    // The teachers are built in reverse alphabetical order, so an output in that same order shows
    // the function keeps the caller's order rather than sorting.
    void whoMayCover() {
        QFETCH(QByteArray, cell);
        QFETCH(QStringList, busy);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, expected);
        const QList<Teacher> teachers{teacher("e"), teacher("d"), teacher("c"), teacher("b"), teacher("a")};
        const Json chosen = slotRow("s1", 0, 0, "a", {});
        QList<Json> cellSlots;
        // Copies each element of the parsed JSON array into the list of cell rows the function
        // takes.
        for (const Json& row : Json::parse(cell.toStdString()))
            cellSlots << row;
        const QList<Teacher> free = recordrules::teachersWhoMayCover(chosen, teachers, cellSlots,
                                                                     QSet<QString>(busy.begin(), busy.end()),
                                                                     QSet<QString>(absent.begin(), absent.end()));
        QCOMPARE(ids(free), expected);
    }

    // Who is absent in period 2 of day 0 on a date: a confirmed absence of that date, for the whole day or
    // naming that period; not one naming another period or another day's index, nor a cancelled or
    // planned one, nor one of another date.
    void absentInPeriod_data() {
        // Each row varies one thing about teacher "t"'s absence: its type, its affected periods as
        // JSON, its status, and how many days its date lies from the queried day. The last column
        // says whether "t" should count as absent in period 2 of day 0.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("periods");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<bool>("absent");
        const QByteArray none("[]");
        QTest::addRow("full day") << "full" << none << "confirmed" << 0 << true;
        QTest::addRow("the period") << "partial" << QByteArray(R"([{"day_index":0,"period_index":0},{"day_index":0,"period_index":2}])")
                                    << "confirmed" << 0 << true;
        QTest::addRow("another period") << "partial" << QByteArray(R"([{"day_index":0,"period_index":3}])") << "confirmed" << 0
                                        << false;
        QTest::addRow("the period of another day") << "partial" << QByteArray(R"([{"day_index":1,"period_index":2}])")
                                                   << "confirmed" << 0 << false;
        // A partial absence that names no period makes no period absent.
        QTest::addRow("no period named") << "partial" << none << "confirmed" << 0 << false;
        QTest::addRow("cancelled") << "full" << none << "cancelled" << 0 << false;
        QTest::addRow("planned") << "full" << none << "planned" << 0 << false;
        // An offset of 7 days keeps the same weekday but changes the date, so only a date match
        // counts, not a weekday match.
        QTest::addRow("another date") << "full" << none << "confirmed" << 7 << false;
    }
    void absentInPeriod() {
        QFETCH(QString, type);
        QFETCH(QByteArray, periods);
        QFETCH(QString, status);
        QFETCH(int, dayOffset);
        QFETCH(bool, absent);
        const QDate day(2026, 3, 8);
        TeacherAbsence a = absence("t", day.addDays(dayOffset), status);
        a.absenceType = type;
        // Turns each parsed period into an AffectedPeriod holding integer day and period indices.
        for (const Json& p : Json::parse(periods.toStdString()))
            a.affectedPeriods << AffectedPeriod{{"day_index", p.at("day_index").get<int>()},
                                                {"period_index", p.at("period_index").get<int>()}};
        // "other" has a confirmed absence on the queried day with its type left at the default.
        // Check 204 expects that absence to count in every row, so a "false" result for "t" cannot
        // come from an empty answer.
        const QList<TeacherAbsence> held{absence("other", day), a};
        QCOMPARE(recordrules::absentInPeriod(held, day, 0, 2).contains("t"), absent);
        QVERIFY(recordrules::absentInPeriod(held, day, 0, 2).contains("other"));
    }

    // The first slot has day index 6 and period index 2, shown as "يوم 7" and "3", with the
    // unknown class "zz" dropped. The second slot is null, so it falls back to the first work day,
    // period 1, undetermined class and subject, and an unknown teacher. The date comes from
    // swapDate, and "cancelled" gets its own label.
    void swapReportRow() {
        LessonSwap swap;
        swap.swapDate = QDateTime(QDate(2026, 3, 9), QTime(0, 0));
        swap.status = "cancelled";
        ClassModel c;
        c.id = "a";
        c.name = "أول أ";
        const Json row = recordrules::swapReportRow(swap, slotRow("x", 6, 2, "t1", {"a", "zz"}), Json(nullptr),
                                                {teacher("t1", "أحمد")}, {c}, School::defaultWorkDays());
        QCOMPARE(QString::fromStdString(row.dump()),
                 QString::fromStdString(Json::parse(R"({"first_teacher_name":"أحمد","first_day":"يوم 7","first_period":"3",
            "first_class_name":"أول أ","first_subject_name":"علوم","second_teacher_name":"غير معروف","second_day":"الأحد",
            "second_period":"1","second_class_name":"غير محدد","second_subject_name":"غير محدد","date":"2026-03-09",
            "reason":"","status":"ملغي"})").dump()));
    }

    // A day's list and report hold that day's records only; without a day the swaps list holds them all.
    void recordsOfADay() {
        // Times of 00:00 and 23:59 test both edges of a day. Record c is listed after b, so the
        // expected output shows input order is kept.
        const QDate d1(2026, 3, 8), d2(2026, 3, 9);
        const QList<LessonSwap> swaps{swapOn("a", QDateTime(d1, QTime(0, 0))), swapOn("b", QDateTime(d2, QTime(23, 59))),
                                      swapOn("c", QDateTime(d1, QTime(12, 0)))};
        QCOMPARE(ids(recordrules::listedSwaps(swaps, d1)), (QStringList{"a", "c"}));
        QCOMPARE(ids(recordrules::listedSwaps(swaps, std::nullopt)), (QStringList{"a", "b", "c"}));
        QCOMPARE(ids(recordrules::reportedSwaps(swaps, d2)), (QStringList{"b"}));
        // Swap b, at 23:59 on d2, does not spill into the next day.
        QVERIFY(recordrules::reportedSwaps(swaps, d2.addDays(1)).isEmpty());

        // The report for d1 drops y, which is on d2, but keeps the cancelled z. The rows follow
        // input order, so x comes first and z second, carrying the cancelled label.
        const QList<TeacherAbsence> absences{absence("x", d1), absence("y", d2), absence("z", d1, "cancelled")};
        const Json rows = recordrules::absenceReportRows(absences, {teacher("x"), teacher("z")}, {}, d1);
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0]["teacher_name"], Json("x"));
        QCOMPARE(rows[1]["status"], Json("ملغي"));
    }
};

TAVRO_TEST_MAIN(TestRecordRules)
#include "test_record_rules.moc"
