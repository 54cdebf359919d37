// The lesson dialog against tavro-backend: the one-transaction save (add and edit round trips, a
// refused save writing nothing), the placed slots read in the lesson's own version, the dialog driven
// through its widgets, and the teacher picker's search and cancel.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "ui/widgets/text_direction.h"
#include "test_services.h"
#include "shown_as_typed.h"
#include "real_wheel.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/message_bar.h"
#include "ui/plan/add_lesson_dialog.h"
#include "ui/widgets/teacher_picker_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include "test_main.h"

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

Json ids(const QStringList& list) {
    Json a = Json::array();
    for (const QString& v : list)
        a.push_back(s(v));
    return a;
}

Lesson newLesson(const QString& subject, const QString& teacher, const QStringList& classes) {
    LessonArgs a;
    a.subjectId = subject;
    a.teacherId = teacher;
    a.classIds = classes;
    a.periodsCount = 2;
    return Lesson(a);
}

// The visible picker, once it is shown (null after 5 s).
TeacherPickerDialog* waitForPicker() {
    for (int waited = 0; waited < 5000; waited += 10) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TeacherPickerDialog*>(w); p && p->isVisible())
                return p;
        QTest::qWait(10);
    }
    return nullptr;
}

void clickPickerEntry(TeacherPickerDialog* picker, const QString& text) {
    QVERIFY(picker);
    // The names stand isolated in the list: compared without their marks.
    for (int i = 0; i < picker->list()->count(); ++i)
        if (textdir::plain(picker->list()->item(i)->text()) == text) {
            emit picker->list()->itemClicked(picker->list()->item(i));
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no entry ") + text));
}

// A school with subjects, teachers, classes and a room, and providers loaded over the owner's client.
struct PlanSchool : TestServices {
    explicit PlanSchool(const OwnerSession& o) : TestServices(o.client()), o(o) {
        math = o.subject(QStringLiteral("رياضيات"));
        tMath = o.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", s(math)}, {"color", "#1E88E5"}});
        tOther = o.teacher(QStringLiteral("باسم"), Json{{"subjects_id", s(math)}});
        for (const char* name : {"الأول أ", "الأول ب", "الأول ج"})
            classIds << OwnerSession::idOf(o.insertOne("classes", Json{{"name", name}}));
        runTask(subjects.fetchSubjects(o.schoolId()));
        runTask(teachers.fetchTeachers(o.schoolId()));
        runTask(classes.fetchClasses(o.schoolId()));
        runTask(lessons.fetchLessons(o.schoolId()));
    }

    const OwnerSession& o;
    QString math, tMath, tOther;
    QStringList classIds;
};

}  // namespace

class TestLessonDialog : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();
    QTemporaryDir m_dir;

