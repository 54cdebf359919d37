// A card action on a record deleted behind the tab's back (from another machine, say): setting its status
// or deleting it stores nothing, so the tab says so in the words of the write that failed, reads its records
// again and no longer shows the card; the card is not left busy.
#include "substitution_test_kit.h"
#include "data/services/table_access.h"
#include "ui/substitutions/absences_screen.h"
#include "ui/substitutions/date_filter_bar.h"
#include "ui/substitutions/record_card_list.h"
#include "ui/substitutions/substitutes_screen.h"
#include "ui/substitutions/swaps_screen.h"
#include "ui/widgets/text_direction.h"

#include <QUuid>
#include "test_main.h"

namespace test_card_action_on_gone_row {

namespace {

using namespace subtest;

// Collects the ids of the model's cards in their listed order, so a check can poll whether a
// record's card is shown.
QStringList cardIds(const RecordCardModel* model) {
    QStringList ids;
    for (const RecordCard& card : model->cards())
        ids << card.id;
    return ids;
}

// A lesson in Sunday's first period whose teacher is away today, a cover of that period and a swap of it.
struct GoneRowSchool : RecordsSchool {
    // Builds on RecordsSchool's session `o` and its fixtures: two teachers ordered by
    // display_order, one lesson of the first teacher for classA, and its slot at day 0, period 0,
    // which all three records point at.
    explicit GoneRowSchool(const TestBackend& backend) : RecordsSchool(backend) {
        teacher = o.teacher("أحمد", Json{{"display_order", 1}});
        substitute = o.teacher("دانة", Json{{"display_order", 2}});
        const QString lesson = o.lesson(subject, 1, Json{{"teacher_id", subtest::s(teacher)}, {"class_ids", {subtest::s(classA)}}});
        slotId = slot(lesson, 0, 0);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Every record starts as "pending", so confirm, cancel and delete each ask for a real
        // change. The absence and swap are dated today; the absences screen keeps its opening
        // date, while the other two tabs clear theirs below.
        absence = OwnerSession::idOf(o.insertOne(
            "teacher_absences", Json{{"teacher_id", subtest::s(teacher)}, {"absence_date", subtest::s(today)}, {"status", "pending"}}));
        cover = OwnerSession::idOf(o.insertOne("substitute_assignments", Json{{"slot_id", subtest::s(slotId)},
                                                                             {"original_teacher_id", subtest::s(teacher)},
                                                                             {"substitute_teacher_id", subtest::s(substitute)},
                                                                             {"status", "pending"}}));
        // A swap of the slot with itself: the fixture holds just one slot, and the test only needs
        // a stored swap row to act on.
        swap = OwnerSession::idOf(o.insertOne("lesson_swaps", Json{{"first_slot_id", subtest::s(slotId)},
                                                                  {"second_slot_id", subtest::s(slotId)},
                                                                  {"swap_date", subtest::s(today)},
                                                                  {"status", "pending"}}));
    }

    QString teacher, substitute, slotId, absence, cover, swap;
};

}  // namespace

class TestCardActionOnGoneRow : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Three tabs times three actions, minus swaps with confirm, gives eight rows.
    void actionOnAGoneRecord_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("action");
        for (const char* tab : {"absences", "substitutes", "swaps"})
            for (const char* action : {"confirm", "cancel", "delete"})
                if (QByteArray(tab) != "swaps" || QByteArray(action) != "confirm")  // a swap is never confirmed
                    QTest::addRow("%s, %s", tab, action) << tab << action;
    }
    // Each row sets up one tab in the same way, lets it load the card, and deletes the record
    // straight in the backend. It then runs the card action and checks the message, the busy flag,
    // the reload and the table.
    void actionOnAGoneRecord() {
        QFETCH(QString, tab);
        QFETCH(QString, action);
        GoneRowSchool c(m_backend);
        QWidget window;
        window.resize(1200, 800);
        QWidget* screen = nullptr;
        RecordCardModel* cards = nullptr;
        // A single handle to whichever screen's cardAction is chosen below, so the steps after the
        // branch do not depend on the tab.
        std::function<QCoro::Task<>(QString, QString)> act;
        QString id, table;
        if (tab == QLatin1String("absences")) {
            auto* absences = new AbsencesScreen(c.o.schoolId(), c.ctx, {}, &window);
            screen = absences;
            cards = absences->cards();
            act = [absences](QString record, QString what) { return absences->cardAction(record, what); };
            id = c.absence;
            table = QStringLiteral("teacher_absences");
        } else if (tab == QLatin1String("substitutes")) {
            auto* substitutes = new SubstitutesScreen(c.o.schoolId(), c.ctx, {}, &window);
            // The cover row has no date of its own, so this tab's date filter is cleared to let
            // the card show at all.
            substitutes->filterBar()->setDate(std::nullopt);
            screen = substitutes;
            cards = substitutes->cards();
            act = [substitutes](QString record, QString what) { return substitutes->cardAction(record, what); };
            id = c.cover;
            table = QStringLiteral("substitute_assignments");
        } else {
            auto* swaps = new SwapsScreen(c.o.schoolId(), c.ctx, {}, &window);
            swaps->filterBar()->setDate(std::nullopt);
            screen = swaps;
            cards = swaps->cards();
            act = [swaps](QString record, QString what) { return swaps->cardAction(record, what); };
            id = c.swap;
            table = QStringLiteral("lesson_swaps");
        }
        window.show();
        // The screens load asynchronously; this waits up to ten seconds for the record's card to
        // appear.
        QTRY_VERIFY_WITH_TIMEOUT(cardIds(cards).contains(id), 10000);

        // Gone behind the tab's back: the tab still holds it and shows its card.
        c.o.backend.request("DELETE", "/rest/v1/" + table + "?id=eq." + id, nullptr, c.o.owner.accessToken);
        QCOMPARE(c.o.select(table, "id=eq." + id).size(), 0u);
        QVERIFY(cardIds(cards).contains(id));

        // Deleting asks for confirmation first; the dialog is answered with "حذف" ahead of time so
        // the task does not block on it.
        if (action == QLatin1String("delete"))
            answerNextDialog(QStringLiteral("حذف"));
        runTask(act(id, action));
        // The message is the RowNotChangedError text, direction-isolated and prefixed with "❌ ".
        // This shows the failure was reported as a write that changed no row.
        QCOMPARE(messageOf(screen), QStringLiteral("❌ ") + textdir::isolated(RowNotChangedError().what()));
        // The busy mark set for the action must be cleared on failure too, or the card would stay
        // locked.
        QVERIFY(!cards->isBusy(id));
        // After the failure the tab reads its records again, and the stale card disappears.
        QTRY_VERIFY_WITH_TIMEOUT(!cardIds(cards).contains(id), 10000);
        // Nothing was written in its place.
        QCOMPARE(c.o.select(table, "id=eq." + id).size(), 0u);
    }
};

}  // namespace test_card_action_on_gone_row

using test_card_action_on_gone_row::TestCardActionOnGoneRow;
TAVRO_TEST_MAIN(TestCardActionOnGoneRow)
#include "test_card_action_on_gone_row.moc"
