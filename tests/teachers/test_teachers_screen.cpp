// The teachers screen against tavro-backend: its cards, a deletion through the card's question, and
// the workbook of the export read back.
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
#include <QToolButton>
#include <QUuid>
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
        co_return QString(path);  // a copy: the answer is moved out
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

}  // namespace

class TestTeachersScreen : public QObject {
    Q_OBJECT
private slots:
    void screenDeletesAndExports() {
        Session s;
        const QString subject = s.owner.subject(QStringLiteral("علوم"));
        s.owner.teacher(QStringLiteral("=SUM(A1)"), Json{{"subjects_id", subject.toStdString()}});
        const std::string gone = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        s.owner.teacher(QStringLiteral("منى"), Json{{"subjects_id", gone}});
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

        // The export cannot be started twice while it runs.
        QTemporaryDir dir;
        SlowSaveDialogs dialogs;
        dialogs.path = dir.filePath(QStringLiteral("t.xlsx"));
        FileDialogs::setCurrent(&dialogs);
        auto* exportButton = screen->findChild<QToolButton*>(QStringLiteral("exportButton"));
        exportButton->click();
        QVERIFY(screen->isExporting());
        QVERIFY(!exportButton->isEnabled());
        QTRY_VERIFY(!screen->isExporting());
        FileDialogs::setCurrent(nullptr);
        QVERIFY(exportButton->isEnabled());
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
        QCOMPARE(sheet->text("B3"), QString::fromStdString(gone));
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
