// Covers made from two machines of one school: the server stores one cover per period, date and absent teacher
// (two machines covering one period at once included, covers without an absence too, the two absent teachers
// of a partnered lesson each once) and a cover only for an absence that is there and confirmed, each
// refusal said in Arabic; a cover names the period it covered after a week editor's save moved that period;
// a card's confirm or cancel writes the record's status alone, so that another machine's change to the
// record stays.
#include "failing_proxy.h"
#include "session_client.h"
#include "substitution_test_kit.h"

#include "data/models/school.h"
#include "logic/substitutions/record_card_texts.h"
#include "logic/substitutions/substitutions_provider.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/substitutions/substitutes_screen.h"

#include "test_main.h"

namespace test_covers_on_two_machines {

using subtest::s;

namespace {

// Thursday: day index 4 of the default week.
const QDate thursday(2026, 3, 12);

// An absent teacher's lesson of class "أول أ" on Thursday's third period, the teacher's confirmed absence that
// day, and two teachers free to cover it; machine A and machine B of the owner each with its own client and
// providers, both through one proxy that can hold their requests.
struct CoverSchool : subtest::RecordsSchool {
    explicit CoverSchool(const TestBackend& backend)
        : RecordsSchool(backend), proxy(backend.url()), machineA(proxy.url(), backend, o.owner),
          machineB(proxy.url(), backend, o.owner), servicesA(*machineA.client), servicesB(*machineB.client) {
        absent = o.teacher("أحمد");
        first = o.teacher("باسم");
        second = o.teacher("جمال");
        lesson = o.lesson(subject, 1, Json{{"teacher_id", s(absent)}, {"class_ids", Json::array({s(classA)})}});
        slotId = slot(lesson, 4, 2);
        absenceId = OwnerSession::idOf(o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(absent)}, {"absence_date", s(thursday.toString(Qt::ISODate))},
                                     {"absence_type", "full"}, {"status", "confirmed"}}));
    }

    SubstituteAssignment coverBy(const QString& substitute) const {
        SubstituteAssignment cover;
        cover.schoolId = o.schoolId();
        cover.absenceId = absenceId;
        cover.originalTeacherId = absent;
        cover.substituteTeacherId = substitute;
        cover.slotId = slotId;
        cover.status = recordstatus::confirmed;
        return cover;
    }
    // The covers stored, not cancelled.
    Json liveCovers() const { return o.select("substitute_assignments", "status=neq.cancelled"); }
    int notificationsOf(const QString& teacher) const {
        return int(o.select("teacher_notifications", "recipient_teacher_id=eq." + teacher).size());
    }

    FailingProxy proxy;
    SessionClient machineA;
    SessionClient machineB;
    TestServices servicesA;
    TestServices servicesB;
    QString absent, first, second, lesson, slotId, absenceId;
};

// A task's failure text; empty when it succeeded.
QString failureText(QCoro::Task<bool>& task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}

QStringList linesOf(const RecordCard& card) {
    QStringList lines;
    for (const RecordCardBox& box : card.boxes)
        lines << box.lines;
    return lines;
}

}  // namespace

