// The teacher dialog and the teachers screen against tavro-backend: adding under versions 1 and 2, an
// edit keeping what the dialog does not show, a refused phone reaching the error dialog, a deletion,
// and the workbook of the export read back.
#include "backend_test_session.h"
#include "dialog_answers.h"
#include "logic/subjects_provider.h"
#include "logic/teachers_provider.h"
#include "platform/file_dialogs.h"
#include "platform/message_bar.h"
#include "ui/screens/teachers_screen.h"
#include "ui/widgets/add_teacher_dialog.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/time_off_grid.h"
#include "xlsx_reader.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotimer.h>

namespace {

// Answers the save chooser with a path after a pause, so that a running export can be observed.
class SlowSaveDialogs : public FileDialogs {
public:
    QString path;
    QCoro::Task<QString> askSavePath(QWidget*, QString, QString, QString) override {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(200);
        co_await timer;
        co_return path;
    }
    QCoro::Task<QString> askOpenPath(QWidget*, QString, QStringList) override { co_return QString(); }
};

struct Session {
    Session() : backend(TestBackend::fromEnv()), owner(backend), subjects(&owner.client()), teachers(&owner.client()) {}
    TestBackend backend;
    OwnerSession owner;
    SubjectsProvider subjects;
    TeachersProvider teachers;
    TeacherDialogServices dialogServices() { return {&owner.client(), &subjects, &teachers}; }
    void load() {
        runTask(subjects.fetchSubjects(owner.schoolId()));
        runTask(teachers.fetchTeachers(owner.schoolId()));
    }
};

AddTeacherDialog* openDialog(Session& s, std::optional<Teacher> teacher, QWidget* parent) {
    auto* dialog = AddTeacherDialog::openDetached(parent, s.owner.schoolId(), std::move(teacher), s.dialogServices());
    QSignalSpy loaded(dialog, &AddTeacherDialog::schoolLoaded);
    if (dialog->isSchoolLoading())
        loaded.wait(5000);
    return dialog;
}

bool waitClosed(QPointer<QWidget> w) {
    return QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 5000);
}

}  // namespace

class TestTeachersScreen : public QObject {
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
        QTest::keyClicks(name, QStringLiteral("ليلى"));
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
        const Json slots{{"الاثنين", {{"3", nullptr}}}};
        QCOMPARE(row["unavailable_slots"], slots);
        const Json overrides = s.owner.select(QStringLiteral("teacher_schedule_overrides"));
        if (version == 1) {
            QCOMPARE(overrides.size(), size_t(0));
        } else {
            QCOMPARE(overrides.size(), size_t(1));
            QCOMPARE(overrides.at(0)["schedule_version"], Json(2));
            QCOMPARE(overrides.at(0)["unavailable_slots"], slots);
            // Read again, the active version shows the slots.
            runTask(s.teachers.fetchTeachers(s.owner.schoolId()));
            QVERIFY(!s.teachers.teachers().at(0).isAvailable(QStringLiteral("الاثنين"), 3));
        }
    }

    void editKeepsHiddenColumnsAndShowsRefusals() {
        Session s;
        const QString subject = s.owner.subject();
        s.owner.teacher(QStringLiteral("أحمد"), Json{{"phone", "0501111111"}, {"subjects_id", subject.toStdString()}});
        const QString other = s.owner.teacher(QStringLiteral("خالد"),
                                              Json{{"phone", "0502222222"},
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
        clash.phone = QStringLiteral("0501111111");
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
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("خالد سعيد"));
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY(waitClosed(guard));
        const Json row = s.owner.select(QStringLiteral("teachers"), QStringLiteral("id=eq.") + other).at(0);
        QCOMPARE(row["name"], Json("خالد سعيد"));
        QCOMPARE(row["phone"], Json("0502222222"));
        QCOMPARE(row["target_periods_per_week"], Json(20));
        QCOMPARE(row["max_periods_per_day"], Json(5));
    }

    void screenDeletesAndExports() {
        Session s;
        const QString subject = s.owner.subject(QStringLiteral("علوم"));
        s.owner.teacher(QStringLiteral("=SUM(A1)"), Json{{"subjects_id", subject.toStdString()}});
        s.owner.teacher(QStringLiteral("منى"), Json{{"subjects_id", "gone"}});
        const QString third = s.owner.teacher(QStringLiteral("هند"));
        s.load();
        QWidget window;
        window.resize(1000, 700);
        window.setLayoutDirection(Qt::RightToLeft);
        TeachersScreenServices services{&s.owner.client(), &s.teachers, &s.subjects};
        auto* screen = new TeachersScreen(s.owner.schoolId(), services, &window);
        screen->resize(1000, 700);
        window.show();
        QCOMPARE(screen->grid()->model()->rowCount(), 3);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("teacherCount"))->text(),
                 QStringLiteral("عدد المعلمين: <b>3</b>"));

        // The export and the print button disable each other while one runs.
        QTemporaryDir dir;
        SlowSaveDialogs dialogs;
        dialogs.path = dir.filePath(QStringLiteral("t.xlsx"));
        FileDialogs::setCurrent(&dialogs);
        auto* exportButton = screen->findChild<QToolButton*>(QStringLiteral("exportButton"));
        auto* printButton = screen->findChild<QToolButton*>(QStringLiteral("printButton"));
        exportButton->click();
        QVERIFY(screen->isExporting());
        QVERIFY(!printButton->isEnabled());
        QVERIFY(!exportButton->isEnabled());
        QTRY_VERIFY(!screen->isExporting());
        FileDialogs::setCurrent(nullptr);
        QVERIFY(printButton->isEnabled());
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم تصدير الملف"));
        QFile file(dialogs.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const XlsxContent book = readXlsx(file.readAll());
        QCOMPARE(book.names(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("المعلمين")}));
        QCOMPARE(book.sheets.at(0).cells.size(), 0);
        const XlsxSheet* sheet = book.sheet(QStringLiteral("المعلمين"));
        QVERIFY(sheet->cells.value("A1").bold && sheet->cells.value("B1").centred);
        QCOMPARE(sheet->text("A2"), QStringLiteral("=SUM(A1)"));
        QVERIFY(!sheet->cells.value("A2").hasFormula);
        QCOMPARE(sheet->cells.value("A2").kind, QStringLiteral("s"));
        QCOMPARE(sheet->text("B2"), QStringLiteral("علوم"));
        QCOMPARE(sheet->text("B3"), QStringLiteral("gone"));
        QCOMPARE(sheet->text("B4"), QStringLiteral("—"));
        QCOMPARE(sheet->rowCount, 4);
        const XlsxContent empty = readXlsx(TeachersScreen::buildTeachersWorkbook({}, {}));
        QCOMPARE(empty.sheet(QStringLiteral("المعلمين"))->rowCount, 1);

        // Deleting through the card's question.
        answerNextDialog(QStringLiteral("حذف"));
        screen->_confirmDelete(third);
        QTRY_COMPARE(screen->grid()->model()->rowCount(), 2);
        QCOMPARE(MessageBar::of(screen)->current().text, QStringLiteral("تم حذف المعلم وكل حصصه"));
        QCOMPARE(s.owner.select(QStringLiteral("teachers")).size(), size_t(2));
    }
};

QTEST_MAIN(TestTeachersScreen)
#include "test_teachers_screen.moc"
