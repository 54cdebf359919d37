// The absences tab against tavro-backend, driven through the screen: recording an absence through its
// dialog (the stored row, the message, the notifications), the range and what it loads, the delete question
// (the absence's cover cancelled with it, its period free for a new cover), and the day's report.
#include "substitution_test_kit.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/add_absence_dialog.h"
#include "ui/substitutions/record_card_list.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include "test_main.h"

namespace test_absences_flow {

namespace {

using namespace subtest;

const QDate sunday(2026, 3, 8);

// Three teachers, the last a department head, and the first one's lesson in Sunday's first period.
struct AbsencesTab : RecordsSchool {
    explicit AbsencesTab(const TestBackend& backend) : RecordsSchool(backend) {
        ahmad = o.teacher("أحمد", Json{{"display_order", 1}});
        dana = o.teacher("دانة", Json{{"display_order", 2}});
        head = o.teacher("هالة", Json{{"display_order", 3}, {"is_department_head", true}});
        const QString lesson = o.lesson(subject, 1, Json{{"teacher_id", s(ahmad)}, {"class_ids", {s(classA)}}});
        sunday0 = slot(lesson, 0, 0);
    }

    QString absence(const QString& teacher, QDate date, Json extra = Json::object()) const {
        extra["teacher_id"] = s(teacher);
        extra["absence_date"] = s(date.toString(Qt::ISODate));
        if (!extra.contains("status"))
            extra["status"] = "confirmed";
        return OwnerSession::idOf(o.insertOne("teacher_absences", extra));
    }
    QStringList needing(QDate date) const {
        QStringList ids;
        const SubstitutionsRepository& records = services.repositories.substitutions;
        for (const Json& row : runTask(records.fetchSlotsNeedingSubstitute(o.schoolId(), date)))
            ids << OwnerSession::idOf(row);
        return ids;
    }

    QString ahmad, dana, head, sunday0;
};

QStringList cardIds(const AbsencesScreen& screen) {
    QStringList ids;
    for (const RecordCard& card : screen.cards()->cards())
        ids << card.id;
    return ids;
}

}  // namespace

class TestAbsencesFlow : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

    // Records an absence of `teacher` today through the tab's dialog, opened from "تسجيل غياب" by Space; the
    // tab then lists `cards` cards, and the focus is back on that button.
    static void record(AbsencesScreen& screen, const QString& teacher, const QString& type, const QString& reason,
                       int cards) {
        auto* add = screen.findChild<QPushButton*>(QStringLiteral("addAbsence"));
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        AddAbsenceDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openDialog<AddAbsenceDialog>()) != nullptr, 10000);
        QVERIFY(!dialog->saveButton()->isEnabled());
        dialog->chooseTeacher(teacher);
        dialog->typeBox()->setCurrentIndex(dialog->typeBox()->findData(type));
        QCOMPARE(dialog->partialNote()->isVisibleTo(dialog), type == QLatin1String("partial"));
        dialog->reasonField()->setPlainText(reason);
        QVERIFY(dialog->saveButton()->isEnabled());
        QSignalSpy shown(MessageBar::of(&screen), &MessageBar::messageShown);
        dialog->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("✅ تم تسجيل الغياب بنجاح"));
        QCOMPARE(cardIds(screen).size(), cards);
        QCOMPARE(screen.window()->focusWidget(), add);
    }

