// The study plan against tavro-backend: the order and plan-deletion functions, the screen's strict
// reads through a failing pass-through, the card grid's long press, refusals and drops, and a failed
// deletion bringing its card back.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "test_services.h"
#include "data/services/lessons_stream.h"
#include "ui/widgets/message_bar.h"
#include "ui/plan/lessons_plan_model.h"
#include "ui/plan/delete_all_study_plan_dialog.h"
#include "ui/plan/lessons_plan_screen.h"
#include "ui/widgets/card_grid_view.h"

#include <QDrag>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QSignalSpy>
#include "test_main.h"

namespace test_lessons_plan {

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

QStringList namesInOrder(const OwnerSession& o, int version = 1) {
    QStringList ids;
    for (const Json& r : o.select("lessons", "select=id&order=display_order&schedule_version=eq." + QString::number(version)))
        ids << QString::fromStdString(r["id"].get<std::string>());
    return ids;
}

// The screen over one client with its own providers.
struct Plan : TestServices {
    explicit Plan(BackendClient& client, const QString& schoolId, int refreshIntervalMs = 100) : TestServices(client) {
        window.resize(1200, 800);
        window.setLayoutDirection(Qt::RightToLeft);
        screen = new LessonsPlanScreen(schoolId, planInputs(services), &window, refreshIntervalMs);
        screen->resize(1200, 800);
        window.show();
    }
    // The providers stand in for the application's, which outlive every load: a load still running when
    // a test lets its plan go would resume into a provider that is gone.
    ~Plan() {
        QTest::qWaitFor([&] { return !subjects.isLoading() && !teachers.isLoading() && !classes.isLoading(); },
                        10000);
    }
    QWidget window;
    LessonsPlanScreen* screen = nullptr;
};

}  // namespace

