// What the reader refuses reaches the import screen: a file past any export's size in the error banner,
// before it is read; the items it left out, and those it read with invalid bytes, named above the tabs
// while the rest of the file imports.
#include "../support/backend_test_session.h"
#include "asc_screen_rig.h"

#include "data/asc/asc_timetable_parser.h"
#include "ui/asc/asc_import_screen.h"

#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include "test_main.h"

class TestAscReadScreen : public QObject {
    Q_OBJECT

    const TestBackend backend = TestBackend::fromEnv();

private slots:
    void leftOutItemsAreNamedAndTheRestImports() {
        OwnerSession s(backend);
        AscScreenRig rig(s);
        const QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<timetable ascttversion=\"2024.1\">\n"
                                "  <periods><period period=\"1\"/><period period=\"7\"/></periods>\n"
                                "  <subjects><subject id=\"S1\" name=\"فيزياء\"/><subject id=\"S1\" name=\"كيمياء\"/></subjects>\n"
                                "  <teachers><teacher id=\"T\" name=\"سعيد\xFF\"/></teachers>\n"
                                "  <classes><class id=\"C\" name=\"العاشر أ\"/></classes>\n"
                                "  <lessons>\n"
                                "    <lesson id=\"L1\" classids=\"C\" subjectid=\"S1\" teacherids=\"T\" periodspercard=\"1\" periodsperweek=\"2\"/>\n"
                                "    <lesson id=\"L2\" classids=\"C\" subjectid=\"S1\" teacherids=\"T\" periodspercard=\"1\" periodsperweek=\"1e9\"/>\n"
                                "  </lessons>\n"
                                "  <cards>\n"
                                "    <card lessonid=\"L1\" period=\"1\" days=\"10000\"/>\n"
                                "    <card lessonid=\"L1\" period=\"2\" days=\"11111\"/>\n"
                                "  </cards>\n"
                                "</timetable>";
        runTask(rig.screen->loadFile(file, QStringLiteral("export.xml")));
        QVERIFY(!rig.screen->error());
        auto* notes = rig.screen->findChild<QLabel*>(QStringLiteral("ascReadNotes"));
        QVERIFY(notes->isVisible());
        // Without the marks that keep the values' direction (numbers are held left to right).
        const QString shown = AscScreenRig::plain(notes->text()).remove(QChar(0x202D)).remove(QChar(0x202C));
        QCOMPARE(shown.split(QLatin1Char('\n')),
                 QStringLiteral("لم يُؤخذ من الملف 3 عناصر لقيم لا تُقرأ كما يكتبها aSc؛ صحّحها في aSc وصدّر الملف من جديد:\n"
                                "• المادة «كيمياء» (السطر 4): معرّفه «S1» لعنصر قبله من نوعه، وأُخذ الأول\n"
                                "• سطر الخطة «فيزياء — العاشر أ» (السطر 9): «1e9» في periodsperweek ليس بين 0 و35 (حصص أسبوع الملف)\n"
                                "• بطاقة «فيزياء — العاشر أ» (السطر 13): «11111» في days لا يحدد يوماً واحداً\n"
                                "في الملف بايتات غير صالحة في ترميز UTF-8، قُرئت كل منها «\uFFFD» في:\n"
                                "• المعلم «سعيد\uFFFD» (السطر 5)").split(QLatin1Char('\n')));
        QCOMPARE(rig.screen->model(AscImportScreen::PlanTab)->rowCount(), 1);

        rig.importEveryTab();
        const Json lessons = s.select("lessons");
        QCOMPARE(lessons.size(), size_t(1));
        QCOMPARE(lessons[0]["periods_count"].get<int>(), 2);
        QCOMPARE(s.select("schedule_slots").size(), size_t(1));

        // A file read whole says nothing.
        runTask(rig.screen->loadFile("<timetable><subjects><subject id=\"S\" name=\"x\"/></subjects></timetable>",
                                     QStringLiteral("clean.xml")));
        QVERIFY(!notes->isVisible());
    }