private slots:
    // A full absence with a reason of spaces, kept as typed; a partial one with no periods and an empty
    // reason, stored as null; each listed today and notified to the teacher and the department head.
    void recordThroughTheDialog() {
        AbsencesTab c(m_backend);
        // The tab in a window after another control, as the sidebar stands before it.
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->addWidget(new QPushButton(QStringLiteral("لوحة التحكم")));
        auto& screen = *new AbsencesScreen(c.o.schoolId(), c.ctx, {});
        row->addWidget(&screen, 1);
        window.resize(1200, 700);
        window.show();
        record(screen, c.ahmad, "full", "  ", 1);
        record(screen, c.dana, "partial", "", 2);

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const Json rows = c.o.select("teacher_absences", "order=created_at");
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0]["teacher_id"], Json(s(c.ahmad)));
        QCOMPARE(rows[0]["absence_type"], Json("full"));
        QCOMPARE(rows[0]["reason"], Json("  "));
        QCOMPARE(rows[1]["teacher_id"], Json(s(c.dana)));
        QCOMPARE(rows[1]["absence_type"], Json("partial"));
        QCOMPARE(rows[1]["affected_periods"], Json::array());
        QVERIFY(rows[1]["reason"].is_null());
        for (const Json& row : rows) {
            QCOMPARE(row["absence_date"], Json(s(today)));
            QCOMPARE(row["status"], Json("confirmed"));
        }

        QMap<QString, QStringList> notified;  // teacher id → bodies
        for (const Json& n : c.o.select("teacher_notifications", "order=created_at")) {
            QCOMPARE(n["kind"], Json("absence"));
            notified[QString::fromStdString(n["recipient_teacher_id"])] << QString::fromStdString(n["body"]);
        }
        const QStringList recipients = notified.keys();
        QCOMPARE(QSet<QString>(recipients.begin(), recipients.end()), (QSet<QString>{c.ahmad, c.dana, c.head}));
        QCOMPARE(notified.value(c.ahmad), QStringList{"تم تسجيل غياب (كامل) بتاريخ " + today + "."});
        QCOMPARE(notified.value(c.dana), QStringList{"تم تسجيل غياب (جزئي) بتاريخ " + today + "."});
        QCOMPARE(notified.value(c.head).size(), 2);
    }

    // The tab opens on today; a range loads that range into the provider and lists it, both ends included;
    // a reversed range lists nothing; clearing loads every absence; of two ranges the later asked decides
    // even when the earlier one's read ends last.
    void rangeLoads() {
        AbsencesTab c(m_backend);
        const QDate today = QDate::currentDate();
        const QString yesterday = c.absence(c.ahmad, today.addDays(-1));
        const QString current = c.absence(c.dana, today, Json{{"status", "planned"}});
        const QString tomorrow = c.absence(c.head, today.addDays(1));
        c.absence(c.ahmad, today.addDays(-30));
        AbsencesScreen screen(c.o.schoolId(), c.ctx, {});
        screen.show();
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(screen), QStringList{current}, 10000);
        QCOMPARE(c.substitutions.absences().size(), 1);

        screen.setRange(today.addDays(-1), today);
        QTRY_COMPARE(c.substitutions.absences().size(), 2);
        QTRY_COMPARE(cardIds(screen), (QStringList{current, yesterday}));
        screen.setRange(today.addDays(1), today.addDays(-1));
        QTRY_VERIFY(!c.substitutions.isLoading());
        QVERIFY(cardIds(screen).isEmpty());
        screen.setRange(std::nullopt, std::nullopt);
        QTRY_COMPARE(c.substitutions.absences().size(), 4);
        QCOMPARE(cardIds(screen).size(), 4);
        QCOMPARE(cardIds(screen).first(), tomorrow);

        // The older range's read held by a proxy until the newer one has listed: answering last, it
        // does not decide the list.
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, c.o.owner);
        const Repositories repositories(*session.client);
        SubstitutionsProvider provider(repositories.substitutions, repositories.school);
        SubstitutionInputs ctx = c.ctx;
        ctx.school = &repositories.school;
        ctx.transport = &session.client->transport();
        ctx.substitutions = &provider;
        AbsencesScreen held(c.o.schoolId(), ctx, {});
        held.show();
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(held), QStringList{current}, 10000);
        proxy.holdRequests(QStringLiteral("GET /rest/v1/teacher_absences"),
                           QStringLiteral("absence_date=gte.") + today.addDays(-1).toString(Qt::ISODate));
        held.setRange(today.addDays(-1), today);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 10000);
        held.setRange(std::nullopt, std::nullopt);
        QTRY_COMPARE(cardIds(held).size(), 4);
        proxy.release();  // the older read is answered now
        QTest::qWait(300);
        QCOMPARE(provider.absences().size(), 4);
        QCOMPARE(cardIds(held).size(), 4);
    }

    // Deleting asks first; dismissed, nothing changes. Confirmed, the absence goes and its cover is cancelled
    // with it: the card list shows the cover cancelled, the period asks for cover again once the absence is
    // recorded again, and the substitute is free for it.
    void deleteCancelsItsCover() {
        AbsencesTab c(m_backend);
        const QString absence = c.absence(c.ahmad, sunday, Json{{"absence_type", "full"}});
        const QString cover = OwnerSession::idOf(c.o.insertOne(
            "substitute_assignments", Json{{"absence_id", s(absence)}, {"slot_id", s(c.sunday0)},
                                           {"original_teacher_id", s(c.ahmad)}, {"substitute_teacher_id", s(c.dana)},
                                           {"status", "confirmed"}}));
        QVERIFY(c.needing(sunday).isEmpty());
        AbsencesScreen screen(c.o.schoolId(), c.ctx, {});
        screen.show();
        screen.setRange(sunday, sunday);
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(screen), QStringList{absence}, 10000);
        runTask(c.substitutions.fetchSubstituteAssignments(c.o.schoolId()));

        screen.cardAction(absence, "delete");
        ConfirmDialog* question = nullptr;
        QTRY_VERIFY((question = openDialog<ConfirmDialog>()) != nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("تأكيد الحذف"));
        question->reject();
        QTRY_VERIFY(!openDialog<ConfirmDialog>());
        QCOMPARE(c.o.select("teacher_absences").size(), 1u);

        screen.cardAction(absence, "delete");
        QTRY_VERIFY((question = openDialog<ConfirmDialog>()) != nullptr);
        question->button(QStringLiteral("حذف"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(cardIds(screen).isEmpty(), 10000);
        QCOMPARE(c.o.select("teacher_absences").size(), 0u);
        QCOMPARE(c.o.select("substitute_assignments", "id=eq." + cover)[0]["status"], Json("cancelled"));
        QCOMPARE(c.substitutions.substituteAssignments().size(), 1);
        QCOMPARE(c.substitutions.substituteAssignments().first().status, QStringLiteral("cancelled"));

        c.absence(c.ahmad, sunday, Json{{"absence_type", "full"}});
        QCOMPARE(c.needing(sunday), QStringList{c.sunday0});
        const SubstitutionsRepository& records = c.services.repositories.substitutions;
        QVERIFY(runTask(records.fetchBusySubstituteTeachers(c.o.schoolId(), 0, 0, sunday)).isEmpty());
    }

    // A card's action by keys alone (the menu key, then the entry) leaves the list with a current card, the
    // keyboard's frame on it: the same record's card after a status change, the one now in its place after a
    // delete. A rebuilt list that forgot its current card would leave the arrows and the menu key nowhere.
    void cardActionKeepsTheCurrentCard() {
        AbsencesTab c(m_backend);
        const QString first = c.absence(c.ahmad, sunday);
        const QString second = c.absence(c.dana, sunday);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto& screen = *new AbsencesScreen(c.o.schoolId(), c.ctx, {});
        row->addWidget(&screen);
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        screen.setRange(sunday, sunday);
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(screen).size(), 2, 10000);
        RecordCardList* list = screen.cardList();
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), 1);
        const QString acted = cardIds(screen).at(1);
        const QString other = acted == first ? second : first;

        // The menu key, Down to the first entry ("إلغاء" for a confirmed absence), Enter; then "حذف" (the last
        // entry) with its question answered by keys.
        const auto chooseByKeys = [](int downs) {
            auto* timer = new QTimer;
            timer->setInterval(20);
            QObject::connect(timer, &QTimer::timeout, timer, [timer, downs] {
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup)
                    return;
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
                timer->stop();
                timer->deleteLater();
            });
            timer->start();
        };
        chooseByKeys(1);
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_COMPARE_WITH_TIMEOUT(c.o.select("teacher_absences", "id=eq." + acted)[0]["status"], Json("cancelled"), 10000);
        QTRY_VERIFY(!screen.cards()->isBusy(acted));
        // The window's focus is back on the list once the menu has closed (whether the window is active again
        // is the platform's timing, which a loaded machine delivers late or, offscreen, not at all).
        QTRY_COMPARE_WITH_TIMEOUT(window.focusWidget(), static_cast<QWidget*>(list), 10000);
        QVERIFY(list->currentIndex().isValid());
        QCOMPARE(screen.cards()->cards().at(list->currentIndex().row()).id, acted);

        chooseByKeys(2);
        QTest::keyClick(list, Qt::Key_Menu);
        ConfirmDialog* question = nullptr;
        QTRY_VERIFY((question = openDialog<ConfirmDialog>()) != nullptr);
        question->button(QStringLiteral("حذف"))->setFocus();
        QTest::keyClick(question->button(QStringLiteral("حذف")), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(screen), QStringList{other}, 10000);
        // The window's focus stays on the list while the question's window closes (the window manager
        // activates the window again, which the offscreen platform does not).
        QCOMPARE(window.focusWidget(), static_cast<QWidget*>(list));
        QVERIFY(list->currentIndex().isValid());
        QCOMPARE(screen.cards()->cards().at(list->currentIndex().row()).id, other);
    }

    // Another school's absence cannot be deleted through the function: it stays, and so does its cover.
    void deleteIsTheOwnersOnly() {
        AbsencesTab c(m_backend);
        const QString absence = c.absence(c.ahmad, sunday);
        const OwnerSession stranger(m_backend);
        QCOMPARE(failureOf(SubstitutionsRepository(stranger.client()).deleteTeacherAbsence(absence)),
                 QString::fromUtf8(RowNotChangedError().what()));
        QCOMPARE(c.o.select("teacher_absences").size(), 1u);
    }

    // The report of the range's first day: its header and one row per absence of that day, whatever its
    // status, each with the seven keys in order.
    void reportOfTheDay() {
        AbsencesTab c(m_backend);
        c.absence(c.ahmad, sunday, Json{{"absence_type", "full"}, {"reason", "مرض"}});
        c.absence(c.dana, sunday, Json{{"absence_type", "partial"}, {"status", "cancelled"},
                                       {"affected_periods", Json::array({{{"day_index", 0}, {"period_index", 0}},
                                                                         {{"day_index", 0}, {"period_index", 2}}})}});
        c.absence(c.head, sunday.addDays(1));
        QList<QString> kinds;
        AbsencesScreen screen(c.o.schoolId(), c.ctx, [&](const ReportDelivery&, const QString& kind) { kinds << kind; });
        screen.show();
        screen.setRange(sunday, sunday.addDays(1));
        runTask(screen.preparePrintData());
        const Json posted = m_backend.request("GET", "/test/v1/report-page?school_id=" + c.o.schoolId()).body;
        QCOMPARE(posted.size(), 1u);
        const Json document = posted[0]["document"];
        QCOMPARE(document["header"]["print_date"], Json("2026-03-08"));
        const Json rows = document["absences"];
        QCOMPARE(rows.size(), 2u);
        const QStringList keys{"teacher_name", "teacher_specialization", "absence_date", "absence_type",
                               "affected_periods", "reason", "status"};
        QMap<QString, Json> byTeacher;
        for (const Json& row : rows) {
            QStringList order;
            for (auto it = row.begin(); it != row.end(); ++it)
                order << QString::fromStdString(it.key());
            QCOMPARE(order, keys);
            byTeacher.insert(QString::fromStdString(row["teacher_name"]), row);
        }
        const Json full = byTeacher.value("أحمد");
        QCOMPARE(full["absence_date"], Json("2026-03-08"));
        QCOMPARE(full["absence_type"], Json("كامل"));
        QCOMPARE(full["affected_periods"], Json(""));
        QCOMPARE(full["reason"], Json("مرض"));
        QCOMPARE(full["status"], Json("مؤكد"));
        const Json partial = byTeacher.value("دانة");
        QCOMPARE(partial["absence_type"], Json("جزئي"));
        QCOMPARE(partial["affected_periods"], Json("الحصة 1, الحصة 3"));
        QCOMPARE(partial["reason"], Json(""));
        QCOMPARE(partial["status"], Json("ملغي"));
        QCOMPARE(kinds, QList<QString>{"absences"});
    }
};

}  // namespace test_absences_flow

TAVRO_TEST_MAIN(test_absences_flow::TestAbsencesFlow)
#include "test_absences_flow.moc"