class TestLessonsPlan : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // The lessons stream ends with its object: deleted in its pause or while a read is held by the
    // proxy, it reads no more and emits nothing, and its loop ends (a loop left waiting on a timer of the
    // gone object would never end: the sanitized run reports its frame as leaked).
    void lessonsStreamEndsWithItsObject() {
        const OwnerSession o(m_backend);
        o.lesson(o.subject());
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        const LessonsRepository lessonRows(*session.client);
        auto* stream = new LessonsStream(lessonRows, o.schoolId(), 1);
        stream->setIntervalMs(1000);
        int emitted = 0;
        connect(stream, &LessonsStream::lessonsRead, this, [&](const QList<Lesson>& lessons) {
            QCOMPARE(lessons.size(), 1);
            ++emitted;
        });
        stream->start();
        QTRY_COMPARE_WITH_TIMEOUT(emitted, 1, 10000);
        delete stream;  // in its pause
        const qsizetype reads = proxy.requests().size();
        QTest::qWait(1500);
        QCOMPARE(proxy.requests().size(), reads);

        stream = new LessonsStream(lessonRows, o.schoolId(), 1);
        connect(stream, &LessonsStream::lessonsRead, this, [&] { ++emitted; });
        proxy.holdRequests(QStringLiteral("GET /rest/v1/lessons"));
        stream->start();
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 10000);
        delete stream;  // while its read waits
        proxy.release();
        QTest::qWait(400);
        QCOMPARE(emitted, 1);
        QCOMPARE(proxy.requests().size(), reads + 1);
    }

    // What the lesson dialog wrote shows as it closes, not at the end of the stream's pause (ten minutes
    // here): the first lesson added leaves no "الخطة فارغة" under it.
    void aClosedLessonDialogReadsThePlanAtOnce() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        Plan p(o.client(), o.schoolId(), 600000);
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->bodyText(), QStringLiteral("الخطة فارغة. ابدأ بإضافة الحصص."), 10000);
        p.screen->_addLessons();
        auto* dialog = p.screen->findChild<AddLessonDialog*>();
        QVERIFY(dialog);
        const QString lesson = o.lesson(subject);
        dialog->accept();
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->model()->ids(), QStringList{lesson}, 10000);
    }

    void setDisplayOrdersIsOneCheckedTransaction() {
        const OwnerSession o(m_backend);
        const OwnerSession other(m_backend);
        const QString subject = o.subject();
        const QString a = o.lesson(subject, 1, Json{{"display_order", 0}});
        const QString b = o.lesson(subject, 1, Json{{"display_order", 1}});
        const QString foreign = other.lesson(other.subject());
        // The shared function under every list's order; the lessons' own operation first.
        const LessonsRepository lessons(o.client());
        const TableAccess db(o.client());
        runTask(lessons.setLessonDisplayOrders(o.schoolId(), {{b, 0}, {a, 1}}));
        QCOMPARE(namesInOrder(o), (QStringList{b, a}));
        // Another school's row refuses the whole call.
        QVERIFY(!failureOf(db.setDisplayOrders("lessons", o.schoolId(), {{a, 0}, {b, 1}, {foreign, 2}})).isEmpty());
        QCOMPARE(namesInOrder(o), (QStringList{b, a}));
        // A lesson that another client deleted meanwhile is passed over: the others still take their places.
        const QString c = o.lesson(subject, 1, Json{{"display_order", 2}});
        QCOMPARE(m_backend.request("DELETE", "/rest/v1/lessons?id=eq." + b, nullptr, o.owner.accessToken).status, 204);
        runTask(db.setDisplayOrders("lessons", o.schoolId(), {{c, 0}, {b, 1}, {a, 2}}));
        QCOMPARE(namesInOrder(o), (QStringList{c, a}));
        // A table outside the list, and the catalogue for one who is not the operator.
        QVERIFY(!failureOf(db.setDisplayOrders("schools", o.schoolId(), {{o.schoolId(), 0}})).isEmpty());
        QVERIFY(!failureOf(db.setDisplayOrders("subjects_fixed", QString(), {})).isEmpty());
    }

    void deleteStudyPlanTakesOneVersion() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString v1 = o.lesson(subject, 1);
        const QString v2 = o.lesson(subject, 2);
        o.addSlots(v1, 1, 2);
        o.addSlots(v2, 2, 2);
        const LessonsRepository db(o.client());
        QCOMPARE(failureOf(db.deleteAllLessonsAndSlotsForScheduleVersion(o.schoolId(), 4)),
                 QStringLiteral("رقم الجدول يجب أن يكون بين 1 و 3"));
        runTask(db.deleteAllLessonsAndSlotsForScheduleVersion(o.schoolId(), 2));
        QCOMPARE(o.select("lessons", "select=id").size(), size_t(1));
        QCOMPARE(o.select("schedule_slots", "select=id&schedule_version=eq.2").size(), size_t(0));
        QCOMPARE(o.select("schedule_slots", "select=id&schedule_version=eq.1").size(), size_t(2));
        runTask(db.deleteAllLessonsAndSlotsForScheduleVersion(o.schoolId(), 3));  // empty: still fine
    }

    // The school and the lessons are read strictly: a failure shows the error view, not an empty plan.
    void failedReadsShowTheErrorView() {
        const OwnerSession o(m_backend);
        o.lesson(o.subject());
        FailingProxy proxy(m_backend.url());
        SessionClient pc(proxy.url(), m_backend, o.owner);
        proxy.failRequests("GET /rest/v1/schools");
        {
            Plan p(*pc.client, o.schoolId());
            QTRY_VERIFY_WITH_TIMEOUT(!p.screen->bodyText().isEmpty(), 10000);
            QVERIFY(!p.screen->scheduleVersion());
        }
        FailingProxy lessonsProxy(m_backend.url());
        SessionClient lc(lessonsProxy.url(), m_backend, o.owner);
        lessonsProxy.failRequests("GET /rest/v1/lessons");
        Plan p(*lc.client, o.schoolId());
        QTRY_VERIFY_WITH_TIMEOUT(!p.screen->bodyText().isEmpty(), 10000);
        QVERIFY(p.screen->bodyText() != QStringLiteral("الخطة فارغة. ابدأ بإضافة الحصص."));
        QCOMPARE(p.screen->model()->rowCount(), 0);
    }

    // The screen's plan, a drop of E on B through the grid, a press too short for a drag, a drop on
    // the dragged card itself, and a failed deletion bringing the card back.
    void gridDragsAndDeletes() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        QStringList ids;
        for (int i = 0; i < 5; ++i)
            ids << o.lesson(subject, 1, Json{{"display_order", i}});
        FailingProxy proxy(m_backend.url());
        SessionClient pc(proxy.url(), m_backend, o.owner);
        Plan p(*pc.client, o.schoolId());
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->model()->rowCount(), 5, 10000);
        CardGridView* view = p.screen->view();
        QStringList started;
        view->setDragRunner([&](QDrag* drag) { started = CardGridView::idsOf(drag->mimeData()); });

        // Positions are taken right before each use: loads arriving meanwhile may reflow the grid.
        const auto centre = [&](int row) {
            view->doItemsLayout();
            return view->visualRect(p.screen->model()->index(row)).center();
        };
        // Under 500 ms: no drag.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre(4));
        QTest::qWait(200);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre(4));
        QTest::qWait(450);
        QVERIFY(started.isEmpty());
        // Held: a drag carrying E.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre(4));
        QTRY_COMPARE_WITH_TIMEOUT(started, QStringList{ids[4]}, 2000);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre(4));

        // A drop on its own card is refused; E dropped on B writes the whole plan.
        QMimeData mime;
        mime.setData(CardGridView::mimeType, ids[4].toUtf8());
        QVERIFY(!view->accepts({ids[4]}, p.screen->model()->index(4)));
        // As a drag arrives: enter, move over B, drop.
        const QPoint b = centre(1);
        QDragEnterEvent enter(b, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(b, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(view->hoverTarget().row(), 1);
        QDropEvent drop(QPointF(b), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE_WITH_TIMEOUT(namesInOrder(o), (QStringList{ids[0], ids[4], ids[1], ids[2], ids[3]}), 10000);
        // The whole plan in one request.
        QCOMPARE(proxy.requests().filter(QStringLiteral("POST /rest/v1/rpc/set_display_orders")).size(), 1);
        QCOMPARE(proxy.requests().filter(QStringLiteral("PATCH /rest/v1/lessons")).size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->model()->ids(), (QStringList{ids[0], ids[4], ids[1], ids[2], ids[3]}),
                                  5000);

        // A failed write: the red message, the stored order unchanged.
        proxy.failRequests("POST /rest/v1/rpc/set_display_orders");
        runTask(p.screen->_onReorderMultiple({ids[3]}, ids[0]));
        QVERIFY(MessageBar::of(p.screen)->current().text.startsWith(QStringLiteral("فشل تحديث الترتيب: ")));
        QCOMPARE(namesInOrder(o).first(), ids[0]);

        // The row view still lays out every card.
        p.screen->setViewMode(LessonsPlanScreen::ViewMode::Row);
        QCOMPARE(view->tileSize().height(), 100);

        // A refused deletion: the card goes at once and comes back.
        proxy.failRequests("POST /rest/v1/rpc/delete_lesson");
        answerNextDialog(QStringLiteral("حذف"));
        runTask(p.screen->_deleteLesson(ids[2]));
        QVERIFY(!p.screen->removedIds().contains(ids[2]));
        QVERIFY(p.screen->model()->ids().contains(ids[2]));
        QCOMPARE(MessageBar::of(p.screen)->current().text, QStringLiteral("فشل حذف الحصة: "));
    }

    void searchAndDeleteAll() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString ahmad = o.teacher(QStringLiteral("أحمد"));
        o.lesson(subject, 1, Json{{"teacher_id", s(ahmad)}});
        o.lesson(subject, 1);
        Plan p(o.client(), o.schoolId());
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->model()->rowCount(), 2, 10000);
        QTRY_VERIFY(!p.teachers.teachers().isEmpty());
        p.screen->setSearchText(QStringLiteral(" أحم "));
        QCOMPARE(p.screen->model()->rowCount(), 1);
        p.screen->setSearchText(QStringLiteral("zz"));
        QCOMPARE(p.screen->bodyText(), QStringLiteral("لا توجد حصص تطابق البحث."));
        QVERIFY(p.screen->bannerLines().join('\n').contains(QStringLiteral("عدد سطور الخطة: 2")));

        QTimer::singleShot(50, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<DeleteAllStudyPlanDialog*>(w); d && d->isVisible()) {
                    d->field()->setText(QStringLiteral("delete"));
                    QVERIFY(!d->confirmButton()->isEnabled());
                    d->field()->setText(QStringLiteral(" DELETE "));
                    d->confirmButton()->click();
                }
        });
        runTask(p.screen->_confirmDeleteAllPlan());
        QCOMPARE(o.select("lessons", "select=id").size(), size_t(0));
        QTRY_COMPARE_WITH_TIMEOUT(p.screen->bodyText(), QStringLiteral("الخطة فارغة. ابدأ بإضافة الحصص."), 5000);
    }
};

}  // namespace test_lessons_plan

TAVRO_TEST_MAIN(test_lessons_plan::TestLessonsPlan)
#include "test_lessons_plan.moc"
