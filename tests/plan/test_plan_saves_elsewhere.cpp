// Saves of the study plan and its lists from two machines of one account against tavro-backend: a dialog
// writes what it changed, against the row as it opened; another machine's change since stays, or the save
// asks. A change of a placed lesson keeps the timetable true: it says which periods go back to the store and
// takes them off in the save's own transaction, moving the timetable's revision.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "test_services.h"
#include "data/services/resources_repository.h"
#include "ui/plan/add_lesson_dialog.h"
#include "ui/plan/bulk_edit_lessons_dialog.h"
#include "ui/plan/quick_assign_dialog.h"
#include "ui/resources/subject_edit_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/text_direction.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include "test_main.h"

namespace test_plan_saves_elsewhere {

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// Answers the next ConfirmDialog with `label` (empty: dismissed) and keeps the texts it showed.
struct Answer {
    QString title;
    QString text;
};
std::shared_ptr<Answer> answerNext(const QString& label) {
    auto seen = std::make_shared<Answer>();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, label, seen] {
        ConfirmDialog* dialog = openDialog<ConfirmDialog>();
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        seen->title = dialog->windowTitle();
        for (const QLabel* l : dialog->findChildren<QLabel*>())
            seen->text += textdir::plain(l->text()) + QLatin1Char('\n');
        if (label.isEmpty())
            dialog->reject();
        else
            dialog->button(label)->click();
    });
    timer->start();
    return seen;
}

qint64 revisionOf(const OwnerSession& o, int version = 1) {
    const Json rows = o.select("schedule_revisions", QStringLiteral("schedule_version=eq.%1").arg(version));
    return rows.empty() ? 0 : rows.at(0)["revision"].get<qint64>();
}

// A school seen from one machine: its providers over that machine's client.
struct Machine : TestServices {
    explicit Machine(const OwnerSession& o) : TestServices(o.client()), o(o) {
        runTask(subjects.fetchSubjects(o.schoolId()));
        runTask(teachers.fetchTeachers(o.schoolId()));
        runTask(classes.fetchClasses(o.schoolId()));
        runTask(lessons.fetchLessons(o.schoolId()));
    }
    Lesson lesson(const QString& id) const {
        for (const Lesson& l : lessons.lessons())
            if (l.id == id)
                return l;
        throw std::runtime_error("no such lesson");
    }
    const OwnerSession& o;
};

// The periods of a lesson as stored, "day:period" sorted.
QStringList cellsOf(const OwnerSession& o, const QString& lessonId) {
    QStringList cells;
    for (const Json& row : o.select("schedule_slots", "lesson_id=eq." + lessonId))
        cells << QStringLiteral("%1:%2").arg(row["day_index"].get<int>()).arg(row["period_index"].get<int>());
    cells.sort();
    return cells;
}

}  // namespace