    // Every card the reader leaves out is named with why (one without its days too), and a list naming the
    // same class over and over is refused by name; a file the XML reader refuses is said in Arabic where it
    // stopped.
    void everyLeftOutCardAndListIsNamed() {
        OwnerSession s(backend);
        AscScreenRig rig(s);
        const QByteArray file = "<timetable>\n"
                                "  <subjects><subject id=\"S\" name=\"فيزياء\"/></subjects>\n"
                                "  <teachers><teacher id=\"T\" name=\"سعيد\"/></teachers>\n"
                                "  <classes><class id=\"C\" name=\"العاشر أ\"/></classes>\n"
                                "  <lessons>\n"
                                "    <lesson id=\"L1\" classids=\"C\" subjectid=\"S\" teacherids=\"T\" periodsperweek=\"2\"/>\n"
                                "    <lesson id=\"L2\" classids=\"C,C,C\" subjectid=\"S\" teacherids=\"T\" periodsperweek=\"1\"/>\n"
                                "  </lessons>\n"
                                "  <cards>\n"
                                "    <card lessonid=\"L1\" period=\"1\" days=\"10000\"/>\n"
                                "    <card lessonid=\"L1\" period=\"2\" days=\"\"/>\n"
                                "    <card period=\"3\" days=\"00100\"/>\n"
                                "  </cards>\n"
                                "</timetable>";
        runTask(rig.screen->loadFile(file, QStringLiteral("export.xml")));
        QVERIFY(!rig.screen->error());
        auto* notes = rig.screen->findChild<QLabel*>(QStringLiteral("ascReadNotes"));
        QVERIFY(notes->isVisible());
        const QString shown = AscScreenRig::plain(notes->text()).remove(QChar(0x202D)).remove(QChar(0x202C));
        QCOMPARE(shown.split(QLatin1Char('\n')),
                 QStringLiteral("لم يُؤخذ من الملف 3 عناصر لقيم لا تُقرأ كما يكتبها aSc؛ صحّحها في aSc وصدّر الملف من جديد:\n"
                                "• سطر الخطة «فيزياء — العاشر أ» (السطر 7): classids يذكر 3 معرّفات، وفي الملف فصل واحد فقط\n"
                                "• بطاقة «فيزياء — العاشر أ» (السطر 11): لا تذكر days فلا موضع لها\n"
                                "• بطاقة (السطر 12): لا تذكر lessonid فلا موضع لها").split(QLatin1Char('\n')));
        QCOMPARE(rig.screen->data()->cards.size(), 1);

        runTask(rig.screen->loadFile("<timetable>\n<subjects>\n<subject id=\"S\" name=\"x\"></subjects></timetable>",
                                     QStringLiteral("broken.xml")));
        QCOMPARE(AscScreenRig::plain(rig.screen->error().value_or(QString())),
                 QStringLiteral("XML غير صالح: وسم الإغلاق لا يطابق وسم الفتح (السطر 3، العمود 36)"));
    }

    // Chosen in the file dialog, a file past any export's size is refused in the error banner unread (a
    // sparse file: its size is all there is of it).
    void largeFileIsRefusedUnread() {
        OwnerSession s(backend);
        AscScreenRig rig(s);
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.xml")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(ascMaxFileBytes + 1));
        big.close();
        rig.fileDialogs.openPath = big.fileName();
        runTask(rig.screen->_pickFile());
        QCOMPARE(AscScreenRig::plain(rig.screen->error().value_or(QString())),
                 QStringLiteral("الملف أكبر من أي ملف تصدير من aSc فلم يُقرأ (الحد 32.0 ميغابايت): حجمه 33554433 بايت"));
        QVERIFY(!rig.screen->data());
        QVERIFY(rig.screen->findChild<QWidget*>(QStringLiteral("ascErrorBanner"))->isVisible());
        QVERIFY(!rig.screen->tabs()->isVisible());
    }
};

TAVRO_TEST_MAIN(TestAscReadScreen)
#include "test_asc_read_screen.moc"