class TestCoversOnTwoMachines : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Both machines save a cover of the one period at once, each with another substitute: the server lets
    // one in and refuses the other in Arabic; only the stored cover's teachers are told.
    void onePeriodCoveredOnce() {
        CoverSchool c(m_backend);
        c.proxy.holdRequests(QStringLiteral("POST /rest/v1/substitute_assignments"));
        QCoro::Task<bool> byA = c.servicesA.substitutions.addSubstituteAssignment(c.coverBy(c.first));
        QCoro::Task<bool> byB = c.servicesB.substitutions.addSubstituteAssignment(c.coverBy(c.second));
        QTRY_COMPARE_WITH_TIMEOUT(c.proxy.heldCount(), 2, 15000);
        c.proxy.release();
        const QStringList failures{failureText(byA), failureText(byB)};
        QCOMPARE(failures.count(QString()), 1);
        const QString refusal = failures.join(QString());
        QVERIFY2(refusal.startsWith(QStringLiteral("لهذه الحصة احتياط في هذا التاريخ من قبل")), qPrintable(refusal));
        const Json stored = c.liveCovers();
        QCOMPARE(stored.size(), 1u);
        const QString kept = QString::fromStdString(stored[0]["substitute_teacher_id"]);
        const QString refused = kept == c.first ? c.second : c.first;
        QVERIFY(c.notificationsOf(kept) > 0);
        QCOMPARE(c.notificationsOf(refused), 0);

        // Once the stored cover is cancelled, the period takes another substitute.
        c.o.patch("substitute_assignments", "id=eq." + OwnerSession::idOf(stored[0]), Json{{"status", "cancelled"}});
        QVERIFY(runTask(c.servicesB.substitutions.addSubstituteAssignment(c.coverBy(refused))));
        QCOMPARE(c.liveCovers().size(), 1u);
    }

    // The absence went (deleted on the other machine) or is no longer confirmed while the cover was being
    // chosen: nothing is stored, nobody is told, and the refusal says why.
    void coverOnlyForAConfirmedAbsence_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addRow("absence deleted elsewhere") << true;
        QTest::addRow("absence back to planned") << false;
    }
    void coverOnlyForAConfirmedAbsence() {
        QFETCH(bool, deleted);
        CoverSchool c(m_backend);
        if (deleted)
            runTask(c.servicesB.substitutions.deleteAbsence(c.absenceId));
        else
            c.o.patch("teacher_absences", "id=eq." + c.absenceId, Json{{"status", "planned"}});
        QCoro::Task<bool> add = c.servicesA.substitutions.addSubstituteAssignment(c.coverBy(c.first));
        const QString refusal = failureText(add);
        QVERIFY2(refusal.startsWith(QStringLiteral("غياب هذه الحصة لم يعد موجوداً أو لم يعد مؤكداً")), qPrintable(refusal));
        QVERIFY(c.o.select("substitute_assignments").empty());
        QCOMPARE(c.notificationsOf(c.first), 0);
    }

    // A cover that names no absence is dated by the day it was made, and is checked as every other cover: a
    // second cover of the period that day is refused, with or without an absence of that day; one for an
    // absence of another day is not.
    void coversWithoutAnAbsence_data() {
        QTest::addColumn<QString>("firstAbsence");  // "none", "today" or "other day"
        QTest::addColumn<bool>("secondStored");
        QTest::addRow("both without an absence") << "none" << false;
        QTest::addRow("the first for an absence that day") << "today" << false;
        QTest::addRow("the first for an absence of another day") << "other day" << true;
    }
    void coversWithoutAnAbsence() {
        QFETCH(QString, firstAbsence);
        QFETCH(bool, secondStored);
        CoverSchool c(m_backend);
        // The day a cover without an absence is for, as the server dates its creation.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        SubstituteAssignment first = c.coverBy(c.first);
        if (firstAbsence == QLatin1String("none"))
            first.absenceId.reset();
        else if (firstAbsence == QLatin1String("today"))
            first.absenceId = OwnerSession::idOf(c.o.insertOne(
                "teacher_absences", Json{{"teacher_id", s(c.absent)}, {"absence_date", s(today.toString(Qt::ISODate))},
                                         {"absence_type", "full"}, {"status", "confirmed"}}));
        QVERIFY(runTask(c.servicesA.substitutions.addSubstituteAssignment(first)));
        SubstituteAssignment second = c.coverBy(c.second);
        second.absenceId.reset();
        QCoro::Task<bool> add = c.servicesB.substitutions.addSubstituteAssignment(second);
        const QString refusal = failureText(add);
        if (secondStored) {
            QCOMPARE(refusal, QString());
            QCOMPARE(c.liveCovers().size(), 2u);
        } else {
            QVERIFY2(refusal.startsWith(QStringLiteral("لهذه الحصة احتياط في هذا التاريخ من قبل")), qPrintable(refusal));
            QCOMPARE(c.liveCovers().size(), 1u);
        }
    }

    // A lesson's teacher and its partner both absent: the period takes one cover for each of them, in either
    // order, and the teacher's period still needs cover once only the partner's is stored; a second cover for
    // either is refused.
    void bothTeachersOfAPartneredLesson_data() {
        QTest::addColumn<bool>("partnerFirst");
        QTest::addRow("the partner's first") << true;
        QTest::addRow("the teacher's first") << false;
    }
    void bothTeachersOfAPartneredLesson() {
        QFETCH(bool, partnerFirst);
        CoverSchool c(m_backend);
        const QString partner = c.o.teacher("دانة");
        const QString third = c.o.teacher("هالة");
        c.o.patch("lessons", "id=eq." + c.lesson, Json{{"partner_teacher_id", s(partner)}});
        const QString partnerAbsence = OwnerSession::idOf(c.o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(partner)}, {"absence_date", s(thursday.toString(Qt::ISODate))},
                                     {"absence_type", "full"}, {"status", "confirmed"}}));
        const auto partnerCover = [&](const QString& substitute) {
            SubstituteAssignment cover = c.coverBy(substitute);
            cover.absenceId = partnerAbsence;
            cover.originalTeacherId = partner;
            return cover;
        };
        const auto needing = [&] {
            QStringList ids;
            for (const Json& row : runTask(c.servicesA.repositories.substitutions.fetchSlotsNeedingSubstitute(
                     c.o.schoolId(), thursday)))
                ids << OwnerSession::idOf(row);
            return ids;
        };
        const SubstituteAssignment teacher = c.coverBy(c.first);
        const SubstituteAssignment forPartner = partnerCover(c.second);
        QVERIFY(runTask(c.servicesA.substitutions.addSubstituteAssignment(partnerFirst ? forPartner : teacher)));
        QCOMPARE(needing(), partnerFirst ? QStringList{c.slotId} : QStringList{});
        QVERIFY(runTask(c.servicesB.substitutions.addSubstituteAssignment(partnerFirst ? teacher : forPartner)));
        QCOMPARE(c.liveCovers().size(), 2u);
        QVERIFY(needing().isEmpty());

        QCoro::Task<bool> againForPartner = c.servicesB.substitutions.addSubstituteAssignment(partnerCover(third));
        QVERIFY(failureText(againForPartner).startsWith(QStringLiteral("لهذه الحصة احتياط في هذا التاريخ من قبل")));
        QCoro::Task<bool> againForTeacher = c.servicesB.substitutions.addSubstituteAssignment(c.coverBy(third));
        QVERIFY(failureText(againForTeacher).startsWith(QStringLiteral("لهذه الحصة احتياط في هذا التاريخ من قبل")));
        QCOMPARE(c.liveCovers().size(), 2u);
    }

    // A week editor's save moves the covered period, writing it under a new id (and another lesson takes
    // its place): the cover's card and its printed report still name Thursday's third period, its subject
    // and class.
    void coverNamesWhatItCovered() {
        CoverSchool c(m_backend);
        QVERIFY(runTask(c.servicesA.substitutions.addSubstituteAssignment(c.coverBy(c.first))));
        c.o.backend.request("DELETE", "/rest/v1/schedule_slots?id=eq." + c.slotId, nullptr, c.o.owner.accessToken);
        c.slot(c.lesson, 0, 0);
        const QString other = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(c.second)}, {"class_ids", Json::array({s(c.classB)})}});
        c.slot(other, 4, 2);

        QWidget window;
        window.resize(1200, 800);
        c.ctx.reportPageBaseUrl = QStringLiteral("http://127.0.0.1:9");  // no report page: the report goes to the clipboard
        auto* screen = new SubstitutesScreen(c.o.schoolId(), c.ctx, {}, &window);
        screen->filterBar()->setDate(thursday);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen->cards()->cards().size() == 1, 15000);
        const QStringList lines = linesOf(screen->cards()->cards().first());
        QVERIFY2(lines.contains(QStringLiteral("🕒 ") + recordtexts::slotTimeText(
                                    Json{{"day_index", 4}, {"period_index", 2}}, School::defaultWorkDays())),
                 qPrintable(lines.join(" | ")));
        QVERIFY2(lines.filter(QStringLiteral("أول أ")).size() == 1 && lines.filter(QStringLiteral("أول ب")).isEmpty(),
                 qPrintable(lines.join(" | ")));

        runTask(screen->preparePrintData());
        QTRY_VERIFY_WITH_TIMEOUT(!c.clipboard.last.isEmpty(), 15000);
        const Json rows = json::parse(c.clipboard.last.toUtf8())["substitutes"];
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0]["day"], Json("الخميس"));
        QCOMPARE(rows[0]["period"], Json("3"));
        QCOMPARE(rows[0]["class_name"], Json("أول أ"));
        QCOMPARE(rows[0]["subject_name"], Json(c.o.select("subjects")[0]["name"]));
    }

    // Machine B changes a record's note after machine A's tab read it; A's card action stores the status
    // alone, and B's note stays.
    void cardActionWritesTheStatusAlone_data() {
        QTest::addColumn<QString>("tab");
        QTest::addRow("cover cancelled") << "substitutes";
        QTest::addRow("absence cancelled") << "absences";
    }
    void cardActionWritesTheStatusAlone() {
        QFETCH(QString, tab);
        CoverSchool c(m_backend);
        QVERIFY(runTask(c.servicesA.substitutions.addSubstituteAssignment(c.coverBy(c.first))));
        const QString cover = OwnerSession::idOf(c.liveCovers()[0]);
        QWidget window;
        window.resize(1200, 800);
        RecordCardModel* cards = nullptr;
        std::function<QCoro::Task<>(QString, QString)> act;
        QString id, table;
        const char* column = "notes";
        if (tab == QLatin1String("substitutes")) {
            auto* screen = new SubstitutesScreen(c.o.schoolId(), c.ctx, {}, &window);
            screen->filterBar()->setDate(std::nullopt);
            cards = screen->cards();
            act = [screen](QString record, QString what) { return screen->cardAction(record, what); };
            id = cover;
            table = QStringLiteral("substitute_assignments");
        } else {
            auto* screen = new AbsencesScreen(c.o.schoolId(), c.ctx, {}, &window);
            screen->setRange(thursday, thursday);
            cards = screen->cards();
            act = [screen](QString record, QString what) { return screen->cardAction(record, what); };
            id = c.absenceId;
            table = QStringLiteral("teacher_absences");
            column = "reason";
        }
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(cards->cards().begin(), cards->cards().end(),
                                             [&](const RecordCard& k) { return k.id == id; }),
                                 15000);
        c.o.patch(table, "id=eq." + id, Json{{column, "كتبها الجهاز الآخر"}});
        runTask(act(id, QStringLiteral("cancel")));
        const Json row = c.o.select(table, "id=eq." + id)[0];
        QCOMPARE(row["status"], Json("cancelled"));
        QCOMPARE(row[column], Json("كتبها الجهاز الآخر"));
    }
};

}  // namespace test_covers_on_two_machines

TAVRO_TEST_MAIN(test_covers_on_two_machines::TestCoversOnTwoMachines)
#include "test_covers_on_two_machines.moc"
