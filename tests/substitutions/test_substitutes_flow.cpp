// The cover tab against tavro-backend: the add-substitute flow driven through its dialogs (bounds, the
// message of a day without cover, the batched preparation, the picker, the save with its absence and
// notifications), the cards with their filter and actions, and the day's report.
#include "substitution_test_kit.h"
#include "ui/widgets/text_direction.h"
#include "failing_proxy.h"
#include "ui/widgets/busy_dialog.h"
#include "session_client.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/add_substitute_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>
#include "test_main.h"

namespace test_substitutes_flow {

namespace {

using namespace subtest;

// Two absent teachers with lessons in one cell (Sunday, period 1), one more of the first's periods, a
// partner, and two teachers free to cover; the tab over the school's own providers.
struct CoverTab : RecordsSchool {
    explicit CoverTab(const TestBackend& backend) : RecordsSchool(backend) {
        absentA = o.teacher("أحمد", Json{{"display_order", 1}});
        absentB = o.teacher("باسم", Json{{"display_order", 2}});
        partner = o.teacher("جمال", Json{{"display_order", 3}});
        free1 = o.teacher("دانة", Json{{"display_order", 4}});
        free2 = o.teacher("هالة", Json{{"display_order", 5}, {"is_department_head", true}});
        const QString lessonA = o.lesson(subject, 1, Json{{"teacher_id", s(absentA)}, {"class_ids", {s(classA)}}});
        const QString lessonB = o.lesson(subject, 1,
                                         Json{{"teacher_id", s(absentB)}, {"partner_teacher_id", s(partner)},
                                              {"class_ids", {s(classB)}}});
        a0 = slot(lessonA, 0, 0);
        a2 = slot(lessonA, 0, 2);
        b0 = slot(lessonB, 0, 0);
    }

    QString absence(const QString& teacher, QDate date, const QString& status = "confirmed") const {
        return OwnerSession::idOf(o.insertOne("teacher_absences", Json{{"teacher_id", s(teacher)},
                                                                      {"absence_date", s(date.toString(Qt::ISODate))},
                                                                      {"absence_type", "full"},
                                                                      {"status", s(status)}}));
    }

