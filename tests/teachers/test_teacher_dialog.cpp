// The teacher dialog against tavro-backend: adding under versions 1 and 2, an edit keeping what the
// dialog does not show, only the fields it edits written against what another machine stored since, and a
// refusal reaching the error dialog.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/text_direction.h"
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/teachers/time_off_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractButton>
#include <QLayout>
#include "test_main.h"

namespace {

struct Session {
    Session() : backend(TestBackend::fromEnv()), owner(backend), kit(owner.client()) {}
    TestBackend backend;
    OwnerSession owner;
    TestServices kit;
    SubjectsProvider& subjects = kit.subjects;
    TeachersProvider& teachers = kit.teachers;
    void load() {
        runTask(subjects.fetchSubjects(owner.schoolId()));
        runTask(teachers.fetchTeachers(owner.schoolId()));
    }
};

AddTeacherDialog* openDialog(Session& s, std::optional<Teacher> teacher, QWidget* parent) {
    auto* dialog = AddTeacherDialog::openDetached(parent, s.owner.schoolId(), std::move(teacher), teacherInputs(s.kit.services));
    QSignalSpy loaded(dialog, &AddTeacherDialog::schoolLoaded);
    if (dialog->isSchoolLoading())
        loaded.wait(5000);
    return dialog;
}

// A new teacher's dialog as a keyboard user meets it: the application's keys and Tab rules installed, over
// `window` at 1280×800, asked to become the active window (the caller waits for it).
AddTeacherDialog* openForKeyboard(Session& s, QWidget& window) {
    installDialogKeys(qApp);
    installFocusRules(qApp);
    window.resize(1280, 800);
    window.show();
    auto* dialog = openDialog(s, std::nullopt, &window);
    dialog->activateWindow();
    return dialog;
}

bool waitClosed(QPointer<QWidget> w) {
    return QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 5000);
}

}  // namespace

