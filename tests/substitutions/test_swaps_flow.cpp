// The swaps and statistics tabs against tavro-backend: a swap recorded through the dialogs (one row, the
// timetable untouched, the teachers told once each), the cards with their filter and actions, the day's
// report, and the statistics with their item details; what a swap exchanged is still named after a timetable
// save replaced its slots.
#include "ui/widgets/text_direction.h"
#include "ui/widgets/confirm_dialog.h"
#include "substitution_test_kit.h"
#include "ui/substitutions/substitutions_statistics_screen.h"
#include "ui/substitutions/swaps_screen.h"
#include "ui/substitutions/add_swap_dialog.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/substitutions/record_card_list.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include "test_main.h"

namespace {

using namespace subtest;

// Two lessons sharing class A on Monday (the second merges A and B), a partner and a department head.
struct SwapSchool : RecordsSchool {
    explicit SwapSchool(const TestBackend& backend) : RecordsSchool(backend) {
        first = o.teacher("أحمد", Json{{"display_order", 1}});
        second = o.teacher("باسم", Json{{"display_order", 2}});
        partner = o.teacher("جمال", Json{{"display_order", 3}});
        head = o.teacher("هالة", Json{{"display_order", 4}, {"is_department_head", true}});
        lesson1 = o.lesson(subject, 1,
                           Json{{"teacher_id", s(first)}, {"partner_teacher_id", s(partner)}, {"class_ids", {s(classA)}}});
        lesson2 = o.lesson(subject, 1, Json{{"teacher_id", s(second)}, {"class_ids", {s(classA), s(classB)}}});
        mon0 = slot(lesson1, 1, 0);
        mon2 = slot(lesson2, 1, 2);
        sun1 = slot(lesson1, 0, 1);
    }

    QString swap(const QString& a, const QString& b, QDate date, const QString& status = "confirmed") const {
        return OwnerSession::idOf(o.insertOne("lesson_swaps", Json{{"first_slot_id", s(a)},
                                                                  {"second_slot_id", s(b)},
                                                                  {"swap_date", s(date.toString(Qt::ISODate))},
                                                                  {"status", s(status)}}));
    }

    QString first, second, partner, head, lesson1, lesson2, mon0, mon2, sun1;
};

}  // namespace