    QString absentA, absentB, partner, free1, free2, a0, a2, b0;
};

QStringList idsOf(const QList<Teacher>& teachers) {
    QStringList ids;
    for (const Teacher& t : teachers)
        ids << t.id;
    return ids;
}

}  // namespace

class TestSubstitutesFlow : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // A Friday with the default work days: the message with the date, no dialog. The picker offers
    // today − 30 to today + 365 days and starts on today.
    void dayWithoutCover() {
        CoverTab c(m_backend);
        SubstitutesScreen screen(c.o.schoolId(), c.ctx, {});
        screen.show();
        const QDate friday = nextWeekday(5);
        c.absence(c.absentA, friday);
        screen._showAddSubstituteDialog();
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
        const QDate today = QDate::currentDate();
        QCOMPARE(picker->calendar()->minimumDate(), today.addDays(-30));
        QCOMPARE(picker->calendar()->maximumDate(), today.addDays(365));
        QCOMPARE(picker->calendar()->selectedDate(), today);
        picker->calendar()->setSelectedDate(friday);
        picker->accept();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(&screen),
                                  QStringLiteral("لا توجد حصص تحتاج احتياط في تاريخ ") + textdir::isolated(friday.toString(Qt::ISODate)),
                                  10000);
        QVERIFY(!openDialog<AddSubstituteDialog>());
    }

    // A read that fails while the flow prepares ends it with the error in red and offers nobody: neither
    // "no period needs cover" nor a list built without the cell's teachers or its busy substitutes.
    void failedReadEndsTheFlow_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("queryPart");
        QTest::addRow("periods needing cover") << "GET /rest/v1/lessons" << "";
        QTest::addRow("the cells' slots") << "GET /rest/v1/schedule_slots" << "period_index=in.";
        QTest::addRow("the busy substitutes") << "GET /rest/v1/teacher_absences" << "select=id";
        QTest::addRow("the date's absences") << "GET /rest/v1/teacher_absences" << "absence_date=gte.";
    }
    void failedReadEndsTheFlow() {
        QFETCH(QString, request);
        QFETCH(QString, queryPart);
        CoverTab c(m_backend);
        const QDate sunday = nextWeekday(7);
        c.absence(c.absentA, sunday);
        FailingProxy proxy(m_backend.url());
        proxy.failRequests(request, queryPart);
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        TestServices overProxy(*session.client);
        SubstitutionInputs services = substitutionInputs(overProxy.services);
        services.reportPageBaseUrl = m_backend.url();
        SubstitutesScreen screen(c.o.schoolId(), services, {});
        screen.show();
        screen._showAddSubstituteDialog();
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
        picker->calendar()->setSelectedDate(sunday);
        picker->accept();
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(&screen).startsWith(QStringLiteral("❌ ")), 10000);
        QVERIFY2(messageOf(&screen).contains(QStringLiteral("PGRST000")), qPrintable(messageOf(&screen)));
        QCOMPARE(MessageBar::of(&screen)->current().tone, MessageTone::Failure);
        QTRY_VERIFY(!openDialog<BusyDialog>());
        QVERIFY(!openDialog<AddSubstituteDialog>());
    }

    // The preparation reads a fixed number of times however many slots share a cell; both slots of the
    // shared cell are listed, the busy substitutes come by cell.
    void preparationIsBatched() {
        CoverTab c(m_backend);
        const QDate sunday = nextWeekday(7);
        const QString absenceA = c.absence(c.absentA, sunday);
        c.absence(c.absentB, sunday);
        SubstitutesScreen screen(c.o.schoolId(), c.ctx, {});
        SubstituteFlowData data;
        {
            RequestCounter counter;
            data = runTask(screen.prepareSubstituteFlow(sunday));
            QCOMPARE(counter.count("GET", "/rest/v1/schedule_slots"), 2);
        }
        QStringList listed;
        for (const auto& entry : data.needing)
            listed << QString::fromStdString(entry.slot.at("id").get<std::string>());
        QCOMPARE(listed, (QStringList{c.a0, c.a2, c.b0}));
        QCOMPARE(data.needing.at(0).absence.id, absenceA);
        QCOMPARE(data.cellSlots.value("0_0").size(), 2);
        QCOMPARE(data.cellSlots.value("0_2").size(), 1);
    }

    // A teacher absent on the date in the chosen period is not offered as its cover: a full day or a
    // partial absence naming the period; one naming another period, or cancelled, leaves them free.
    void absentTeacherNotOffered_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("offered");
        QTest::addRow("full day") << "full" << -1 << "confirmed" << false;
        QTest::addRow("the period") << "partial" << 0 << "confirmed" << false;
        QTest::addRow("another period") << "partial" << 3 << "confirmed" << true;
        QTest::addRow("cancelled") << "full" << -1 << "cancelled" << true;
    }
    void absentTeacherNotOffered() {
        QFETCH(QString, type);
        QFETCH(int, period);
        QFETCH(QString, status);
        QFETCH(bool, offered);
        CoverTab c(m_backend);
        const QDate sunday = nextWeekday(7);
        c.absence(c.absentA, sunday);
        Json row{{"teacher_id", s(c.free1)}, {"absence_date", s(sunday.toString(Qt::ISODate))},
                 {"absence_type", s(type)}, {"status", s(status)}};
        if (period >= 0)
            row["affected_periods"] = Json::array({Json{{"day_index", 0}, {"period_index", period}}});
        c.o.insertOne("teacher_absences", row);
        SubstitutesScreen screen(c.o.schoolId(), c.ctx, {});
        runTask(c.teachers.fetchTeachers(c.o.schoolId()));
        const SubstituteFlowData data = runTask(screen.prepareSubstituteFlow(sunday));
        AddSubstituteDialog dialog(&screen, data, c.teachers.teachers(), {}, School::defaultWorkDays(), QColor(Qt::blue));
        QCOMPARE(dialog.slotButtons().size(), 2);
        dialog.chooseSlot(0);  // Sunday's first period, where the other two teach
        QStringList expected{c.free1, c.free2};
        if (!offered)
            expected.removeAll(c.free1);
        QCOMPARE(idsOf(dialog.candidates()), expected);
    }

    // Through the dialogs: the free teachers of each cell in the picker, the save with the slot's
    // absence, the notifications, and then the slot covered and its substitute busy on that date only.
    void addThroughTheDialogs() {
        CoverTab c(m_backend);
        const QDate sunday = nextWeekday(7);
        const QString absenceA = c.absence(c.absentA, sunday);
        c.absence(c.absentB, sunday);
        SubstitutesScreen screen(c.o.schoolId(), c.ctx, {});
        screen.resize(1200, 800);
        screen.show();
        // Started from the keyboard: Space on "إضافة احتياط".
        auto* add = screen.findChild<QPushButton*>(QStringLiteral("addSubstitute"));
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
        picker->calendar()->setSelectedDate(sunday);
        picker->accept();
        AddSubstituteDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog<AddSubstituteDialog>()) != nullptr, 10000);
        // In period order, whichever absence frees each: the first teacher's two periods come from one
        // lesson, the second's shares the first period.
        QStringList listed;
        for (QRadioButton* button : dialog->slotButtons()) {
            button->click();
            listed << QString::fromStdString(dialog->chosenEntry()->slot.at("id").get<std::string>());
        }
        QCOMPARE(listed.mid(2), QStringList{c.a2});
        QCOMPARE(QSet<QString>(listed.begin(), listed.begin() + 2), (QSet<QString>{c.a0, c.b0}));

        // The shared cell: both absent teachers teach there, the partner too; the others are free.
        dialog->slotButtons().at(listed.indexOf(c.b0))->click();
        QCOMPARE(idsOf(dialog->candidates()), (QStringList{c.free1, c.free2}));
        // The other period: the second absent teacher, absent all that day, is not offered; the partner is.
        dialog->slotButtons().at(2)->click();
        QCOMPARE(idsOf(dialog->candidates()), (QStringList{c.partner, c.free1, c.free2}));

        dialog->slotButtons().at(listed.indexOf(c.a0))->click();
        dialog->teacherBox()->click();
        TeacherPickerDialog* teacherPicker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((teacherPicker = openDialog<TeacherPickerDialog>()) != nullptr, 5000);
        QCOMPARE(teacherPicker->visibleIds(), (QStringList{c.free1, c.free2}));
        teacherPicker->searchField()->setText(QStringLiteral("دان"));
        QCOMPARE(teacherPicker->visibleIds(), (QStringList{c.free1}));
        QListWidget* list = teacherPicker->list();
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden())
                emit list->itemClicked(list->item(i));
        QTRY_COMPARE(dialog->teacherId(), c.free1);
        dialog->notesField()->setPlainText(QStringLiteral("  "));
        QVERIFY(dialog->saveButton()->isEnabled());
        dialog->saveButton()->click();

        QTRY_COMPARE_WITH_TIMEOUT(messageOf(&screen), QStringLiteral("✅ تم إضافة الاحتياط بنجاح"), 10000);
        QCOMPARE(c.substitutions.substituteAssignments().size(), 1);
        // The keyboard is where it started, not on the window's next control.
        QCOMPARE(screen.focusWidget(), add);
        const Json rows = c.o.select("substitute_assignments");
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0]["absence_id"], Json(s(absenceA)));
        QCOMPARE(rows[0]["slot_id"], Json(s(c.a0)));
        QCOMPARE(rows[0]["original_teacher_id"], Json(s(c.absentA)));
        QCOMPARE(rows[0]["substitute_teacher_id"], Json(s(c.free1)));
        QCOMPARE(rows[0]["status"], Json("confirmed"));
        QCOMPARE(rows[0]["notes"], Json("  "));
        QSet<QString> recipients;
        for (const Json& n : c.o.select("teacher_notifications"))
            recipients << QString::fromStdString(n["recipient_teacher_id"].get<std::string>());
        QCOMPARE(recipients, (QSet<QString>{c.absentA, c.free1, c.free2}));
        const Json calls = m_backend.request("GET", "/test/v1/function-calls?school_id=" + c.o.schoolId()).body;
        QCOMPARE(calls.size(), 1u);

        const SubstitutionsRepository& db = c.services.repositories.substitutions;
        QStringList needing;
        for (const Json& row : runTask(db.fetchSlotsNeedingSubstitute(c.o.schoolId(), sunday)))
            needing << QString::fromStdString(row.at("id").get<std::string>());
        QCOMPARE(needing, (QStringList{c.a2, c.b0}));
        QCOMPARE(runTask(db.fetchBusySubstituteTeachers(c.o.schoolId(), 0, 0, sunday)), (QSet<QString>{c.free1}));
        QVERIFY(runTask(db.fetchBusySubstituteTeachers(c.o.schoolId(), 0, 2, sunday)).isEmpty());
        QVERIFY(runTask(db.fetchBusySubstituteTeachers(c.o.schoolId(), 0, 0, sunday.addDays(7))).isEmpty());
        // The tab shows the new cover's date (the absence's), where its card is listed.
        QCOMPARE(screen.filterBar()->date(), std::optional<QDate>(sunday));
        QTRY_COMPARE(screen.cards()->cards().size(), 1);
        QVERIFY(screen.cards()->cards().at(0).statusText.endsWith(QStringLiteral("مؤكد")));
    }

    // Cards by display date with "الكل"; a vanished slot's and an unknown teacher's fallbacks; a
    // cancel without a question; the day's report of every status, and an empty day still sent.
    void cardsAndReport() {
        CoverTab c(m_backend);
        const QDate sunday(2026, 3, 8);
        const QString absence = c.absence(c.absentA, sunday);
        const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto assignment = [&](const QString& slot, const QString& absenceId, const QString& status,
                                    const QString& original) {
            Json row{{"slot_id", s(slot)},
                     {"original_teacher_id", s(original)},
                     {"substitute_teacher_id", s(c.free1)},
                     {"status", s(status)}};
            if (!absenceId.isEmpty())
                row["absence_id"] = s(absenceId);
            return OwnerSession::idOf(c.o.insertOne("substitute_assignments", row));
        };
        const QString vanished = assignment(gone, absence, "planned", gone);
        const QString cancelled = assignment(c.a2, absence, "cancelled", c.absentA);
        assignment(c.b0, QString(), "confirmed", c.absentB);  // made today, no absence

        QWidget window;
        window.resize(1200, 800);
        QList<QPair<QString, QString>> handed;
        const PrintRequest handOver = [&](const ReportDelivery& d, const QString& kind) { handed << qMakePair(d.address, kind); };
        auto* screen = new SubstitutesScreen(c.o.schoolId(), c.ctx, handOver, &window);
        QAbstractItemModelTester tester(screen->cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen->cacheReady() && c.substitutions.substituteAssignments().size() == 3 &&
                                     !c.teachers.teachers().isEmpty(),
                                 10000);
        QTRY_COMPARE(screen->cards()->cards().size(), 1);  // today's
        screen->filterBar()->setDate(sunday);
        QCOMPARE(screen->cards()->cards().size(), 2);
        const RecordCard card = screen->cards()->cards().at(0).id == vanished ? screen->cards()->cards().at(0)
                                                                              : screen->cards()->cards().at(1);
        // The absent teacher's box and the substitute's, side by side.
        QCOMPARE(card.boxes.size(), 2);
        const QString names = card.boxes.at(0).lines.first() + card.boxes.at(1).lines.first();
        QVERIFY2(names.contains(QStringLiteral("غير معروف")), qPrintable(names));
        QVERIFY(card.boxes.at(0).lines.contains(QStringLiteral("🕒 الأحد - الحصة 1")));
        QVERIFY(card.boxes.at(0).lines.contains(QStringLiteral("🏫 \u2068غير محدد\u2069")));
        screen->filterBar()->setDate(std::nullopt);
        QCOMPARE(screen->cards()->cards().size(), 3);

        const auto posted = [&] { return m_backend.request("GET", "/test/v1/report-page?school_id=" + c.o.schoolId()).body; };
        screen->filterBar()->setDate(sunday);
        runTask(screen->preparePrintData());
        QCOMPARE(posted().size(), 1u);
        const Json rows = posted()[0]["document"]["substitutes"];
        QCOMPARE(rows.size(), 2u);
        QSet<QString> statuses;
        for (const Json& row : rows) {
            statuses << QString::fromStdString(row["status"].get<std::string>());
            QCOMPARE(row["date"], Json("2026-03-08"));
        }
        QCOMPARE(statuses, (QSet<QString>{"مخطط", "ملغي"}));
        Q_UNUSED(cancelled);

        runTask(screen->cardAction(vanished, "cancel"));
        QCOMPARE(c.o.select("substitute_assignments", "id=eq." + vanished)[0]["status"], Json("cancelled"));
        QTRY_VERIFY(std::any_of(screen->cards()->cards().begin(), screen->cards()->cards().end(), [&](const RecordCard& k) {
            return k.id == vanished && k.statusText.endsWith(QStringLiteral("ملغي"));
        }));


        screen->filterBar()->setDate(sunday.addDays(1));
        runTask(screen->preparePrintData());
        QCOMPARE(posted().size(), 2u);
        QCOMPARE(posted()[1]["document"]["substitutes"], Json::array());
        QCOMPARE(handed.size(), 2);
        QCOMPARE(handed.at(1).second, QStringLiteral("substitutes"));
    }
};

}  // namespace test_substitutes_flow

TAVRO_TEST_MAIN(test_substitutes_flow::TestSubstitutesFlow)
#include "test_substitutes_flow.moc"