class TestTeacherDialog : public QObject {
    Q_OBJECT
private slots:
    void addUnderVersionsOneAndTwo_data() {
        QTest::addColumn<int>("version");
        QTest::addRow("v1") << 1;
        QTest::addRow("v2") << 2;
    }
    void addUnderVersionsOneAndTwo() {
        QFETCH(int, version);
        Session s;
        const QString subject = s.owner.subject();
        s.owner.setActiveVersion(version);
        s.load();
        QWidget window;
        window.show();
        auto* dialog = openDialog(s, std::nullopt, &window);
        QPointer<QWidget> guard(dialog);
        QCOMPARE(dialog->periodsPerDay(), 7);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setText(QStringLiteral("ليلى"));
        emit name->textEdited(name->text());
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("subjectField"));
        QTRY_VERIFY(combo->count() == 2);
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        dialog->setVisible(true);
        TimeOffGrid* grid = dialog->timeOffGrid();
        QVERIFY(grid);
        grid->resize(500, grid->sizeHint().height());
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 3).center());
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));

        const Json rows = s.owner.select(QStringLiteral("teachers"));
        QCOMPARE(rows.size(), size_t(1));
        const Json& row = rows.at(0);
        QCOMPARE(row["name"], Json("ليلى"));
        QCOMPARE(row["target_periods_per_week"], Json(0));
        QCOMPARE(row["max_periods_per_day"], Json(6));
        QCOMPARE(row["subjects_id"], Json(subject.toStdString()));
        const Json expectedSlots{{"الاثنين", {{"3", nullptr}}}};
        QCOMPARE(row["unavailable_slots"], expectedSlots);
        const Json overrides = s.owner.select(QStringLiteral("teacher_schedule_overrides"));
        if (version == 1) {
            QCOMPARE(overrides.size(), size_t(0));
        } else {
            QCOMPARE(overrides.size(), size_t(1));
            QCOMPARE(overrides.at(0)["schedule_version"], Json(2));
            QCOMPARE(overrides.at(0)["unavailable_slots"], expectedSlots);
            // Read again, the active version shows the slots.
            runTask(s.teachers.fetchTeachers(s.owner.schoolId()));
            QVERIFY(!s.teachers.teachers().at(0).isAvailable(QStringLiteral("الاثنين"), 3));
        }
    }

    // The dialog opens with the caret in the name: what is typed first is the teacher's name.
    void opensOnTheName() {
        Session s;
        s.load();
        QWidget window;
        window.show();
        auto* dialog = openDialog(s, std::nullopt, &window);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(name, QStringLiteral("J. Smith."));
        QCOMPARE(name->text(), QStringLiteral("J. Smith."));
        dialog->close();
    }

    // A Latin subject name on a department chip reads as typed ("1. nyelv", not "nyelv .1").
    void departmentChipsIsolateLatinNames() {
        Session s;
        s.owner.subject(QStringLiteral("1. nyelv"));
        s.load();
        QWidget window;
        window.show();
        auto* dialog = openDialog(s, std::nullopt, &window);
        QPointer<QWidget> guard(dialog);
        dialog->findChild<QAbstractButton*>(QStringLiteral("departmentHeadSwitch"))->setChecked(true);
        QLayout* flow = dialog->findChild<QWidget*>(QStringLiteral("departmentChips"))->layout();
        QCOMPARE(flow->count(), 1);
        QCOMPARE(qobject_cast<QAbstractButton*>(flow->itemAt(0)->widget())->text(), textdir::isolated(QStringLiteral("1. nyelv")));
        dialog->close();
    }

    // By keyboard alone: after Space on "رئيس قسم", Tab reaches every department chip and then every ready-note
    // chip in reading order; Space on a chip chooses it and keeps the focus there, and Enter saves the head of
    // department with the chosen department and note.
    void headOfDepartmentByKeyboard() {
        Session s;
        const QString math = s.owner.subject(QStringLiteral("رياضيات"));
        const QString science = s.owner.subject(QStringLiteral("علوم"));
        s.load();
        QWidget window;
        auto* dialog = openForKeyboard(s, window);
        QPointer<QWidget> guard(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        const auto focus = [] { return QApplication::focusWidget(); };
        // A user's keys come one turn of the event loop apart (chips made by a key show in that turn).
        const auto press = [&focus](Qt::Key key) {
            QTest::keyClick(focus(), key);
            QCoreApplication::processEvents();
        };
        QTRY_VERIFY(dialog->findChild<QComboBox*>(QStringLiteral("subjectField"))->isVisible());
        QTest::keyClicks(focus(), QStringLiteral("Laila"));
        press(Qt::Key_Tab);
        QCOMPARE(focus()->objectName(), QStringLiteral("subjectField"));
        press(Qt::Key_Down);
        press(Qt::Key_Tab);
        QCOMPARE(focus()->objectName(), QStringLiteral("departmentHeadSwitch"));
        press(Qt::Key_Space);
        // The chips as they are laid out, the department's before the notes'.
        QList<QAbstractButton*> chips;
        for (const char* host : {"departmentChips", "readyNoteChips"}) {
            QLayout* flow = dialog->findChild<QWidget*>(QLatin1String(host))->layout();
            for (int i = 0; i < flow->count(); ++i)
                chips << qobject_cast<QAbstractButton*>(flow->itemAt(i)->widget());
        }
        QCOMPARE(chips.size(), 2 + 17);
        for (QAbstractButton* chip : chips) {
            press(Qt::Key_Tab);
            QVERIFY2(focus() == chip, qPrintable(chip->text() + QStringLiteral(" ← ") +
                                                  (focus() ? focus()->objectName() + QString::fromLatin1(focus()->metaObject()->className()) : QString())));
        }
        press(Qt::Key_Tab);
        QCOMPARE(focus()->objectName(), QStringLiteral("notesField"));
        // Back to the second department chip (علوم) and the note "إشراف".
        QAbstractButton* note = chips.at(2 + 3);
        for (int i = 0; focus() != chips.at(1) && i < 30; ++i)
            press(Qt::Key_Backtab);
        press(Qt::Key_Space);
        QVERIFY(chips.at(1)->isChecked());
        for (int i = 0; focus() != note && i < 30; ++i)
            press(Qt::Key_Tab);
        press(Qt::Key_Space);
        QCoreApplication::processEvents();
        QTRY_COMPARE(focus() ? qobject_cast<QAbstractButton*>(focus())->text() : QString(), QStringLiteral("إشراف"));
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("notesField"))->text(), QStringLiteral("إشراف"));
        // Enter on a chip would choose it again: the dialog's default is given from the note's field.
        dialog->findChild<QLineEdit*>(QStringLiteral("notesField"))->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QVERIFY(waitClosed(guard));
        const Json row = s.owner.select(QStringLiteral("teachers")).at(0);
        QCOMPARE(row["is_department_head"], Json(true));
        QCOMPARE(row["department_head_subject_ids"], Json::array({science.toStdString()}));
        QCOMPARE(row["subjects_id"], Json(math.toStdString()));
        QCOMPARE(row["notes"], Json("إشراف"));
    }

    // By keyboard alone: the time-off grid is a Tab stop after the tab bar; arrows move its current cell
    // (right to left: Left goes to the next period), the focus shows on it, Space marks or clears it, Tab
    // leaves to "إلغاء", and Enter in the grid saves.
    void timeOffGridByKeyboard() {
        Session s;
        const QString math = s.owner.subject();
        s.load();
        QWidget window;
        auto* dialog = openForKeyboard(s, window);
        QPointer<QWidget> guard(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        QTRY_VERIFY(dialog->findChild<QComboBox*>(QStringLiteral("subjectField"))->isVisible());
        QTest::keyClicks(name, QStringLiteral("Laila"));
        QTest::keyClick(name, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("teacherTabs"));
        QTabBar* bar = tabs->tabBar();
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, bar->isRightToLeft() ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(tabs->currentIndex(), 1);
        QCoreApplication::processEvents();
        QTest::keyClick(bar, Qt::Key_Tab);
        TimeOffGrid* grid = dialog->timeOffGrid();
        QVERIFY(grid);
        QCOMPARE(QApplication::focusWidget(), grid);
        const QImage focused = grid->grab().toImage();
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            grid->grab().save(folder + QStringLiteral("/time-off-grid-focus.png"));
        for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Space, Qt::Key_Right, Qt::Key_Space,
                                  Qt::Key_Down, Qt::Key_Space, Qt::Key_Space})
            QTest::keyClick(grid, key);
        const TimeOffMap expected{{QStringLiteral("الاثنين"), {1, 0}}};
        QCOMPARE(grid->unavailable(), expected);
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QWidget*>(QStringLiteral("cancelButton")));
        QVERIFY2(grid->grab().toImage() != focused, "the focus does not show in the grid");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(waitClosed(guard));
        const Json row = s.owner.select(QStringLiteral("teachers")).at(0);
        QCOMPARE(row["unavailable_slots"], (Json{{"الاثنين", {{"1", nullptr}, {"0", nullptr}}}}));
    }

    // Ctrl+Tab from a field of the basic tab shows the time-off tab with the focus on its grid, as a tab
    // page's first control takes it, on the first visit and on a later one (the grid is made anew each
    // time); it never falls to "إلغاء", where the next Space would close the dialog.
    void ctrlTabFocusesTheTimeOffGrid() {
        Session s;
        s.owner.subject();
        s.load();
        QWidget window;
        auto* dialog = openForKeyboard(s, window);
        QPointer<QWidget> guard(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("teacherTabs"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        QTRY_VERIFY(dialog->findChild<QComboBox*>(QStringLiteral("subjectField"))->isVisible());
        QTest::keyClicks(name, QStringLiteral("Laila"));
        for (int visit = 0; visit < 2; ++visit) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QCoreApplication::processEvents();
            QCOMPARE(tabs->currentIndex(), 1);
            TimeOffGrid* grid = dialog->timeOffGrid();
            QVERIFY(grid);
            QVERIFY2(QApplication::focusWidget() == grid,
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()));
            QTest::keyClick(grid, Qt::Key_Space);
            QCOMPARE(grid->unavailable().size(), 1);
            QTest::keyClick(grid, Qt::Key_Space);
            QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
            QCoreApplication::processEvents();
            QCOMPARE(tabs->currentIndex(), 0);
            QVERIFY(tabs->widget(0)->isAncestorOf(QApplication::focusWidget()));
        }
        QVERIFY(guard);
        dialog->reject();
    }

    // A refusal made while the grid tab is shown brings the basic tab forward, its message in view.
    void refusalShowsTheBasicTab() {
        Session s;
        s.load();
        QWidget window;
        window.show();
        auto* dialog = openDialog(s, std::nullopt, &window);
        auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("teacherTabs"));
        tabs->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("subjectError"))->isVisible());
        QVERIFY(dialog->isVisible());
        QVERIFY(s.owner.select(QStringLiteral("teachers")).empty());
    }

    void editKeepsHiddenColumnsAndShowsRefusals() {
        Session s;
        // Phones are unique across every school of the backend: draw ones no other test holds.
        const quint32 draw = QRandomGenerator::global()->bounded(10000000u, 99999999u);
        const std::string phoneA = "05" + std::to_string(draw);
        const std::string phoneB = "05" + std::to_string(draw + 1);
        const QString subject = s.owner.subject();
        s.owner.teacher(QStringLiteral("أحمد"), Json{{"phone", phoneA}, {"subjects_id", subject.toStdString()}});
        const QString other = s.owner.teacher(QStringLiteral("خالد"),
                                              Json{{"phone", phoneB},
                                                   {"target_periods_per_week", 20},
                                                   {"max_periods_per_day", 5},
                                                   {"subjects_id", subject.toStdString()}});
        s.load();
        QWidget window;
        window.resize(900, 700);
        window.show();
        Teacher khaled;
        for (const Teacher& t : s.teachers.teachers())
            if (t.id == other)
                khaled = t;

        // A teacher deleted elsewhere since the dialog opened: the error dialog says so; input stays.
        const QString gone = s.owner.teacher(QStringLiteral("سالم"), Json{{"subjects_id", subject.toStdString()}});
        runTask(s.teachers.fetchTeachers(s.owner.schoolId()));
        Teacher salem;
        for (const Teacher& t : s.teachers.teachers())
            if (t.id == gone)
                salem = t;
        auto* dialog = openDialog(s, salem, &window);
        s.owner.remove(QStringLiteral("teachers"), gone);
        auto* goneName = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        goneName->setText(QStringLiteral("سالم علي"));
        emit goneName->textEdited(goneName->text());
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QLabel* text = nullptr;
        QTRY_VERIFY((text = dialog->findChild<QLabel*>(QStringLiteral("saveErrorText"))) != nullptr);
        QVERIFY2(text->text().contains(QStringLiteral("السجل غير موجود")), qPrintable(text->text()));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isSaving());
        dialog->close();

        dialog = openDialog(s, khaled, &window);
        QPointer<QWidget> guard(dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setText(QStringLiteral("خالد سعيد"));
        emit name->textEdited(name->text());
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));
        const Json row = s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + other).at(0);
        QCOMPARE(row["name"], Json("خالد سعيد"));
        QCOMPARE(row["phone"], Json(phoneB));
        QCOMPARE(row["target_periods_per_week"], Json(20));
        QCOMPARE(row["max_periods_per_day"], Json(5));
    }

    // The dialog opens on a teacher; another machine then gives that teacher a login number and PIN, a
    // weekly target and a time off, and renames it. The dialog's change of subject stores the subject
    // alone: the other machine's fields stay. A name changed here too is asked about: left, the other
    // machine's name stays and the dialog stays open; written over, this one's name is stored.
    void editWritesOnlyWhatItEditsAgainstTheStoredRow() {
        Session s;
        const QString maths = s.owner.subject();
        const QString physics = s.owner.subject(QStringLiteral("فيزياء"));
        const QString id = s.owner.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", maths.toStdString()}});
        s.load();
        QWidget window;
        window.resize(900, 700);
        window.show();
        const Teacher loaded = s.teachers.teachers().first();

        auto* dialog = openDialog(s, loaded, &window);
        QPointer<QWidget> guard(dialog);
        const quint32 draw = QRandomGenerator::global()->bounded(10000000u, 99999999u);
        const std::string phone = "9665" + std::to_string(draw);
        const Json elsewhere = {{"phone", phone},
                                {"login_pin", "123456"},
                                {"target_periods_per_week", 18},
                                {"unavailable_slots", Json::parse(R"({"الاثنين": {"2": "اجتماع"}})")}};
        s.owner.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id, elsewhere);
        auto* subjectField = dialog->findChild<QComboBox*>(QStringLiteral("subjectField"));
        const int physicsAt = subjectField->findData(physics);
        QVERIFY(physicsAt >= 0);
        subjectField->setCurrentIndex(physicsAt);
        emit subjectField->activated(physicsAt);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));
        Json row = s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id).at(0);
        QCOMPARE(row["subjects_id"], Json(physics.toStdString()));
        for (auto it = elsewhere.begin(); it != elsewhere.end(); ++it)
            QCOMPARE(row[it.key()], it.value());

        dialog = openDialog(s, s.teachers.teachers().first(), &window);
        guard = dialog;
        s.owner.patch(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id, Json{{"name", "أحمد سالم"}});
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setText(QStringLiteral("أحمد علي"));
        emit name->textEdited(name->text());
        QString asked;
        QString question;
        answerNextDialog(QStringLiteral("إلغاء"), &asked, &question);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(asked, QStringLiteral("تغيّرت بيانات المعلم"));
        // The field, what it held, what is stored now and what was typed.
        QVERIFY2(textdir::plain(question).contains(QStringLiteral("الاسم: كان أحمد وأصبح أحمد سالم، وتعديلك أحمد علي")),
                 qPrintable(question));
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY(dialog->isVisible());
        row = s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id).at(0);
        QCOMPARE(row["name"], Json("أحمد سالم"));

        answerNextDialog(QStringLiteral("حفظ فوقه"));
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));
        row = s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + id).at(0);
        QCOMPARE(row["name"], Json("أحمد علي"));
        QCOMPARE(row["phone"], Json(phone));
        QCOMPARE(row["subjects_id"], Json(physics.toStdString()));
    }

    // Another machine makes Sunday period 2 unavailable (a lock from the master) after this dialog opened on
    // the teacher; here Monday period 1 is freed and Thursday period 7 made unavailable. The question names
    // the cells of both; its Enter or Escape keeps what is stored and leaves the dialog with the edit; "حفظ
    // فوقه" then writes this dialog's two cells onto what is stored: the other machine's lock stays.
    void saveOverWritesOnlyTheCellsChangedHere_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("key");
        QTest::addRow("v1, Enter") << 1 << int(Qt::Key_Return);
        QTest::addRow("v2, Escape") << 2 << int(Qt::Key_Escape);
    }
    void saveOverWritesOnlyTheCellsChangedHere() {
        QFETCH(int, version);
        QFETCH(int, key);
        installDialogKeys(qApp);
        Session s;
        const QString subject = s.owner.subject();
        const Json opened = Json::parse(R"({"الاثنين": {"0": null}})");
        const Json elsewhere = Json::parse(R"({"الاثنين": {"0": null}, "الأحد": {"1": "مقفل"}})");
        const QString id = s.owner.teacher(QStringLiteral("أحمد"), Json{{"subjects_id", subject.toStdString()},
                                                                         {"unavailable_slots", version == 1 ? opened : Json::object()}});
        s.owner.setActiveVersion(version);
        if (version == 2)
            s.owner.insertOne(QStringLiteral("teacher_schedule_overrides"),
                              Json{{"teacher_id", id.toStdString()}, {"schedule_version", 2}, {"unavailable_slots", opened}});
        s.load();
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto* dialog = openDialog(s, s.teachers.teachers().first(), &window);
        QPointer<QWidget> guard(dialog);
        const QString table = version == 1 ? QStringLiteral("teachers") : QStringLiteral("teacher_schedule_overrides");
        const QString where = version == 1 ? QStringLiteral("id=eq.") + id : QStringLiteral("teacher_id=eq.") + id;
        s.owner.patch(table, where, Json{{"unavailable_slots", elsewhere}});

        dialog->setVisible(true);
        TimeOffGrid* grid = dialog->timeOffGrid();
        QVERIFY(grid);
        grid->resize(500, grid->sizeHint().height());
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center());  // Monday 1 freed
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(4, 6).center());  // Thursday 7 taken
        const TimeOffMap edited = grid->unavailable();
        const auto stored = [&] {
            return nlohmann::json::parse(s.owner.select(table, where).at(0).at("unavailable_slots").dump());
        };

        QString title;
        QString question;
        pressOnNextDialog(Qt::Key(key), &title, &question);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(title, QStringLiteral("تغيّرت بيانات المعلم"));
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY(dialog->isVisible());
        QCOMPARE(visibleConfirmDialogs(), 0);
        QCOMPARE(dialog->timeOffGrid()->unavailable(), edited);
        QCOMPARE(stored(), nlohmann::json::parse(elsewhere.dump()));
        for (const QString& cell : {QStringLiteral("الأحد الحصة 2"), QStringLiteral("الاثنين الحصة 1"),
                                    QStringLiteral("الخميس الحصة 7")})
            QVERIFY2(question.contains(cell), qPrintable(question));

        answerNextDialog(QStringLiteral("حفظ فوقه"));
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));
        QCOMPARE(stored(), nlohmann::json::parse(R"({"الأحد": {"1": "مقفل"}, "الخميس": {"6": null}})"));
    }
};

TAVRO_TEST_MAIN(TestTeacherDialog)
#include "test_teacher_dialog.moc"