private slots:
    // New lessons go to the active version after its highest display order, in class order, with
    // partner blocks null; the provider mirrors them.
    void addRoundTrip() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        o.setActiveVersion(2);
        o.lesson(school.math, 2, Json{{"display_order", 5}});
        o.lesson(school.math, 1, Json{{"display_order", 40}});
        runTask(school.lessons.fetchLessons(o.schoolId()));
        const QList<Lesson> added{newLesson(school.math, school.tMath, {school.classIds[2]}),
                                  newLesson(school.math, school.tMath, {school.classIds[0]})};
        const QList<Lesson> stored = runTask(school.lessons.savePlanLessons(o.schoolId(), std::nullopt, added)).lessons;
        QCOMPARE(stored.size(), 2);
        const Json rows = o.select("lessons", "schedule_version=eq.2&order=display_order");
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[1]["class_ids"], ids({school.classIds[2]}));
        QCOMPARE(rows[2]["class_ids"], ids({school.classIds[0]}));
        QCOMPARE(rows[1]["display_order"].get<int>(), 6);
        QCOMPARE(rows[2]["display_order"].get<int>(), 7);
        QVERIFY(rows[1]["partner_lesson_indices"].is_null());
        QCOMPARE(rows[1]["required_room_type"].get<std::string>(), std::string("normal"));
        QCOMPARE(school.lessons.lessons().size(), 3);
    }

    // The kept lesson keeps its order, version and room type; its partner blocks stay when asked,
    // are written as null or [] otherwise, and the new ones land in the active version.
    void editRoundTrip() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        const QString kept = o.lesson(school.math, 1,
                                      Json{{"class_ids", ids({school.classIds[0]})},
                                           {"display_order", 3},
                                           {"required_room_type", "lab"},
                                           {"partner_teacher_id", s(school.tOther)},
                                           {"partner_lesson_indices", Json::array({1})}});
        runTask(school.lessons.fetchLessons(o.schoolId()));
        Lesson lesson = school.lessons.lessons().first();
        lesson.teacherId = school.tMath;
        lesson.periodsCount = 4;
        lesson.partnerLessonIndices = std::nullopt;
        const QList<Lesson> added{newLesson(school.math, school.tMath, {school.classIds[1]})};
        runTask(school.lessons.savePlanLessons(o.schoolId(), LessonsRepository::overwriteOf(lesson, true), added));
        Json row = o.select("lessons", "id=eq." + kept).at(0);
        QCOMPARE(row["periods_count"].get<int>(), 4);
        QCOMPARE(row["display_order"].get<int>(), 3);
        QCOMPARE(row["required_room_type"].get<std::string>(), std::string("lab"));
        QCOMPARE(row["partner_lesson_indices"], Json::array({1}));
        QCOMPARE(o.select("lessons", "id=neq." + kept).at(0)["display_order"].get<int>(), 4);

        runTask(school.lessons.savePlanLessons(o.schoolId(), LessonsRepository::overwriteOf(lesson), {}));
        QVERIFY(o.select("lessons", "id=eq." + kept).at(0)["partner_lesson_indices"].is_null());
        lesson.partnerLessonIndices = QList<int>{};
        runTask(school.lessons.savePlanLessons(o.schoolId(), LessonsRepository::overwriteOf(lesson), {}));
        QCOMPARE(o.select("lessons", "id=eq." + kept).at(0)["partner_lesson_indices"], Json::array());
        QCOMPARE(school.lessons.lessons().first().partnerLessonIndices, std::optional<QList<int>>(QList<int>{}));
    }

    // A save refused part-way writes nothing: another school's subject among the new lessons, or
    // another school's lesson as the kept one.
    void aRefusedSaveWritesNothing() {
        const OwnerSession o(m_backend);
        const OwnerSession other(m_backend);
        PlanSchool school(o);
        const QString foreignSubject = other.subject();
        const QString foreignLesson = other.lesson(foreignSubject);
        const QString kept = o.lesson(school.math, 1, Json{{"periods_count", 1}});
        runTask(school.lessons.fetchLessons(o.schoolId()));
        Lesson lesson = school.lessons.lessons().first();
        lesson.periodsCount = 5;
        const QList<Lesson> added{newLesson(school.math, school.tMath, {school.classIds[1]}),
                                  newLesson(foreignSubject, school.tMath, {school.classIds[2]})};
        QVERIFY(!failureOf([&]() -> QCoro::Task<> {
                     co_await school.lessons.savePlanLessons(o.schoolId(), LessonsRepository::overwriteOf(lesson), added);
                 }())
                     .isEmpty());
        QCOMPARE(o.select("lessons").size(), size_t(1));
        QCOMPARE(o.select("lessons", "id=eq." + kept).at(0)["periods_count"].get<int>(), 1);

        Lesson foreign = lesson;
        foreign.id = foreignLesson;
        QVERIFY(!failureOf([&]() -> QCoro::Task<> {
                     co_await school.lessons.savePlanLessons(o.schoolId(), LessonsRepository::overwriteOf(foreign), {});
                 }())
                     .isEmpty());
        QCOMPARE(other.select("lessons", "id=eq." + foreignLesson).at(0)["periods_count"].get<int>(), 1);
        QCOMPARE(school.lessons.lessons().first().periodsCount, 1);
    }

    void slotsAreReadInTheGivenVersion() {
        const OwnerSession o(m_backend);
        const QString subject = o.subject();
        const QString lesson = o.lesson(subject, 2);
        o.insert("schedule_slots", Json::array({Json{{"lesson_id", s(lesson)}, {"schedule_version", 2},
                                                     {"day_index", 1}, {"period_index", 0}},
                                                Json{{"lesson_id", s(lesson)}, {"schedule_version", 2},
                                                     {"day_index", 0}, {"period_index", 3}},
                                                Json{{"lesson_id", s(lesson)}, {"schedule_version", 1},
                                                     {"day_index", 4}, {"period_index", 4}}}));
        const LessonsRepository db(o.client());
        const auto cells = runTask(db.fetchSlotsForLesson(o.schoolId(), lesson, 2));
        QCOMPARE(cells, (QList<QPair<int, int>>{{0, 3}, {1, 0}}));
    }

    // Three classes in mixed mode through the widgets; the dialog closes accepted.
    void dialogAddsMixedLessonsForThreeClasses() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        Preferences prefs(m_dir.filePath(QStringLiteral("add.json")));
        school.services.prefs = &prefs;  // the add mode's choices remembered there
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.show();
        auto* subject = dialog.findChild<QComboBox*>(QStringLiteral("subjectField"));
        QCOMPARE(subject->count(), 1);
        // The teacher field without a subject only tells the user to choose one.
        dialog.findChild<QPushButton*>(QStringLiteral("teacherField"))->click();
        QCOMPARE(MessageBar::of(&dialog)->current().text, QStringLiteral("الرجاء اختيار المادة أولاً"));
        emit subject->activated(0);
        dialog.findChild<QPushButton*>(QStringLiteral("teacherField"))->click();
        TeacherPickerDialog* picker = waitForPicker();
        QCOMPARE(picker->visibleIds(), (QStringList{school.tMath, school.tOther}));
        clickPickerEntry(picker, QStringLiteral("أحمد"));
        QTRY_COMPARE(dialog.teacherFieldText(), QStringLiteral("أحمد"));

        const auto chips = dialog.findChildren<QPushButton*>(QStringLiteral("classChip"));
        QCOMPARE(chips.size(), 3);
        chips[2]->click();
        chips[0]->click();
        chips[1]->click();
        dialog.findChild<QCheckBox*>(QStringLiteral("mixedMode"))->click();
        dialog.findChild<QToolButton*>(QStringLiteral("doublePlus"))->click();
        QCOMPARE(dialog.summaryText(),
                 QStringLiteral("نصاب المعلم الأسبوعي: 3 فترات\n(1 مفردة + 1 مزدوجة × 2 = 3 فترات)"));
        dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const Json rows = o.select("lessons", "order=display_order");
        QCOMPARE(rows.size(), size_t(6));
        const QStringList order{school.classIds[2], school.classIds[0], school.classIds[1]};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(rows[i]["class_ids"], ids({order[i / 2]}));
            QCOMPARE(rows[i]["duration"].get<int>(), i % 2 == 0 ? 1 : 2);
            QCOMPARE(rows[i]["display_order"].get<int>(), i);
        }
        QCOMPARE(prefs.getBool(LessonDialogState::_lastMixedKey(o.schoolId())).value_or(false), true);
    }

    // Editing a placed lesson with a partner: chips from the lesson's slots; one unselected.
    void dialogEditsPlacedLessonWithPartnerChips() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        const QString kept = o.lesson(school.math, 1,
                                      Json{{"class_ids", ids({school.classIds[0]})},
                                           {"teacher_id", s(school.tMath)},
                                           {"periods_count", 3},
                                           {"partner_teacher_id", s(school.tOther)}});
        o.addSlots(kept, 1, 3);
        runTask(school.lessons.fetchLessons(o.schoolId()));
        Preferences prefs(m_dir.filePath(QStringLiteral("edit.json")));
        school.services.prefs = &prefs;
        AddLessonDialog dialog(nullptr, o.schoolId(), school.lessons.lessons().first(), planInputs(school.services));
        dialog.show();
        QTRY_COMPARE(dialog.partnerChipLabels(),
                     (QStringList{"الأحد - الحصة الأولى", "الأحد - الحصة الثانية", "الأحد - الحصة الثالثة"}));
        QCOMPARE(dialog.partnerFieldText(), QStringLiteral("باسم"));
        dialog.findChildren<QPushButton*>(QStringLiteral("partnerChip")).at(1)->click();
        dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(o.select("lessons", "id=eq." + kept).at(0)["partner_lesson_indices"], Json::array({0, 2}));
    }

    // Over a 1280×800 and a 1600×1000 window the dialog takes the height there is: at the larger one the
    // whole form shows down to the room field. Choosing a partner leaves the class chips where they were.
    void dialogUsesTheWindowsHeight() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            QWidget window;
            window.resize(size);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            AddLessonDialog dialog(&window, o.schoolId(), std::nullopt, planInputs(school.services));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY2(dialog.height() <= size.height() - 40, qPrintable(QString::number(dialog.height())));
            QWidget* room = dialog.findChild<QWidget*>(QStringLiteral("roomField"));
            const auto shownWhole = [&dialog](QWidget* w) {
                return dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())) &&
                       w->visibleRegion().boundingRect().size() == w->size();
            };
            if (size.height() >= 1000)
                QVERIFY2(shownWhole(room), qPrintable(QStringLiteral("dialog %1 px").arg(dialog.height())));
            else
                QVERIFY(dialog.height() > 700);
            emit dialog.findChild<QComboBox*>(QStringLiteral("subjectField"))->activated(0);
            dialog.findChild<QPushButton*>(QStringLiteral("teacherField"))->click();
            clickPickerEntry(waitForPicker(), QStringLiteral("أحمد"));
            QTRY_COMPARE(dialog.teacherFieldText(), QStringLiteral("أحمد"));
            QCoreApplication::processEvents();
            QWidget* chips = dialog.findChild<QWidget*>(QStringLiteral("classChips"));
            const QPoint before = chips->mapTo(&dialog, QPoint(0, 0));
            dialog.findChild<QPushButton*>(QStringLiteral("partnerField"))->click();
            clickPickerEntry(waitForPicker(), QStringLiteral("باسم"));
            QTRY_COMPARE(dialog.partnerFieldText(), QStringLiteral("باسم"));
            QTRY_VERIFY(dialog.findChild<QLabel*>(QStringLiteral("noteText")) ||
                        dialog.findChild<QWidget*>(QStringLiteral("partnerLoading")));
            QCoreApplication::processEvents();
            // The partner field may grow by its colour square's few pixels where the search icon is absent.
            const QPoint after = chips->mapTo(&dialog, QPoint(0, 0));
            QVERIFY2(after.x() == before.x() && qAbs(after.y() - before.y()) <= 4,
                     qPrintable(QStringLiteral("chips from %1 to %2").arg(before.y()).arg(after.y())));
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                dialog.grab().save(QStringLiteral("%1/lesson-dialog-%2.png").arg(folder).arg(size.width()));
        }
    }

    // The dialog opens on its first field, the subject, in view and showing the focus, at both sizes.
    void opensOnTheSubjectShowingTheFocus() {
        installDialogKeys(qApp);
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            QWidget window;
            window.resize(size);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            AddLessonDialog dialog(&window, o.schoolId(), std::nullopt, planInputs(school.services));
            dialog.open();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto* subject = dialog.findChild<QComboBox*>(QStringLiteral("subjectField"));
            QTRY_VERIFY(QApplication::focusWidget());
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus == subject, focus ? qPrintable(focus->objectName()) : "no focus");
            QCOMPARE(subject->visibleRegion().boundingRect(), subject->rect());
            const QImage focused = subject->grab().toImage();
            dialog.findChild<QWidget*>(QStringLiteral("cancelButton"))->setFocus();
            QVERIFY2(subject->grab().toImage() != focused, "the focus does not show on the subject");
        }
    }

    // Tab from "إضافة للخطة" goes round to the form's first control, at the top of its scrolled page: the
    // page scrolls back to show it, so that Space does not tick it unseen.
    void tabRoundShowsTheFirstControl() {
        installDialogKeys(qApp);
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AddLessonDialog dialog(&window, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.open();
        dialog.resize(dialog.width(), 480);  // the page scrolls, as it does once a teacher and a partner are chosen
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>();
        QScrollBar* bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        auto* save = dialog.findChild<QPushButton*>(QStringLiteral("saveButton"));
        save->setFocus(Qt::TabFocusReason);
        bar->setValue(bar->maximum());
        QTest::keyClick(save, Qt::Key_Tab);
        QWidget* first = dialog.focusWidget();
        QVERIFY2(first == dialog.findChild<QWidget*>(QStringLiteral("showAllTeachers")),
                 first ? qPrintable(first->objectName() + QLatin1Char(' ') + QString::fromLatin1(first->metaObject()->className())) : "none");
        QTRY_VERIFY(scroll->viewport()->rect().contains(QRect(first->mapTo(scroll->viewport(), QPoint()), first->size())));
    }

    // The wheel over the form scrolls it: the subject the dialog opens on keeps its value, the length of
    // the lesson under the pointer stays single, the subject keeps its focus; the length takes the wheel
    // once the user has given it the focus.
    void wheelOverTheFormScrollsIt() {
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        o.subject(QStringLiteral("علوم"));
        runTask(school.subjects.fetchSubjects(o.schoolId()));
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AddLessonDialog dialog(&window, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.open();
        dialog.resize(dialog.width(), 480);  // the page scrolls, as it does once a teacher and a partner are chosen
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QScrollBar* bar = dialog.findChild<QScrollArea*>()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        auto* duration = dialog.findChild<QComboBox*>(QStringLiteral("durationField"));
        QTRY_VERIFY(duration->isVisible());
        auto* subject = dialog.findChild<QComboBox*>(QStringLiteral("subjectField"));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The dialog opens on the subject: a wheel over it, meant for the page, leaves it.
        QTRY_COMPARE(QApplication::focusWidget(), subject);
        QTRY_VERIFY(subject->count() > 1);
        bar->setValue(0);
        const QString chosenSubject = subject->currentText();
        turnWheelOver(subject);
        QCOMPARE(subject->currentText(), chosenSubject);
        QVERIFY(bar->value() > 0);
        subject->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), subject);
        dialog.findChild<QScrollArea*>()->ensureWidgetVisible(duration);
        const int scrolled = bar->value();
        QVERIFY(bar->value() < bar->maximum());
        turnWheelOver(duration);
        QCOMPARE(duration->currentText(), QStringLiteral("حصة مفردة"));
        QVERIFY(bar->value() > scrolled);
        QCOMPARE(QApplication::focusWidget(), subject);

        // Reached by the user's Tab.
        duration->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), duration);
        dialog.findChild<QScrollArea*>()->ensureWidgetVisible(duration);
        turnWheelOver(duration);
        QCOMPARE(duration->currentText(), QStringLiteral("حصتين متصلتين"));
    }

    // By keyboard alone: a class chip reached by Tab is chosen by Enter as by Space, the dialog staying
    // open; Space on "+" counts and Enter there saves the lesson (the dialog's default) without pressing
    // "+" again.
    void enterChoosesAChipAndSavesOnAStep_data() {
        QTest::addColumn<QString>("target");
        QTest::addRow("class chip") << QStringLiteral("classChip");
        QTest::addRow("plus") << QStringLiteral("periodsPlus");
    }
    void enterChoosesAChipAndSavesOnAStep() {
        QFETCH(QString, target);
        installDialogKeys(qApp);
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        emit dialog.findChild<QComboBox*>(QStringLiteral("subjectField"))->activated(0);
        dialog.findChild<QPushButton*>(QStringLiteral("teacherField"))->click();
        clickPickerEntry(waitForPicker(), QStringLiteral("أحمد"));
        QTRY_COMPARE(dialog.teacherFieldText(), QStringLiteral("أحمد"));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto chips = dialog.findChildren<QPushButton*>(QStringLiteral("classChip"));
        if (target != QStringLiteral("classChip"))
            QTest::mouseClick(chips[0], Qt::LeftButton);
        QWidget* goal = target == QStringLiteral("classChip") ? chips[0] : dialog.findChild<QWidget*>(target);
        dialog.findChild<QWidget*>(QStringLiteral("partnerField"))->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 20 && QApplication::focusWidget() != goal; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), goal);
        if (target == QStringLiteral("classChip")) {
            QTest::keyClick(goal, Qt::Key_Return);
            QVERIFY(chips[0]->isChecked());
            QVERIFY(dialog.isVisible());
            // Enter on a step button gives the dialog's default: the save.
            goal = dialog.findChild<QWidget*>(QStringLiteral("periodsPlus"));
            goal->setFocus(Qt::TabFocusReason);
        } else {
            QTest::keyClick(goal, Qt::Key_Space);
        }
        QTest::keyClick(goal, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Json rows = o.select("lessons");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0]["class_ids"], ids({school.classIds[0]}));
        QCOMPARE(rows[0]["periods_count"].get<int>(), target == QStringLiteral("periodsPlus") ? 2 : 1);
    }

    // A room's entry reads its name first and then its type, right to left, whatever the name's script:
    // a Latin name keeps its own order inside the line.
    void roomEntriesReadNameFirst() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        o.insertOne("classrooms", Json{{"name", "Lab (A)"}, {"room_type", "lab"}});
        o.insertOne("classrooms", Json{{"name", "قاعة 2"}, {"room_type", "normal"}});
        runTask(school.classrooms.fetchClassrooms(o.schoolId()));
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        auto* room = dialog.findChild<QComboBox*>(QStringLiteral("roomField"));
        QStringList shown;
        for (int i = 1; i < room->count(); ++i) {
            QVERIFY2(room->itemText(i).isRightToLeft(), qPrintable(textdir::plain(room->itemText(i))));
            shown << textdir::plain(room->itemText(i));
        }
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("Lab (A) (مختبر)"), QStringLiteral("قاعة 2 (فصل عادي)")}));
    }

    // A teacher's name is shown as typed in the teacher field once picked: "&" is no shortcut mark.
    void teacherNameAsTyped() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        const QString name = QStringLiteral("حسن <b>&amp; سعيد");
        const QString id = o.teacher(name, Json{{"subjects_id", s(school.math)}});
        runTask(school.teachers.fetchTeachers(o.schoolId()));
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.show();
        dialog.state().setSubject(school.math);
        dialog.state().setTeacher(id);
        QTRY_COMPARE(dialog.teacherFieldText(), name);
        auto* field = dialog.findChild<QPushButton*>(QStringLiteral("teacherField"));
        QVERIFY2(buttonShowsAsTyped(field, QStringLiteral("&amp")), qPrintable(paintedTextOf(field)));
    }

    // A refused save shows the failure and keeps the dialog open; nothing was written.
    void dialogShowsAFailedSave() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        Preferences prefs(m_dir.filePath(QStringLiteral("failed.json")));
        school.services.prefs = &prefs;
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.show();
        dialog.state().setSubject(school.math);
        dialog.state().setTeacher(school.tMath);
        dialog.state().setClassSelected(school.classIds[0], true);
        // The subject goes before the save: the function refuses the lesson.
        o.backend.request("DELETE", "/rest/v1/subjects?id=eq." + school.math, nullptr, o.owner.accessToken);
        dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            MessageBar::of(&dialog)->current().text.startsWith(QStringLiteral("حدث خطأ: ")), 10000);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
        QCOMPARE(o.select("lessons").size(), size_t(0));
    }

    // run() ends with its dialog: rejected, false; the dialog gone with its parent while open, false as
    // well, without touching the gone dialog.
    void runEndsWithItsDialog() {
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        auto* parent = new QWidget;
        bool ended = false;
        bool answer = true;
        auto ask = [&]() -> QCoro::Task<> {
            answer = co_await AddLessonDialog::run(parent, o.schoolId(), std::nullopt, planInputs(school.services));
            ended = true;
        };
        const auto openDialog = [&]() -> AddLessonDialog* {
            for (AddLessonDialog* d : parent->findChildren<AddLessonDialog*>())
                if (d->isVisible())
                    return d;
            return nullptr;
        };
        ask();
        AddLessonDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        dialog->reject();
        QTRY_VERIFY(ended);
        QVERIFY(!answer);

        ended = false;
        answer = true;
        ask();
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        delete parent;
        QTRY_VERIFY(ended);
        QVERIFY(!answer);
    }

    void pickerFiltersAndCancels() {
        QList<TeacherPickerEntry> entries{{QStringLiteral("1"), QStringLiteral("Ahmad Ali"), Qt::red},
                                          {QStringLiteral("2"), QStringLiteral("سالم"), QColor()},
                                          {QStringLiteral("3"), QStringLiteral("AHMED"), Qt::blue}};
        TeacherPickerOptions options;
        options.noTeacherText = QStringLiteral("بدون معلم (شاغر)");
        std::optional<std::optional<QString>> answer;
        // Named: the coroutine keeps referring to the lambda's captures while it waits.
        const auto pickOnce = [&]() -> QCoro::Task<> {
            answer = co_await TeacherPickerDialog::pick(nullptr, entries, options);
        };
        auto task = pickOnce();
        TeacherPickerDialog* picker = waitForPicker();
        QCOMPARE(picker->list()->item(0)->text(), QStringLiteral("بدون معلم (شاغر)"));
        picker->searchField()->setText(QStringLiteral("ahm"));
        QCOMPARE(picker->visibleIds(), (QStringList{"1", "3"}));
        QTest::qWait(20);
        const QList<QWidget*> placed{picker->searchField(), picker->list()};
        QList<QRect> before;
        for (QWidget* w : placed)
            before << QRect(w->mapTo(picker, QPoint()), w->size());
        // A search that finds nothing says so (not that no teacher is offered), and moves nothing.
        picker->searchField()->setText(QStringLiteral("zz"));
        QVERIFY(picker->visibleIds().isEmpty());
        auto* empty = picker->findChild<QLabel*>(QStringLiteral("teacherPickerEmpty"));
        QVERIFY(empty->isVisibleTo(picker));
        QCOMPARE(empty->text(), QStringLiteral("لا توجد نتائج"));
        QTest::qWait(20);
        for (qsizetype i = 0; i < placed.size(); ++i)
            QCOMPARE(QRect(placed.at(i)->mapTo(picker, QPoint()), placed.at(i)->size()), before.at(i));
        picker->findChild<QPushButton*>(QStringLiteral("teacherPickerCancel"))->click();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());

        answer.reset();
        auto second = pickOnce();
        clickPickerEntry(waitForPicker(), QStringLiteral("سالم"));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QStringLiteral("2"));
    }

    // The search field leads the list: Enter picks the current row (the first match of a search, or the
    // row Up and Down moved to, kept when Backspace empties the search); Enter with no current row keeps
    // the picker open.
    void pickerKeysPickTheCurrentRow_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("moves");  // Qt::Key_Down / Key_Up presses before Enter
        QTest::addColumn<QString>("picked");    // "-" leaves the picker open
        const int down = Qt::Key_Down, up = Qt::Key_Up;
        QTest::addRow("one match") << QStringLiteral("سال") << QList<int>{} << QStringLiteral("2");
        QTest::addRow("first of two matches") << QStringLiteral("ahm") << QList<int>{} << QStringLiteral("1");
        QTest::addRow("down to the second match") << QStringLiteral("ahm") << QList<int>{down} << QStringLiteral("3");
        QTest::addRow("down past the last match") << QStringLiteral("ahm") << QList<int>{down, down} << QStringLiteral("3");
        QTest::addRow("down and up") << QStringLiteral("ahm") << QList<int>{down, up} << QStringLiteral("1");
        QTest::addRow("down from an untouched list") << QString() << QList<int>{down, down} << QStringLiteral("1");
        QTest::addRow("down to the no-teacher row") << QString() << QList<int>{down} << QString();
        QTest::addRow("nothing current") << QString() << QList<int>{} << QStringLiteral("-");
        const int back = Qt::Key_Backspace;
        QTest::addRow("search emptied by backspace") << QStringLiteral("ahm") << QList<int>{back, back, back}
                                                     << QStringLiteral("1");
        QTest::addRow("moved, then search emptied") << QStringLiteral("a") << QList<int>{down, back}
                                                    << QStringLiteral("3");
        QTest::addRow("no match, then search emptied") << QStringLiteral("zz") << QList<int>{back, back}
                                                       << QStringLiteral("-");
    }
    void pickerKeysPickTheCurrentRow() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, moves);
        QFETCH(QString, picked);
        const QList<TeacherPickerEntry> entries{{QStringLiteral("1"), QStringLiteral("Ahmad Ali"), Qt::red},
                                                {QStringLiteral("2"), QStringLiteral("سالم"), QColor()},
                                                {QStringLiteral("3"), QStringLiteral("AHMED"), Qt::blue}};
        std::optional<std::optional<QString>> answer;
        const auto pickOnce = [&]() -> QCoro::Task<> {
            answer = co_await TeacherPickerDialog::pick(nullptr, entries, TeacherPickerOptions{});
        };
        auto task = pickOnce();
        TeacherPickerDialog* picker = waitForPicker();
        QVERIFY(picker);
        picker->searchField()->insert(typed);  // QTest types Latin-1 only
        for (const int key : moves)
            QTest::keyClick(picker->searchField(), Qt::Key(key));
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        if (picked == QStringLiteral("-")) {
            QTest::qWait(50);
            QVERIFY(picker->isVisible());
            QVERIFY(!answer.has_value());
            QTest::keyClick(picker->searchField(), Qt::Key_Escape);
            QTRY_VERIFY(answer.has_value());
            QVERIFY(!answer->has_value());
            return;
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), picked);
    }

    // A blank at the end of a stored or a typed name does not make it another name: the teacher whose name
    // is the one typed comes first, ahead of longer names that start with it, and Enter picks that one.
    void pickerExactNameIgnoresEndBlanks_data() {
        QTest::addColumn<QStringList>("names");  // ids "1", "2", … in this order
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("picked");
        QTest::addRow("stored with a blank") << QStringList{"Saadoun", "Saad "} << QStringLiteral("saad") << QStringLiteral("2");
        QTest::addRow("stored with blanks both ends") << QStringList{"Saadoun", " Saad  "} << QStringLiteral("Saad")
                                                      << QStringLiteral("2");
        QTest::addRow("typed with a blank") << QStringList{"Saadoun", "Saad"} << QStringLiteral("saad ") << QStringLiteral("2");
        QTest::addRow("no exact name") << QStringList{"Saadoun", "Saadi "} << QStringLiteral("saad") << QStringLiteral("1");
    }
    void pickerExactNameIgnoresEndBlanks() {
        QFETCH(QStringList, names);
        QFETCH(QString, typed);
        QFETCH(QString, picked);
        QList<TeacherPickerEntry> entries;
        for (int i = 0; i < names.size(); ++i)
            entries.append({QString::number(i + 1), names.at(i), QColor()});
        std::optional<std::optional<QString>> answer;
        const auto pickOnce = [&]() -> QCoro::Task<> {
            answer = co_await TeacherPickerDialog::pick(nullptr, entries, TeacherPickerOptions{});
        };
        auto task = pickOnce();
        TeacherPickerDialog* picker = waitForPicker();
        QVERIFY(picker);
        QTest::keyClicks(picker->searchField(), typed);
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), picked);
    }

    // By keyboard alone: Tab walks the form in reading order, the class chips and then the merge box
    // included (the box once two classes are chosen), and Space on a chip chooses its class.
    void keyboardWalksTheForm() {
        installDialogKeys(qApp);
        installFocusRules(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto chips = dialog.findChildren<QPushButton*>(QStringLiteral("classChip"));
        QCOMPARE(chips.size(), 3);
        const auto named = [&dialog](const char* name) { return dialog.findChild<QWidget*>(QLatin1String(name)); };
        QList<QWidget*> form{named("showAllTeachers"), named("subjectField"), named("teacherField"),
                             named("partnerField")};
        for (QPushButton* chip : chips)
            form << chip;
        form << named("mergedClasses") << named("mixedMode") << named("periodsMinus") << named("periodsPlus")
             << named("durationField") << named("roomField") << named("cancelButton") << named("saveButton");
        // The stops of one round from the show-all switch back to it, as Tab reaches them.
        const auto walk = [&]() {
            QWidget* first = form.first();
            first->setFocus(Qt::TabFocusReason);
            QList<QWidget*> walked{first};
            do {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << QApplication::focusWidget();
            } while (walked.last() != first && walked.size() <= form.size() + 2);
            return walked;
        };
        const auto reachable = [&]() {
            QList<QWidget*> stops;
            for (QWidget* w : form)
                if (w && w->isVisible() && w->isEnabled())
                    stops << w;
            stops << form.first();
            return stops;
        };
        QVERIFY(!named("mergedClasses")->isEnabled());
        QCOMPARE(walk(), reachable());

        chips[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chips[0], Qt::Key_Space);
        QTest::keyClick(chips[0], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chips[1]);
        QTest::keyClick(chips[1], Qt::Key_Space);
        QVERIFY(chips[0]->isChecked() && chips[1]->isChecked() && !chips[2]->isChecked());
        QVERIFY(named("mergedClasses")->isEnabled());
        QCOMPARE(walk(), reachable());
    }

    // Enter on the teacher's field gives the form's save, which refuses what is missing: the refusal stands
    // in the dialog, below its buttons, and the window behind it shows nothing and moves nothing.
    void refusalStandsInTheDialog() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* title = new QLabel(QStringLiteral("الخطة الدراسية"), &window);
        column->addWidget(title);
        column->addStretch(1);
        window.resize(1280, 800);
        window.show();
        QCoreApplication::processEvents();
        const QRect titleAt = title->geometry();
        AddLessonDialog dialog(&window, o.schoolId(), std::nullopt, planInputs(school.services));
        dialog.open();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        emit dialog.findChild<QComboBox*>(QStringLiteral("subjectField"))->activated(0);
        auto* teacherField = dialog.findChild<QPushButton*>(QStringLiteral("teacherField"));
        auto* save = dialog.findChild<QPushButton*>(QStringLiteral("saveButton"));
        const QRect saveAt(save->mapTo(&dialog, QPoint(0, 0)), save->size());
        teacherField->setFocus(Qt::TabFocusReason);
        QTest::keyClick(teacherField, Qt::Key_Return);
        MessageBar* bar = MessageBar::of(&dialog);
        QTRY_COMPARE(bar->current().text, QStringLiteral("الرجاء اختيار المعلم والفصل"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(bar->parentWidget(), &dialog);
        QVERIFY(bar->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(QRect(save->mapTo(&dialog, QPoint(0, 0)), save->size()), saveAt);
        QVERIFY(!bar->geometry().intersects(saveAt));
        QVERIFY(!MessageBar::of(&window)->isVisible());
        QCOMPARE(window.contentsMargins(), QMargins());
        QCOMPARE(title->geometry(), titleAt);
    }

    // A click on a button that only adjusts the form (a class chip, a "−" or "+", the teacher field)
    // leaves the focus where it was: Enter then gives the form's default, the save, and not that button.
    // Without a teacher the save stops at the input check, in orange.
    void enterAfterFieldButtonsSaves() {
        installDialogKeys(qApp);
        const OwnerSession o(m_backend);
        PlanSchool school(o);
        for (const bool withTeacher : {false, true}) {
            AddLessonDialog dialog(nullptr, o.schoolId(), std::nullopt, planInputs(school.services));
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            emit dialog.findChild<QComboBox*>(QStringLiteral("subjectField"))->activated(0);
            if (withTeacher) {
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("teacherField")), Qt::LeftButton);
                TeacherPickerDialog* picker = waitForPicker();
                QVERIFY(picker);
                picker->searchField()->insert(QStringLiteral("أحم"));
                QTest::keyClick(picker->searchField(), Qt::Key_Return);
                QTRY_COMPARE(dialog.teacherFieldText(), QStringLiteral("أحمد"));
                dialog.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&dialog));
            }
            const auto chips = dialog.findChildren<QPushButton*>(QStringLiteral("classChip"));
            QTest::mouseClick(chips[1], Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("periodsPlus")), Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("periodsPlus")), Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("periodsMinus")), Qt::LeftButton);
            QVERIFY(chips[1]->isChecked());
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(!qobject_cast<QPushButton*>(focus) && !qobject_cast<QToolButton*>(focus),
                     focus ? qPrintable(focus->objectName()) : "");
            QTest::keyClick(focus ? focus : &dialog, Qt::Key_Return);
            QVERIFY(chips[1]->isChecked());
            if (!withTeacher) {
                QTRY_COMPARE(MessageBar::of(&dialog)->current().text, QStringLiteral("الرجاء اختيار المعلم"));
                QCOMPARE(MessageBar::of(&dialog)->current().tone, MessageTone::MissingInput);
                QVERIFY(dialog.isVisible());
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const Json rows = o.select("lessons");
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(rows[0]["class_ids"], ids({school.classIds[1]}));
            QCOMPARE(rows[0]["teacher_id"], Json(s(school.tMath)));
        }
    }
};

TAVRO_TEST_MAIN(TestLessonDialog)
#include "test_lesson_dialog.moc"
