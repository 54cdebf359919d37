// The teacher dialog against tavro-backend: adding under versions 1 and 2, an edit keeping what the
// dialog does not show, and a refused phone reaching the error dialog.
#include "ui/shell/screen_inputs.h"
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "test_services.h"
#include "ui/widgets/message_bar.h"
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/teachers/time_off_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTabWidget>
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

        // A phone another teacher holds: the error dialog shows the provider's message; input stays.
        Teacher clash = khaled;
        clash.phone = QString::fromStdString(phoneA);
        auto* dialog = openDialog(s, clash, &window);
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QLabel* text = nullptr;
        QTRY_VERIFY((text = dialog->findChild<QLabel*>(QStringLiteral("saveErrorText"))) != nullptr);
        QVERIFY(text->text().contains(QStringLiteral("أحمد")));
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
};

TAVRO_TEST_MAIN(TestTeacherDialog)
#include "test_teacher_dialog.moc"