class TestSwapsFlow : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Through the dialogs on a Monday: one lesson_swaps row, every schedule_slots row as it was, and the
    // notification to both teachers, the partner and the department head, each once.
    void recordThroughTheDialogs() {
        SwapSchool c(m_backend);
        const Json slotsBefore = c.o.select("schedule_slots", "order=id");
        SwapsScreen screen(c.o.schoolId(), c.ctx, {});
        screen.resize(1200, 800);
        screen.show();
        const QDate monday = nextWeekday(1);
        // Started from the keyboard: Space on "تبديل حصص".
        auto* add = screen.findChild<QPushButton*>(QStringLiteral("addSwap"));
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = openDialog<DatePickerDialog>()) != nullptr, 10000);
        const QDate today = QDate::currentDate();
        QCOMPARE(picker->calendar()->minimumDate(), today.addDays(-30));
        QCOMPARE(picker->calendar()->maximumDate(), today.addDays(365));
        picker->calendar()->setSelectedDate(monday);
        picker->accept();
        AddSwapDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog<AddSwapDialog>()) != nullptr, 10000);
        QCOMPARE(dialog->firstPaneIds(), (QStringList{c.mon0, c.mon2}));
        dialog->chooseFirst(c.mon0);
        QCOMPARE(dialog->secondPaneIds(), (QStringList{c.mon2}));
        dialog->chooseSecond(c.mon2);
        dialog->reasonField()->setText(QStringLiteral("  "));
        dialog->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(&screen), QStringLiteral("✅ تم إضافة التبديل بنجاح"), 10000);
        // The keyboard is where it started, not on the window's next control.
        QCOMPARE(screen.focusWidget(), add);

        const Json rows = c.o.select("lesson_swaps");
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0]["first_slot_id"], Json(s(c.mon0)));
        QCOMPARE(rows[0]["second_slot_id"], Json(s(c.mon2)));
        QCOMPARE(rows[0]["swap_date"], Json(s(monday.toString(Qt::ISODate))));
        QCOMPARE(rows[0]["reason"], Json("  "));
        QCOMPARE(rows[0]["status"], Json("confirmed"));
        QCOMPARE(c.o.select("schedule_slots", "order=id"), slotsBefore);
        QStringList recipients;
        for (const Json& n : c.o.select("teacher_notifications"))
            recipients << QString::fromStdString(n["recipient_teacher_id"].get<std::string>());
        recipients.sort();
        QStringList expected{c.first, c.second, c.partner, c.head};
        expected.sort();
        QCOMPARE(recipients, expected);
        QCOMPARE(c.substitutions.lessonSwaps().size(), 1);
        // The tab shows the new swap's date, where its card is listed.
        QCOMPARE(screen.filterBar()->date(), std::optional<QDate>(monday));
        QTRY_COMPARE(screen.cards()->cards().size(), 1);
    }

    // Today's swaps at first, every swap with "الكل"; a vanished slot's card; a cancel without a
    // question, a delete only after one; the day's report whatever the status, an empty day still sent.
    void cardsActionsAndReport() {
        SwapSchool c(m_backend);
        const QDate today = QDate::currentDate();
        const QDate day(2026, 3, 9);
        const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString vanished = c.swap(gone, c.mon2, day);
        const QString cancelled = c.swap(c.mon0, c.mon2, day, "cancelled");
        c.swap(c.mon0, c.mon2, today);

        QWidget window;
        window.resize(1200, 800);
        int handed = 0;
        const PrintRequest handOver = [&](const ReportDelivery&, const QString& kind) {
            QCOMPARE(kind, QStringLiteral("swaps"));
            ++handed;
        };
        auto* screen = new SwapsScreen(c.o.schoolId(), c.ctx, handOver, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen->cacheReady() && c.substitutions.lessonSwaps().size() == 3, 10000);
        QTRY_COMPARE(screen->cards()->cards().size(), 1);
        screen->filterBar()->setDate(std::nullopt);
        QCOMPARE(screen->cards()->cards().size(), 3);
        screen->filterBar()->setDate(day);
        QCOMPARE(screen->cards()->cards().size(), 2);
        RecordCard card;
        for (const RecordCard& k : screen->cards()->cards())
            if (k.id == vanished)
                card = k;
        // The two slots' boxes side by side; teachers are not loaded by the tab.
        QCOMPARE(card.boxes.size(), 2);
        QCOMPARE(card.boxes.at(0).lines,
                 (QStringList{QStringLiteral("👤 \u2068غير محدد\u2069"), QStringLiteral("📘 \u2068غير محدد\u2069"),
                              QStringLiteral("🕒 الأحد - الحصة 1"), QStringLiteral("🏫 \u2068غير محدد\u2069")}));

        const auto posted = [&] { return m_backend.request("GET", "/test/v1/report-page?school_id=" + c.o.schoolId()).body; };
        runTask(screen->preparePrintData());
        QCOMPARE(posted().size(), 1u);
        const Json rows = posted()[0]["document"]["swaps"];
        QCOMPARE(rows.size(), 2u);
        for (const Json& row : rows) {
            QCOMPARE(row["date"], Json("2026-03-09"));
            if (row["first_teacher_name"] == Json("غير معروف")) {
                QCOMPARE(row["first_day"], Json("الأحد"));
                QCOMPARE(row["first_period"], Json("1"));
                QCOMPARE(row["first_subject_name"], Json("غير محدد"));
                QCOMPARE(row["second_teacher_name"], Json("باسم"));
                QCOMPARE(row["second_class_name"], Json("أول أ, أول ب"));
            } else {
                QCOMPARE(row["status"], Json("ملغي"));
            }
        }
        screen->filterBar()->setDate(day.addDays(1));
        runTask(screen->preparePrintData());
        QCOMPARE(posted().size(), 2u);
        QCOMPARE(posted()[1]["document"]["swaps"], Json::array());
        QCOMPARE(handed, 2);

        runTask(screen->cardAction(vanished, "cancel"));
        QCOMPARE(c.o.select("lesson_swaps", "id=eq." + vanished)[0]["status"], Json("cancelled"));
        screen->cardAction(cancelled, "delete");
        ConfirmDialog* question = nullptr;
        QTRY_VERIFY((question = openDialog<ConfirmDialog>()) != nullptr);
        question->reject();
        QTRY_VERIFY(!openDialog<ConfirmDialog>());
        QCOMPARE(c.o.select("lesson_swaps", "id=eq." + cancelled).size(), 1u);
        screen->cardAction(cancelled, "delete");
        QTRY_VERIFY((question = openDialog<ConfirmDialog>()) != nullptr);
        for (QPushButton* b : question->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("حذف"))
                b->click();
        QTRY_COMPARE(c.o.select("lesson_swaps", "id=eq." + cancelled).size(), 0u);
    }

    // A swap of today's Thursday periods 1 and 4, then a timetable save that moves both lessons elsewhere
    // (their slots written under new ids): its card, its row in the day's report and the statistics still
    // name what it exchanged.
    void swapNamesWhatItExchangedAfterASave() {
        RecordsSchool c(m_backend);
        const QString teacherA = c.o.teacher("أحمد", Json{{"display_order", 1}});
        const QString teacherB = c.o.teacher("باسم", Json{{"display_order", 2}});
        const QString lessonA = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(teacherA)}, {"class_ids", {s(c.classA)}}});
        const QString lessonB = c.o.lesson(c.subject, 1, Json{{"teacher_id", s(teacherB)}, {"class_ids", {s(c.classA)}}});
        const QString firstSlot = c.slot(lessonA, 4, 0);
        const QString secondSlot = c.slot(lessonB, 4, 3);
        const QDate today = QDate::currentDate();
        LessonSwap swap;
        swap.schoolId = c.o.schoolId();
        swap.firstSlotId = firstSlot;
        swap.secondSlotId = secondSlot;
        swap.swapDate = today.startOfDay();
        swap.status = recordstatus::confirmed;
        QVERIFY(runTask(c.substitutions.addLessonSwap(swap)));

        ScheduleSlotRows rows;
        for (Json row : c.o.select("schedule_slots")) {
            row["day_index"] = row["lesson_id"] == Json(s(lessonA)) ? 0 : 1;
            rows.append(row);
        }
        runTask(c.services.repositories.timetable.saveManualChanges(c.o.schoolId(), rows, false, 1));
        QCOMPARE(c.o.select("schedule_slots", "id=in.(" + firstSlot + "," + secondSlot + ")").size(), 0u);

        runTask(c.teachers.fetchTeachers(c.o.schoolId()));
        QWidget window;
        window.resize(1200, 800);
        auto* screen = new SwapsScreen(c.o.schoolId(), c.ctx, {}, &window);
        window.show();
        const QString subjectName = QString::fromStdString(c.o.select("subjects")[0]["name"]);
        // The tab may first show the swap as this machine held it before its list was read again.
        const auto boxLines = [&](int box) {
            const QList<RecordCard> cards = screen->cards()->cards();
            return cards.size() == 1 && cards[0].boxes.size() == 2 ? cards[0].boxes.at(box).lines.mid(0, 3) : QStringList();
        };
        QTRY_COMPARE_WITH_TIMEOUT(boxLines(0),
                 (QStringList{QStringLiteral("👤 \u2068أحمد\u2069"), QStringLiteral("📘 \u2068") + subjectName + QStringLiteral("\u2069"),
                              QStringLiteral("🕒 الخميس - الحصة 1")}), 10000);
        QCOMPARE(boxLines(1),
                 (QStringList{QStringLiteral("👤 \u2068باسم\u2069"), QStringLiteral("📘 \u2068") + subjectName + QStringLiteral("\u2069"),
                              QStringLiteral("🕒 الخميس - الحصة 4")}));

        runTask(screen->preparePrintData());
        const Json posted = m_backend.request("GET", "/test/v1/report-page?school_id=" + c.o.schoolId()).body;
        QCOMPARE(posted.size(), 1u);
        const Json reported = posted[0]["document"]["swaps"];
        QCOMPARE(reported.size(), 1u);
        QCOMPARE(reported[0]["first_teacher_name"], Json("أحمد"));
        QCOMPARE(reported[0]["first_day"], Json("الخميس"));
        QCOMPARE(reported[0]["first_period"], Json("1"));
        QCOMPARE(reported[0]["second_teacher_name"], Json("باسم"));
        QCOMPARE(reported[0]["second_period"], Json("4"));

        SubstitutionsStatisticsScreen statistics(c.o.schoolId(), c.ctx);
        QSignalSpy loaded(&statistics, &SubstitutionsStatisticsScreen::statisticsLoaded);
        statistics.show();
        QVERIFY(loaded.wait(10000));
        QHash<QString, int> swapCounts;
        for (const TeacherStats& st : statistics.statistics())
            swapCounts.insert(st.teacherId, st.swapCount);
        QCOMPARE(swapCounts.value(teacherA), 1);
        QCOMPARE(swapCounts.value(teacherB), 1);
    }

    // Counts from the backend's records, item details from the batched slots and the absence's date.
    void statistics() {
        SwapSchool c(m_backend);
        const QString absence = OwnerSession::idOf(c.o.insertOne(
            "teacher_absences", Json{{"teacher_id", s(c.first)}, {"absence_date", "2026-03-08"}, {"status", "confirmed"}}));
        c.o.insertOne("substitute_assignments", Json{{"slot_id", s(c.sun1)}, {"absence_id", s(absence)},
                                                     {"original_teacher_id", s(c.first)},
                                                     {"substitute_teacher_id", s(c.head)}, {"status", "cancelled"}});
        c.swap(c.mon0, c.mon2, QDate(2026, 3, 9));
        c.swap(c.mon0, c.sun1, QDate(2026, 3, 10));  // both of one teacher: counted twice
        runTask(c.classes.fetchClasses(c.o.schoolId()));  // loaded by another tab; this one only reads them
        SubstitutionsStatisticsScreen screen(c.o.schoolId(), c.ctx);
        screen.show();
        QSignalSpy loaded(&screen, &SubstitutionsStatisticsScreen::statisticsLoaded);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(screen.shownTeacherIds(), (QStringList{c.first, c.second, c.head, c.partner}));
        screen.searchField()->setText(QStringLiteral("هال"));
        QCOMPARE(screen.shownTeacherIds(), (QStringList{c.head}));
        QSignalSpy built(&screen, &SubstitutionsStatisticsScreen::detailsBuilt);
        screen.expand(c.head);
        QVERIFY(built.wait(10000));
        QCOMPARE(screen.itemTexts(c.head),
                 (QStringList{QStringLiteral("📘 \u2068رياضيات\u2069\n📅 ") + textdir::ltr(QStringLiteral("2026-03-08")) +
                              QStringLiteral("\n🕒 الأحد - الحصة 2\n🏫 \u2067\u2068أول أ\u2069\u2069")}));
        screen.searchField()->setText(QStringLiteral("zzz"));
        QVERIFY(screen.shownTeacherIds().isEmpty());
        QCOMPARE(screen.emptyText()->text(), QStringLiteral("🔍\nلا توجد نتائج للبحث"));
    }
};

TAVRO_TEST_MAIN(TestSwapsFlow)
#include "test_swaps_flow.moc"