class TestPlanSavesElsewhere : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Machine B opens a lesson of 2 blocks; machine A sets it to 4 by bulk edit; B adds a partner and
    // saves: A's 4 stay and B's partner is written. When B changed the count too, the save asks, naming
    // both counts: "إلغاء" (and Enter) writes nothing, "حفظ فوقه" writes B's.
    void lessonDialogKeepsOrAsksOverAnotherMachinesChange() {
        const OwnerSession a(m_backend);
        const OwnerSession b(m_backend, a.owner);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString t2 = a.teacher(QStringLiteral("باسم"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString id = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 2},
                                                  {"class_ids", Json::array({s(cls)})}});
        Machine onA(a);
        Machine onB(b);

        AddLessonDialog partner(nullptr, b.schoolId(), onB.lesson(id), planInputs(onB.services));
        AddLessonDialog count(nullptr, b.schoolId(), onB.lesson(id), planInputs(onB.services));
        const QList<PeriodsChange> toFour{PeriodsChange{id, 4, 2}};
        QCOMPARE(runTask(onA.repositories.lessons.updateLessonsPeriods(a.schoolId(), toFour)).status,
                 PlanSaveAnswer::Status::Saved);

        partner.state().setPartner(t2);
        runTask(partner._saveLesson());
        Json row = a.select("lessons", "id=eq." + id).at(0);
        QCOMPARE(row["periods_count"].get<int>(), 4);
        QCOMPARE(row["partner_teacher_id"].get<std::string>(), s(t2));

        count.state().stepPeriodsCount(1);  // 2 → 3 on B's screen
        const auto declined = answerNext(QStringLiteral("إلغاء"));
        runTask(count._saveLesson());
        QCOMPARE(declined->title, QStringLiteral("تعديل من جهاز آخر"));
        QVERIFY2(declined->text.contains(QStringLiteral("عدد الحصص: كان 2 وأصبح 4، وتعديلك 3")), qPrintable(declined->text));
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 4);
        QCOMPARE(count.result(), int(QDialog::Rejected));
        // Enter on the question keeps what is stored too.
        QString entered;
        pressOnNextDialog(Qt::Key_Return, &entered);
        runTask(count._saveLesson());
        QCOMPARE(entered, QStringLiteral("تعديل من جهاز آخر"));
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 4);
        QCOMPARE(count.result(), int(QDialog::Rejected));

        const auto over = answerNext(QStringLiteral("حفظ فوقه"));
        runTask(count._saveLesson());
        QCOMPARE(over->title, QStringLiteral("تعديل من جهاز آخر"));
        row = a.select("lessons", "id=eq." + id).at(0);
        QCOMPARE(row["periods_count"].get<int>(), 3);
        QCOMPARE(row["partner_teacher_id"].get<std::string>(), s(t2));  // B's first save, not undone by its second
    }

    // Machine B sets a subject's colour; machine A renames it from a dialog opened before: the colour
    // stays. A second rename over another machine's rename asks first.
    void subjectDialogWritesWhatChanged() {
        const OwnerSession a(m_backend);
        const OwnerSession b(m_backend, a.owner);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        Machine onA(a);
        Machine onB(b);
        NetworkImageCache images;
        const auto writesOf = [](SubjectsProvider* provider) {
            SubjectWrites w;
            w.updateSubject = [provider](SubjectModel loaded, QString color, QString name) {
                const QString id = loaded.id;
                return provider->updateSubject(id, std::move(color), std::move(name), std::move(loaded));
            };
            return w;
        };
        SubjectEditDialog rename(nullptr, onA.subjects.subjects().first(), writesOf(&onA.subjects), images);
        SubjectEditDialog again(nullptr, onA.subjects.subjects().first(), writesOf(&onA.subjects), images);
        runTask(onB.subjects.updateSubject(math, QStringLiteral("#4caf50"), QStringLiteral("رياضيات"),
                                           onB.subjects.subjects().first()));

        rename.nameField()->setText(QStringLiteral("الرياضيات"));
        runTask(rename._save());
        Json row = a.select("subjects", "id=eq." + math).at(0);
        QCOMPARE(row["name"].get<std::string>(), std::string("الرياضيات"));
        QCOMPARE(row["default_color"].get<std::string>(), std::string("#4caf50"));

        again.nameField()->setText(QStringLiteral("رياضيات 1"));
        const auto declined = answerNext(QStringLiteral("إلغاء"));
        runTask(again._save());
        QVERIFY2(declined->text.contains(QStringLiteral("الاسم: كان رياضيات وأصبح الرياضيات، وتعديلك رياضيات 1")),
                 qPrintable(declined->text));
        QCOMPARE(a.select("subjects", "id=eq." + math).at(0)["name"].get<std::string>(), std::string("الرياضيات"));
        answerNext(QStringLiteral("حفظ فوقه"));
        runTask(again._save());
        row = a.select("subjects", "id=eq." + math).at(0);
        QCOMPARE(row["name"].get<std::string>(), std::string("رياضيات 1"));
        QCOMPARE(row["default_color"].get<std::string>(), std::string("#4caf50"));
    }

    // A class's name and a room's maximum are written against the value the screen showed: changed
    // elsewhere since, the write is refused with what is stored and nothing changes; set elsewhere to the
    // same value, it is no conflict.
    void namesAndLimitsWriteAgainstWhatWasShown() {
        const OwnerSession a(m_backend);
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString room = OwnerSession::idOf(a.insertOne("classrooms", Json{{"name", "مختبر"}, {"max_concurrent_lessons", 2}}));
        const ResourcesRepository db(a.client());
        a.patch("classes", "id=eq." + cls, Json{{"name", "الأول ب"}});
        a.patch("classrooms", "id=eq." + room, Json{{"max_concurrent_lessons", 3}});

        QString stored;
        try {
            runTask(db.updateClassName(cls, QStringLiteral("الأول ج"), QStringLiteral("الأول أ")));
        } catch (const StaleRowError& e) {
            stored = json::textOf(*e.storedOf(QStringLiteral("name"))).value_or(QString());
        }
        QCOMPARE(stored, QStringLiteral("الأول ب"));
        QCOMPARE(a.select("classes", "id=eq." + cls).at(0)["name"].get<std::string>(), std::string("الأول ب"));
        bool refused = false;
        try {
            runTask(db.updateClassroomMaxConcurrentLessons(room, 5, 2));
        } catch (const StaleRowError&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(a.select("classrooms", "id=eq." + room).at(0)["max_concurrent_lessons"].get<int>(), 3);

        runTask(db.updateClassroomMaxConcurrentLessons(room, 3, 2));  // already 3: no conflict
        runTask(db.updateClassName(cls, QStringLiteral("الأول ج"), QStringLiteral("الأول ب")));
        QCOMPARE(a.select("classes", "id=eq." + cls).at(0)["name"].get<std::string>(), std::string("الأول ج"));
    }

    // A lesson placed in 4 periods lowered to 2 in the lesson dialog: the question names the two periods
    // that go back to the store; the save keeps the locked period and the earliest other, moves the
    // revision once, and a save of another machine based on the old revision is refused.
    void loweringAPlacedLessonTakesItsSurplusOff() {
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString id = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 4},
                                                  {"class_ids", Json::array({s(cls)})}});
        const QStringList placedSlots = a.addSlots(id, 1, 4);  // Sunday, periods 1–4
        a.patch("schedule_slots", "id=eq." + placedSlots[3], Json{{"is_locked", true}});
        Machine onA(a);
        const qint64 before = revisionOf(a);

        AddLessonDialog dialog(nullptr, a.schoolId(), onA.lesson(id), planInputs(onA.services));
        dialog.state().stepPeriodsCount(-2);
        const auto declined = answerNext(QStringLiteral("إلغاء"));
        runTask(dialog._saveLesson());
        QCOMPARE(declined->title, QStringLiteral("تغيير في الجدول"));
        QVERIFY2(declined->text.contains(QStringLiteral("يُعيد الحفظ فترتين من الجدول إلى المخزن")), qPrintable(declined->text));
        QVERIFY2(declined->text.contains(QStringLiteral("• الأحد - الحصة 2 — رياضيات (الأول أ)")), qPrintable(declined->text));
        QVERIFY2(declined->text.contains(QStringLiteral("• الأحد - الحصة 3")), qPrintable(declined->text));
        QCOMPARE(cellsOf(a, id).size(), 4);
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 4);
        QCOMPARE(revisionOf(a), before);

        answerNext(QStringLiteral("حفظ"));
        runTask(dialog._saveLesson());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 2);
        QCOMPARE(cellsOf(a, id), (QStringList{QStringLiteral("0:0"), QStringLiteral("0:3")}));
        QCOMPARE(revisionOf(a), before + 1);
        const TestResponse stale = a.backend.request(
            "POST", "/rest/v1/rpc/replace_schedule_slots",
            {{"p_school_id", s(a.schoolId())}, {"p_schedule_version", 1}, {"p_expected_revision", before},
             {"p_rows", Json::array()}, {"p_allow_empty", true},
             {"p_save_id", "6f1c1c3e-0000-4000-8000-0000000000aa"}},
            a.owner.accessToken);
        QCOMPARE(stale.status, 409);
        QCOMPARE(cellsOf(a, id).size(), 2);
    }

    // A lesson of 3 periods placed on Sunday 1–3 lowered to 1. Sent without an agreement (null), the save
    // takes nothing off and asks. Partly locked (period 3), the unlocked periods go and the question names no
    // lock; fully locked, two locked periods must go and the question marks them so.
    void loweringALockedLessonMarksItsLocks_data() {
        QTest::addColumn<bool>("fullyLocked");
        QTest::addRow("partly locked") << false;
        QTest::addRow("fully locked") << true;
    }
    void loweringALockedLessonMarksItsLocks() {
        QFETCH(bool, fullyLocked);
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString id = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 3},
                                                  {"class_ids", Json::array({s(cls)})}});
        const QStringList placedSlots = a.addSlots(id, 1, 3);  // Sunday, periods 1–3
        for (int i = fullyLocked ? 0 : 2; i < 3; ++i)
            a.patch("schedule_slots", "id=eq." + placedSlots[i], Json{{"is_locked", true}});
        Machine onA(a);
        const qint64 before = revisionOf(a);

        const PlanSaveAnswer unasked =
            runTask(onA.repositories.lessons.updateLessonsPeriods(a.schoolId(), {{id, 1, 3}}, std::nullopt));
        QCOMPARE(unasked.status, PlanSaveAnswer::Status::Confirm);
        QCOMPARE(unasked.removals.size(), 2);
        QCOMPARE(cellsOf(a, id).size(), 3);
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 3);
        QCOMPARE(revisionOf(a), before);

        AddLessonDialog dialog(nullptr, a.schoolId(), onA.lesson(id), planInputs(onA.services));
        dialog.state().stepPeriodsCount(-2);
        const auto asked = answerNext(QStringLiteral("حفظ"));
        runTask(dialog._saveLesson());
        if (fullyLocked) {
            QVERIFY2(asked->text.contains(QStringLiteral("، منها فترتان مقفلة")) &&
                         asked->text.contains(QStringLiteral("• الأحد - الحصة 2 (مقفلة 🔒) — رياضيات (الأول أ)")) &&
                         asked->text.contains(QStringLiteral("• الأحد - الحصة 3 (مقفلة 🔒)")),
                     qPrintable(asked->text));
            QCOMPARE(cellsOf(a, id), QStringList{QStringLiteral("0:0")});
        } else {
            QVERIFY2(!asked->text.contains(QStringLiteral("مقفلة")) &&
                         asked->text.contains(QStringLiteral("• الأحد - الحصة 1 — رياضيات (الأول أ)")),
                     qPrintable(asked->text));
            QCOMPARE(cellsOf(a, id), QStringList{QStringLiteral("0:2")});
        }
        QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 1);
    }

    // A placed triple moved from class A to class B, which has another lesson in one of its periods: the
    // question names the clash (B's lesson and the period); the whole triple goes back to the store and
    // B's lesson keeps its period.
    void movingAPlacedLessonTakesItsClashesOff() {
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString science = a.subject(QStringLiteral("علوم"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString clsA = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString clsB = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول ب"}}));
        const QString triple = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 1}, {"duration", 3},
                                                      {"class_ids", Json::array({s(clsA)})}});
        const QString other = a.lesson(science, 1, Json{{"class_ids", Json::array({s(clsB)})}});
        a.addSlots(triple, 1, 3);  // Sunday, periods 1–3
        a.insert("schedule_slots", Json{{"lesson_id", s(other)}, {"schedule_version", 1}, {"day_index", 0}, {"period_index", 1}});
        Machine onA(a);
        const qint64 before = revisionOf(a);

        AddLessonDialog dialog(nullptr, a.schoolId(), onA.lesson(triple), planInputs(onA.services));
        dialog.state().setClassSelected(clsA, false);
        dialog.state().setClassSelected(clsB, true);
        const auto asked = answerNext(QStringLiteral("حفظ"));
        runTask(dialog._saveLesson());
        QVERIFY2(asked->text.contains(QStringLiteral("يُعيد الحفظ 3 فترات من الجدول إلى المخزن")), qPrintable(asked->text));
        QVERIFY2(asked->text.contains(QStringLiteral("الأحد - الحصة 2 — رياضيات (الأول ب): تتعارض مع علوم للفصل الأول ب")),
                 qPrintable(asked->text));
        QCOMPARE(a.select("lessons", "id=eq." + triple).at(0)["class_ids"], Json::array({s(clsB)}));
        QVERIFY(cellsOf(a, triple).isEmpty());
        QCOMPARE(cellsOf(a, other), QStringList{QStringLiteral("0:1")});
        QCOMPARE(revisionOf(a), before + 1);
    }

    // The bulk edit and quick assignment take a lowered lesson's surplus off as the dialog does, after
    // the same question; unplaced lessons are written without one.
    void bulkEditAndQuickAssignTakeSurplusOff() {
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString placed = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 4},
                                                      {"class_ids", Json::array({s(cls)})}});
        const QString unplaced = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 4},
                                                        {"class_ids", Json::array({s(cls)})}});
        a.addSlots(placed, 1, 4);
        Machine onA(a);
        QWidget parent;

        BulkEditLessonsDialog::Input input;
        input.schoolId = a.schoolId();
        input.lessons = onA.lessons.lessons();
        BulkEditLessonsDialog bulk(&parent, input, onA.repositories.lessons);
        bulk.setLessonSelected(placed, true);
        bulk.setLessonSelected(unplaced, true);
        bulk.stepCount(2);  // 3 a week
        const auto asked = answerNext(QStringLiteral("حفظ"));
        runTask(bulk._save());
        QVERIFY2(asked->text.contains(QStringLiteral("• الأحد - الحصة 4 — رياضيات (الأول أ)")), qPrintable(asked->text));
        QCOMPARE(cellsOf(a, placed).size(), 3);
        QCOMPARE(a.select("lessons", "id=eq." + unplaced).at(0)["periods_count"].get<int>(), 3);

        runTask(onA.lessons.fetchLessons(a.schoolId()));
        QuickAssignDialog::Cell cell{a.schoolId(), math, cls, QStringLiteral("رياضيات"), QStringLiteral("الأول أ"),
                                     onA.lesson(placed)};
        QuickAssignDialog quick(&parent, cell, planInputs(onA.services));
        quick.stepCount(-1);
        quick.stepCount(-1);
        answerNext(QStringLiteral("حفظ"));
        runTask(quick._saveLesson());
        QCOMPARE(a.select("lessons", "id=eq." + placed).at(0)["periods_count"].get<int>(), 1);
        QCOMPARE(cellsOf(a, placed), QStringList{QStringLiteral("0:0")});
    }

    // A lesson placed in 3 locked periods lowered to 2 from each of the three dialogs: the question that
    // takes a period off keeps the timetable on Enter and on Escape (nothing written), and after "حفظ" the
    // message says the period it took off was locked.
    void removalQuestionKeepsOnEnter_data() {
        QTest::addColumn<QString>("from");
        QTest::addRow("lesson dialog") << "lesson dialog";
        QTest::addRow("bulk edit") << "bulk edit";
        QTest::addRow("quick assign") << "quick assign";
    }
    void removalQuestionKeepsOnEnter() {
        QFETCH(QString, from);
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString id = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 3},
                                                  {"class_ids", Json::array({s(cls)})}});
        a.addSlots(id, 1, 3, Json{{"is_locked", true}});
        Machine onA(a);
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        // Each save is made from a dialog as it opens: an answer that keeps leaves nothing behind.
        const auto save = [&]() {
            if (from == "lesson dialog") {
                AddLessonDialog dialog(&parent, a.schoolId(), onA.lesson(id), planInputs(onA.services));
                dialog.state().stepPeriodsCount(-1);
                runTask(dialog._saveLesson());
            } else if (from == "bulk edit") {
                BulkEditLessonsDialog::Input input;
                input.schoolId = a.schoolId();
                input.lessons = onA.lessons.lessons();
                BulkEditLessonsDialog bulk(&parent, input, onA.repositories.lessons);
                bulk.setLessonSelected(id, true);
                bulk.stepCount(1);  // 2 a week
                runTask(bulk._save());
            } else {
                QuickAssignDialog::Cell cell{a.schoolId(), math, cls, QStringLiteral("رياضيات"), QStringLiteral("الأول أ"),
                                             onA.lesson(id)};
                QuickAssignDialog quick(&parent, cell, planInputs(onA.services));
                quick.stepCount(-1);
                runTask(quick._saveLesson());
            }
        };
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            QString text;
            pressOnNextDialog(key, &title, &text);
            save();
            QCOMPARE(title, QStringLiteral("تغيير في الجدول"));
            QVERIFY2(textdir::plain(text).contains(QStringLiteral("(مقفلة 🔒)")), qPrintable(text));
            QCOMPARE(cellsOf(a, id).size(), 3);
            QCOMPARE(a.select("lessons", "id=eq." + id).at(0)["periods_count"].get<int>(), 3);
        }
        answerNext(QStringLiteral("حفظ"));
        save();
        QCOMPARE(cellsOf(a, id).size(), 2);
        const QString said = MessageBar::of(&parent)->current().text;
        QVERIFY2(said.endsWith(QStringLiteral("، وأُعيدت فترة واحدة مقفلة من الجدول إلى المخزن")), qPrintable(said));
    }

    // A placed lesson (Sunday period 2 locked, Thursday period 1) given a teacher who teaches another class at
    // both times, as its teacher (from the lesson dialog, with or without the teachers unlinked from the
    // subjects, or from quick assignment) or as its partner: the question names the busy teacher (not "the new
    // teacher", which a partner is not) and both periods, the locked one marked; Enter keeps all as stored; "حفظ" stores the change and takes both periods to the store, so the
    // teacher is nowhere twice. A partner taking only the Thursday block is not busy on Sunday: that stays.
    void newTeacherOverABusyCell_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("change");
        QTest::addRow("dialog, teacher") << "lesson dialog" << "teacher";
        QTest::addRow("dialog, teacher of another subject") << "lesson dialog" << "unlinked teacher";
        QTest::addRow("dialog, partner") << "lesson dialog" << "partner";
        QTest::addRow("dialog, partner on Thursday only") << "lesson dialog" << "partner on Thursday";
        QTest::addRow("quick assign, teacher") << "quick assign" << "teacher";
        QTest::addRow("quick assign, partner") << "quick assign" << "partner";
    }
    void newTeacherOverABusyCell() {
        QFETCH(QString, from);
        QFETCH(QString, change);
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString science = a.subject(QStringLiteral("علوم"));
        const QString ahmad = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString saad = a.teacher(QStringLiteral("سعد"),
                                       Json{{"subjects_id", s(change == "unlinked teacher" ? science : math)}});
        const QString c1 = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString c2 = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول ب"}}));
        const QString id = a.lesson(math, 1, Json{{"teacher_id", s(ahmad)}, {"periods_count", 2},
                                                  {"class_ids", Json::array({s(c1)})}});
        const QString other = a.lesson(science, 1, Json{{"teacher_id", s(saad)}, {"periods_count", 2},
                                                        {"class_ids", Json::array({s(c2)})}});
        const auto slot = [](const QString& lesson, int day, int period, bool locked) {
            return Json{{"lesson_id", s(lesson)}, {"schedule_version", 1}, {"day_index", day},
                        {"period_index", period}, {"is_locked", locked}};
        };
        a.insert("schedule_slots", Json::array({slot(id, 0, 1, true), slot(id, 4, 0, false), slot(other, 0, 1, false),
                                                slot(other, 4, 0, false)}));
        Machine onA(a);
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        const bool partner = change.startsWith(QLatin1String("partner"));
        const auto save = [&]() {
            if (from == "lesson dialog") {
                AddLessonDialog dialog(&parent, a.schoolId(), onA.lesson(id), planInputs(onA.services));
                QTRY_VERIFY(dialog.state().actualSlots() && !dialog.state().loadingActualSlots());
                if (change == "unlinked teacher")
                    dialog.state().setShowAllTeachers(true);
                if (partner)
                    dialog.state().setPartner(saad);
                else
                    dialog.state().setTeacher(saad);
                if (change == "partner on Thursday")
                    dialog.state().setPartnerChip(0, false);
                runTask(dialog._saveLesson());
            } else {
                QuickAssignDialog::Cell cell{a.schoolId(), math, c1, QStringLiteral("رياضيات"), QStringLiteral("الأول أ"),
                                             onA.lesson(id)};
                QuickAssignDialog quick(&parent, cell, planInputs(onA.services));
                if (partner)
                    quick.setPartnerTeacher(saad);
                else
                    quick.setMainTeacher(saad);
                runTask(quick._saveLesson());
            }
        };
        const QStringList placed{QStringLiteral("0:1"), QStringLiteral("4:0")};
        const bool thursdayOnly = change == "partner on Thursday";
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString title;
            QString text;
            pressOnNextDialog(key, &title, &text);
            save();
            QCOMPARE(title, QStringLiteral("تغيير في الجدول"));
            const QString plain = textdir::plain(text);
            QVERIFY2(plain.contains(QStringLiteral("للمعلم سعد حصص أخرى في أوقات هذه الحصة")), qPrintable(plain));
            QVERIFY2(plain.contains(QStringLiteral("الخميس - الحصة 1 — رياضيات (الأول أ): تتعارض مع علوم للمعلم سعد")),
                     qPrintable(plain));
            QCOMPARE(plain.contains(QStringLiteral("الأحد - الحصة 2 (مقفلة 🔒) — رياضيات (الأول أ): تتعارض مع علوم للمعلم سعد")),
                     !thursdayOnly);
            QCOMPARE(cellsOf(a, id), placed);
            const Json stored = a.select("lessons", "id=eq." + id).at(0);
            QCOMPARE(stored["teacher_id"], Json(s(ahmad)));
            QVERIFY(stored["partner_teacher_id"].is_null());
        }
        answerNext(QStringLiteral("حفظ"));
        save();
        QCOMPARE(cellsOf(a, id), thursdayOnly ? QStringList{QStringLiteral("0:1")} : QStringList{});
        const Json stored = a.select("lessons", "id=eq." + id).at(0);
        QCOMPARE(stored[partner ? "partner_teacher_id" : "teacher_id"], Json(s(saad)));
        // Saad teaches once in each cell, as the editors count a partner.
        QCOMPARE(cellsOf(a, other), placed);
    }

    // A lesson deleted on another machine while the lesson dialog or the bulk edit has it open: the save
    // says so (not that the account lacks the right) and writes nothing; the dialog stays.
    void lessonDeletedElsewhereIsSaidAsSuch() {
        const OwnerSession a(m_backend);
        const QString math = a.subject(QStringLiteral("رياضيات"));
        const QString t1 = a.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}});
        const QString cls = OwnerSession::idOf(a.insertOne("classes", Json{{"name", "الأول أ"}}));
        const QString gone = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 2},
                                                    {"class_ids", Json::array({s(cls)})}});
        const QString kept = a.lesson(math, 1, Json{{"teacher_id", s(t1)}, {"periods_count", 2},
                                                    {"class_ids", Json::array({s(cls)})}});
        Machine onA(a);
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        AddLessonDialog dialog(&parent, a.schoolId(), onA.lesson(gone), planInputs(onA.services));
        BulkEditLessonsDialog::Input input;
        input.schoolId = a.schoolId();
        input.lessons = onA.lessons.lessons();
        BulkEditLessonsDialog bulk(&parent, input, onA.repositories.lessons);
        a.remove(QStringLiteral("lessons"), gone);
        const QString said = textdir::isolated(QStringLiteral("حُذفت الحصة من جهاز آخر؛ أعد تحميل الخطة الدراسية (الرمز PT404)"));

        dialog.show();
        dialog.state().stepPeriodsCount(1);
        runTask(dialog._saveLesson());
        QCOMPARE(MessageBar::shownFor(&dialog)->current().text, QStringLiteral("حدث خطأ: ") + said);
        QVERIFY(dialog.isVisible());
        dialog.hide();

        bulk.show();
        bulk.setLessonSelected(gone, true);
        bulk.setLessonSelected(kept, true);
        bulk.stepCount(2);  // 3 a week
        runTask(bulk._save());
        QCOMPARE(MessageBar::shownFor(&bulk)->current().text, QStringLiteral("حدث خطأ: ") + said);
        QVERIFY(bulk.isVisible());
        QCOMPARE(a.select("lessons", "id=eq." + kept).at(0)["periods_count"].get<int>(), 2);
    }
};

}  // namespace test_plan_saves_elsewhere

TAVRO_TEST_MAIN(test_plan_saves_elsewhere::TestPlanSavesElsewhere)
#include "test_plan_saves_elsewhere.moc"
