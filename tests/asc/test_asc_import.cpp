#include "ui/shell/screen_inputs.h"
#include "../support/backend_test_session.h"
#include "../support/failing_proxy.h"
#include "../support/session_client.h"
#include "../support/shown_as_typed.h"

#include "../support/test_services.h"
#include "ui/widgets/message_bar.h"
#include "data/asc/asc_timetable_parser.h"
#include "ui/asc/asc_import_screen.h"
#include "asc_screen_rig.h"
#include "ui/shell/screen_host.h"
#include "ui/timetable/master_grid_model.h"
#include "asc_large_export.h"
#include "ui/timetable/master_timetable_screen.h"
#include "ui/timetable/timetable_cell.h"
#include "ui/timetable/week_grid_model.h"
#include "ui/timetable/week_timetable_screen.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QListView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QScopeGuard>
#include "ui/theme/theme.h"
#include "test_main.h"

namespace {

QString sourceDir() { return qEnvironmentVariable("TAVRO_SOURCE_DIR"); }

QByteArray fixture(const QString& name) {
    QFile f(sourceDir() + QStringLiteral("/tests/data/asc_fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

struct Maps {
    std::shared_ptr<AscIdMaps> ids = std::make_shared<AscIdMaps>();
    std::shared_ptr<AscLookupMap> subjects = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> classes = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> rooms = std::make_shared<AscLookupMap>();
    std::shared_ptr<AscLookupMap> phones = std::make_shared<AscLookupMap>();
};

using ScreenRig = AscScreenRig;

// An export whose teacher أحمد has two cards in Sunday's first and Tuesday's fourth periods, one
// for each week ("weeks" 10 and 01), for two classes.
QByteArray alternatingWeeksExport() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S1" name="رياضيات"/><subject id="S2" name="علوم"/><subject id="S3" name="لغة عربية"/></subjects>
  <teachers><teacher id="T1" name="أحمد"/><teacher id="T2" name="بشير"/><teacher id="T3" name="سالم"/></teachers>
  <classes><class id="C1" name="الأول أ"/><class id="C2" name="الأول ب"/><class id="C3" name="الثاني أ"/></classes>
  <lessons>
    <lesson id="L1" classids="C1" subjectid="S1" teacherids="T1" periodspercard="1" periodsperweek="3"/>
    <lesson id="L2" classids="C2" subjectid="S1" teacherids="T1" periodspercard="1" periodsperweek="3"/>
    <lesson id="L3" classids="C3" subjectid="S2" teacherids="T2" periodspercard="1" periodsperweek="2"/>
    <lesson id="L4" classids="C2" subjectid="S3" teacherids="T3" periodspercard="1" periodsperweek="2"/>
  </lessons>
  <cards>
    <card lessonid="L1" period="1" days="10000" weeks="10" classroomids=""/>
    <card lessonid="L2" period="1" days="10000" weeks="01" classroomids=""/>
    <card lessonid="L1" period="2" days="01000" weeks="11" classroomids=""/>
    <card lessonid="L2" period="3" days="01000" weeks="11" classroomids=""/>
    <card lessonid="L1" period="4" days="00100" weeks="10" classroomids=""/>
    <card lessonid="L2" period="4" days="00100" weeks="01" classroomids=""/>
    <card lessonid="L3" period="1" days="10000" weeks="11" classroomids=""/>
    <card lessonid="L3" period="2" days="00010" weeks="11" classroomids=""/>
    <card lessonid="L4" period="2" days="10000" weeks="11" classroomids=""/>
    <card lessonid="L4" period="5" days="00001" weeks="11" classroomids=""/>
  </cards>
</timetable>)";
}

// The text without the direction marks and isolates that keep names in their order.
QString plain(QString text) {
    return AscScreenRig::plain(std::move(text));
}

// Imports every list tab of the screen's file, in the order the screen asks for.
void importLists(AscImportScreen* screen) {
    for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                     AscImportScreen::PlanTab})
        runTask(screen->importAll(tab));
}

}  // namespace

class TestAscImport : public QObject {
    Q_OBJECT

    const TestBackend backend = TestBackend::fromEnv();

private slots:
    // The timetable tab's advice to finish the earlier tabs first stands while any of their items is not
    // imported, and goes once every one is.
    void scheduleTipGoesWithTheEarlierTabs() {
        OwnerSession s(backend);
        ScreenRig rig(s);
        AscImportScreen* screen = rig.screen;
        QVERIFY(screen->lookupsReady());
        runTask(screen->loadFile(fixture("school-utf8.xml"), QStringLiteral("school.xml")));
        auto* tip = screen->findChild<QLabel*>(QStringLiteral("ascScheduleTip"));
        QVERIFY(tip);
        QWidget* page = screen->tabs()->widget(AscImportScreen::ScheduleTab);
        QVERIFY(tip->isVisibleTo(page));
        const QList<AscImportScreen::Tab> earlier{AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab,
                                                  AscImportScreen::TeachersTab, AscImportScreen::ClassroomsTab,
                                                  AscImportScreen::PlanTab};
        for (const AscImportScreen::Tab tab : earlier) {
            QVERIFY2(tip->isVisibleTo(page), qPrintable(QString::number(tab)));
            runTask(screen->importAll(tab));
        }
        for (const AscImportScreen::Tab tab : earlier)
            for (int row = 0; row < screen->model(tab)->rowCount(); ++row)
                QVERIFY(screen->model(tab)->index(row).data(AscItemsModel::ImportedRole).toBool());
        QVERIFY(!tip->isVisibleTo(page));
    }

    // A plan line without a class can never be imported: the advice goes once every line that can be is.
    void scheduleTipLeavesLinesThatCannotBeImported() {
        OwnerSession s(backend);
        ScreenRig rig(s);
        QVERIFY(rig.screen->lookupsReady());
        QByteArray xml = alternatingWeeksExport();
        xml.replace(R"(<lesson id="L4" classids="C2")", R"(<lesson id="L4" classids="")");
        runTask(rig.screen->loadFile(xml, QStringLiteral("weeks.xml")));
        auto* tip = rig.screen->findChild<QLabel*>(QStringLiteral("ascScheduleTip"));
        QWidget* page = rig.screen->tabs()->widget(AscImportScreen::ScheduleTab);
        QVERIFY(tip && tip->isVisibleTo(page));
        importLists(rig.screen);
        QAbstractItemModel* plan = rig.screen->model(AscImportScreen::PlanTab);
        QCOMPARE(plan->rowCount(), 4);
        QVERIFY(!plan->index(3, 0).data(AscItemsModel::ImportedRole).toBool());
        QVERIFY(!tip->isVisibleTo(page));
    }

    void rules_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("workDays");
        QTest::addColumn<int>("day");  // -1: none
        QTest::newRow("first day") << "10000" << 5 << 0;
        QTest::newRow("two marked: first") << "01010" << 5 << 1;
        QTest::newRow("beyond the work days") << "00100" << 2 << -1;
        QTest::newRow("empty mask") << "" << 5 << -1;
        QTest::newRow("no work days") << "1" << 0 << -1;
        QTest::newRow("nothing marked") << "00000" << 5 << -1;
    }
    void rules() {
        QFETCH(QString, mask);
        QFETCH(int, workDays);
        QFETCH(int, day);
        QStringList days;
        for (int i = 0; i < workDays; ++i)
            days << QString::number(i);
        QCOMPARE(AscImportService::ascDaysToDayIndex(mask, days).value_or(-1), day);
    }

    void blocksAndNames() {
        QCOMPARE(AscImportService::blocksPerWeek(4, 2), 2);
        QCOMPARE(AscImportService::blocksPerWeek(3, 2), 2);  // 1.5 rounds away from zero
        QCOMPARE(AscImportService::blocksPerWeek(1, 2), 1);
        QCOMPARE(AscImportService::blocksPerWeek(0.2, 1), 1);
        QCOMPARE(AscImportService::_normName(QStringLiteral("  علوم \t  عامة ")), QStringLiteral("علوم عامة"));
    }

    // The file's numbers are taken within the school's week: a card longer than the day lasts the day,
    // more weekly periods than the week holds make the week, and numbers past an int (which the reader
    // leaves out of a file, but a record may hold) neither wrap nor make a lesson nothing can place.
    void numberClamps() {
        AscTimetableData data;
        data.lessons = {{"L1", {"C1"}, "S1", {"T1"}, std::numeric_limits<int>::max(), 1e300},
                        {"L2", {"C1"}, "S1", {"T1"}, 1, 0},
                        {"L3", {"C1"}, "S1", {"T1"}, 2, 9999}};

        OwnerSession s(backend);
        const Repositories repositories(s.client());
        AscImportService service(repositories);
        Maps m;
        const QString school = s.schoolId();
        QVERIFY(runTask(service.importSubject({"S1", "علوم"}, school, m.ids, m.subjects)));
        QVERIFY(runTask(service.importClass({"C1", "أول"}, school, m.ids, m.classes)));
        School settings;
        settings.activeScheduleVersion = 1;
        settings.workDays = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};
        settings.periodsCount = 7;
        for (const AscLesson& lesson : data.lessons)
            QVERIFY(runTask(service.importLesson(lesson, school, m.ids, settings)));
        const Json lessons = s.select("lessons", "order=display_order.asc");
        QCOMPARE(lessons.size(), size_t(3));
        // duration, blocks a week: the day (7) five times; one period once; a double the week's 35 / 2.
        const QList<QPair<int, int>> expected = {{7, 5}, {1, 1}, {2, 18}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(lessons[i]["duration"].get<int>(), expected[i].first);
            QCOMPARE(lessons[i]["periods_count"].get<int>(), expected[i].second);
        }
    }

    void serviceWritesAndLinks() {
        OwnerSession s(backend);
        const QString existing = s.subject(QStringLiteral("لغة عربية"));
        const Repositories repositories(s.client());
        AscImportService service(repositories);
        Maps m;
        m.subjects->insert(QStringLiteral("لغة عربية"), existing);
        const QString school = s.schoolId();

        // Linked after blank normalising; a new name is inserted once; an empty name is not.
        QCOMPARE(runTask(service.importSubject({"S1", "  لغة   عربية "}, school, m.ids, m.subjects)).value_or(""), existing);
        const auto math = runTask(service.importSubject({"S2", "رياضيات"}, school, m.ids, m.subjects));
        QVERIFY(math && *math != existing);
        QCOMPARE(runTask(service.importSubject({"S3", "رياضيات"}, school, m.ids, m.subjects)), math);
        QVERIFY(!runTask(service.importSubject({"S4", "  "}, school, m.ids, m.subjects)));
        QCOMPARE(s.select("subjects").size(), size_t(2));

        // Teachers: no name, colour fallback, the number with the country code, a repeated number.
        QVERIFY(!runTask(service.importTeacher({"T0", "(بدون اسم)", {}, {}}, school, m.ids, m.phones)));
        const QString mobile = QStringLiteral("05%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000, 8, 10, QLatin1Char('0'));
        runTask(service.importTeacher({"T1", "أحمد", QStringLiteral("red"), mobile}, school, m.ids, m.phones));
        runTask(service.importTeacher({"T2", "أحمد", QStringLiteral("#123456"), mobile}, school, m.ids, m.phones));
        const Json teachers = s.select("teachers", "order=created_at.asc");
        QCOMPARE(teachers.size(), size_t(2));
        QCOMPARE(teachers[0]["color"].get<std::string>(), std::string("#FFFFFF"));
        QCOMPARE(QString::fromStdString(teachers[0]["phone"].get<std::string>()), QStringLiteral("966") + mobile.mid(1));
        QVERIFY(teachers[1]["phone"].is_null());

        // A number another school already uses: written without it instead of failing.
        OwnerSession other(backend);
        const Repositories otherRepositories(other.client());
        AscImportService otherService(otherRepositories);
        Maps o;
        QVERIFY(runTask(otherService.importTeacher({"T1", "سالم", {}, mobile}, other.schoolId(), o.ids, o.phones)));
        QVERIFY(other.select("teachers")[0]["phone"].is_null());

        // Lessons.
        runTask(service.importClass({"C1", "أول"}, school, m.ids, m.classes));
        runTask(service.importClass({"C2", "ثاني"}, school, m.ids, m.classes));
        School settings;
        settings.activeScheduleVersion = 1;
        QVERIFY(!runTask(service.importLesson({"L0", {"C1"}, "S9", {"T1"}, 1, 2}, school, m.ids, settings)));
        QVERIFY(!runTask(service.importLesson({"L0", {"C9"}, "S2", {"T1"}, 1, 2}, school, m.ids, settings)));
        QVERIFY(runTask(service.importLesson({"L1", {"C1", "C2"}, "S2", {"T1", "T2", "T9"}, 2, 3}, school, m.ids, settings)));
        QVERIFY(runTask(service.importLesson({"L2", {"C1", "C9"}, "S2", {"T9"}, 1, 0.2}, school, m.ids, settings)));
        const Json lessons = s.select("lessons", "order=display_order.asc");
        QCOMPARE(lessons.size(), size_t(2));
        QCOMPARE(lessons[0]["teacher_id"].get<std::string>(), m.ids->teachers["T1"].toStdString());
        QCOMPARE(lessons[0]["partner_teacher_id"].get<std::string>(), m.ids->teachers["T2"].toStdString());
        QCOMPARE(lessons[0]["is_merged_classes"].get<bool>(), true);
        QCOMPARE(lessons[0]["periods_count"].get<int>(), 2);
        QCOMPARE(lessons[0]["duration"].get<int>(), 2);
        QVERIFY(lessons[1]["teacher_id"].is_null());  // vacant
        QCOMPARE(lessons[1]["is_merged_classes"].get<bool>(), false);
        QCOMPARE(lessons[1]["periods_count"].get<int>(), 1);

        // Cards.
        runTask(service.importClassroom({"R1", "مختبر"}, school, m.ids, m.rooms));
        settings.workDays = {QStringLiteral("الأحد"), QStringLiteral("الاثنين")};
        settings.periodsCount = 7;
        QList<AscCard> cards = {
            {"L1", 1, "10", {"R9", "R1"}},  // room: the first id only, not imported → none
            {"L1", 2, "01010", {"R1"}},     // day 1
            {"L1", 1, "001", {}},           // third day of two: skipped
            {"L1", 8, "1", {}},             // period 8 of 7: skipped
            {"L9", 1, "1", {}},             // lesson not imported: skipped
            {"L1", 1, "10", {}},            // the same cell again: written once
        };
        AscCardImport result = runTask(service.importAllScheduleCards(cards, school, m.ids, settings));
        QCOMPARE(result.written, 2);
        QCOMPARE((QList<int>{result.outsideDays, result.outsidePeriods, result.withoutLesson, result.repeated,
                             result.alreadyPlaced, result.refused}),
                 (QList<int>{1, 1, 1, 1, 0, 0}));
        // Pressed again: nothing new; the two written before count as imported, not as left out.
        result = runTask(service.importAllScheduleCards(cards, school, m.ids, settings));
        QCOMPARE(result.written, 0);
        QCOMPARE(result.importedBefore, 2);
        QCOMPARE(result.alreadyPlaced, 0);
        QCOMPARE(result.leftOut(), 4);
        // A slot placed elsewhere on a card's cell: the card is not written over it.
        Json handPlaced = Json::object();
        handPlaced["lesson_id"] = m.ids->lessons["L1"].toStdString();
        handPlaced["schedule_version"] = 1;
        handPlaced["day_index"] = 1;
        handPlaced["period_index"] = 5;
        s.insert(QStringLiteral("schedule_slots"), Json::array({handPlaced}));
        result = runTask(service.importAllScheduleCards({{"L1", 6, "01", {}}}, school, m.ids, settings));
        QCOMPARE(result.written, 0);
        QCOMPARE(result.alreadyPlaced, 1);
        s.remove(QStringLiteral("schedule_slots"), OwnerSession::idOf(s.select("schedule_slots", "period_index=eq.5").at(0)));
        const Json slotRows = s.select("schedule_slots", "order=day_index.asc");
        QCOMPARE(slotRows.size(), size_t(2));
        QVERIFY(slotRows[0]["assigned_room_id"].is_null());
        QCOMPARE(slotRows[1]["assigned_room_id"].get<std::string>(), m.ids->classrooms["R1"].toStdString());

        // A card whose lesson the backend refuses: its request goes again block by block, the rest are
        // written, and the refused card is named with the refusal, not counted as left out.
        m.ids->lessons.insert("LX", QStringLiteral("00000000-0000-0000-0000-000000000000"));
        QList<AscCard> mixed = {{"L1", 3, "1", {}}, {"LX", 3, "1", {}}, {"L1", 4, "1", {}}};
        result = runTask(service.importAllScheduleCards(mixed, school, m.ids, settings));
        QCOMPARE(result.written, 2);
        QCOMPARE(result.refused, 1);
        QCOMPARE(result.leftOut(), 0);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures[0].index, 1);
        QVERIFY(result.failures[0].reason.contains(QStringLiteral("23503")));
        QCOMPARE(s.select("schedule_slots").size(), size_t(4));
    }

    // The stored work days are read as the timetables read them: repeated and unknown days left out, the
    // default week (five days) when none is stored. They decide each card's day and the week's periods.
    void storedWorkDaysAreNormalised() {
        OwnerSession s(backend);
        const Repositories repositories(s.client());
        AscImportService service(repositories);
        Maps m;
        const QString school = s.schoolId();
        runTask(service.importSubject({"S1", "رياضيات"}, school, m.ids, m.subjects));
        runTask(service.importClass({"C1", "أول"}, school, m.ids, m.classes));
        School settings;
        settings.activeScheduleVersion = 1;
        settings.periodsCount = 7;

        // No days stored: a week of 5 × 7 periods holds the file's 20.
        QVERIFY(runTask(service.importLesson({"L1", {"C1"}, "S1", {}, 1, 20}, school, m.ids, settings)));
        QCOMPARE(s.select("lessons")[0]["periods_count"].get<int>(), 20);
        const QList<AscCard> fifthDay = {{"L1", 1, "00001", {}}};
        QCOMPARE(runTask(service.importAllScheduleCards(fifthDay, school, m.ids, settings)).written, 1);

        // Sunday twice and a name that is no day: a week of two days, so the third day is outside.
        settings.workDays = {QStringLiteral("الأحد"), QStringLiteral("الأحد"), QStringLiteral("Funday"),
                             QStringLiteral("الاثنين")};
        const QList<AscCard> cards = {{"L1", 2, "001", {}}, {"L1", 2, "01", {}}};
        const AscCardImport result = runTask(service.importAllScheduleCards(cards, school, m.ids, settings));
        QCOMPARE(result.written, 1);
        QCOMPARE(result.outsideDays, 1);
        QStringList cells;
        for (const Json& r : s.select("schedule_slots"))
            cells << QStringLiteral("%1.%2").arg(r["day_index"].get<int>()).arg(r["period_index"].get<int>());
        cells.sort();
        QCOMPARE(cells, (QStringList{"1.1", "4.0"}));
    }

    // A list row in right to left: the label stands beside the mark at the row's start (right), not beside
    // the button at its end (left), and in left to right the other way round.
    void rowLabelBesideItsMark() {
        const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
        const auto restore = qScopeGuard([before] { QGuiApplication::setLayoutDirection(before); });
        for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
            // A painter takes the application's direction, as in the application.
            QGuiApplication::setLayoutDirection(direction);
            AscItemsModel model;
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setItems({QStringLiteral("رياضيات")}, [](int) { return false; });
            QListView view;
            view.setLayoutDirection(direction);
            view.setModel(&model);
            view.setItemDelegate(new AscItemDelegate(&view));
            view.resize(700, 120);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            const QRect row = view.visualRect(model.index(0, 0));
            const QImage image = view.viewport()->grab().toImage();
            // The dark ink between the button and the mark: the label's only.
            const QRect button = AscItemDelegate::buttonRect(row.adjusted(4, 3, -4, -3), direction);
            int first = -1, last = -1;
            for (int x = 0; x < image.width(); ++x) {
                if (button.contains(x, row.center().y()))
                    continue;
                for (int y = row.top() + 8; y < row.bottom() - 8; ++y) {
                    const QRgb px = image.pixel(x, y);
                    if (qGray(px) < 100 && qAbs(qRed(px) - qBlue(px)) < 30) {
                        if (first < 0)
                            first = x;
                        last = x;
                        break;
                    }
                }
            }
            QVERIFY(first >= 0);
            if (direction == Qt::RightToLeft)
                QVERIFY2(last > row.right() - 120, qPrintable(QStringLiteral("label ends at %1 of %2").arg(last).arg(row.right())));
            else
                QVERIFY2(first < row.left() + 120, qPrintable(QStringLiteral("label starts at %1").arg(first)));
        }
    }

    // The file's name and the names in it are outside input, shown as they stand: a name that starts like
    // markup is no markup in the file's label, a row's hint or the file's details ("b>&amp" as it stands).
    void fileNamesAsTyped() {
        const QString name = QStringLiteral("حسن <b>&amp; سعيد");
        const QString typed = QStringLiteral("b>&amp");
        OwnerSession s(backend);
        ScreenRig rig(s);
        rig.window.setLayoutDirection(Qt::RightToLeft);
        rig.screen->resize(rig.window.size());
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="حسن &lt;b&gt;&amp;amp; سعيد">
  <subjects><subject id="S" name="فيزياء"/></subjects>
  <teachers><teacher id="T" name="حسن &lt;b&gt;&amp;amp; سعيد"/></teachers>
  <classes><class id="C" name="العاشر أ"/></classes>
  <cards/>
</timetable>)";
        runTask(rig.screen->loadFile(file, name + QStringLiteral(".xml")));
        QVERIFY(!rig.screen->error());
        QCOMPARE(plain(rig.screen->model(AscImportScreen::TeachersTab)->index(0).data().toString()), name);

        auto* fileLabel = rig.screen->findChild<QLabel*>(QStringLiteral("ascFileName"));
        QVERIFY2(paintedTextOf(fileLabel).contains(typed), qPrintable(paintedTextOf(fileLabel)));

        // The teacher's row: its hint, shown by the pointer resting on it.
        rig.screen->tabs()->setCurrentIndex(AscImportScreen::TeachersTab);
        auto* list = rig.screen->findChild<QListView*>(QStringLiteral("ascList_%1").arg(int(AscImportScreen::TeachersTab)));
        QTRY_VERIFY(list->isVisible());
        const QString tip = toolTipPaintedAt(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY2(tip.contains(typed), qPrintable(tip));

        // The file's details: its version, a bold label.
        rig.screen->tabs()->setCurrentIndex(AscImportScreen::MoreTab);
        auto* card = rig.screen->findChild<QWidget*>(QStringLiteral("ascMetaCard"));
        QTRY_VERIFY(card->isVisible());
        QVERIFY2(paintedTextOf(card).contains(typed), qPrintable(paintedTextOf(card)));
    }

    // The six count boxes show whole, borders and all, at the screen's width in a 1280 and a 1600 window.
    void countBoxesShowWhole() {
        // In the interface's own font, whose lines are taller than the test platform's.
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([before] { QApplication::setFont(before); });
        QFont font(theme::registerFonts());
        font.setPointSize(11);
        QApplication::setFont(font);
        OwnerSession s(backend);
        ScreenRig rig(s);
        rig.window.setLayoutDirection(Qt::RightToLeft);
        runTask(rig.screen->loadFile(fixture("school-utf8.xml"), QStringLiteral("school.xml")));
        for (const QSize size : {QSize(1280 - 220, 800), QSize(1600 - 220, 1000)}) {
            rig.window.resize(size);
            rig.screen->resize(size);
            QCoreApplication::processEvents();
            const QList<QWidget*> boxes = rig.screen->findChildren<QWidget*>(QStringLiteral("statChip"));
            QCOMPARE(boxes.size(), 6);
            auto* area = qobject_cast<QScrollArea*>(boxes.first()->parentWidget()->parentWidget()->parentWidget());
            QVERIFY(area);
            for (QWidget* box : boxes) {
                const QRect shown(box->mapTo(area->viewport(), QPoint(0, 0)), box->size());
                QVERIFY2(shown.top() >= 0 && shown.bottom() < area->viewport()->height(),
                         qPrintable(QStringLiteral("%1..%2 in %3 at %4").arg(shown.top()).arg(shown.bottom())
                                        .arg(area->viewport()->height()).arg(size.width())));
            }
            if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
                area->grab().save(QStringLiteral("%1/asc-counts-%2.png").arg(folder).arg(size.width()));
        }
    }

    void screenTabByTab() {
        OwnerSession s(backend);
        s.subject(QStringLiteral("الرياضيات"));
        ScreenRig rig(s);
        AscImportScreen* screen = rig.screen;
        QVERIFY(screen->lookupsReady());

        // A file that is not an export: the banner, then a good file clears it.
        runTask(screen->loadFile("<school/>", QStringLiteral("bad.xml")));
        // The Arabic message in a right-to-left line, the file's name isolated; no Latin class name first.
        QCOMPARE(*screen->error(), QChar(0x200F) + QStringLiteral("الجذر المتوقع timetable وليس ") +
                                       QChar(0x2068) + QStringLiteral("school") + QChar(0x2069));
        QVERIFY(!screen->tabs()->isVisible());
        runTask(screen->loadFile(fixture("school-windows-1256.xml"), QStringLiteral("school.xml")));
        QVERIFY(!screen->error());
        QVERIFY(screen->tabs()->isVisible());
        const AscTimetableData& d = *screen->data();
        QAbstractItemModelTester classesTester(screen->model(AscImportScreen::ClassesTab), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // The plan and the timetable before anything else: nothing written, and every line said to be left out.
        runTask(screen->importAll(AscImportScreen::PlanTab));
        QCOMPARE(d.lessons.size(), qsizetype(6));
        QCOMPARE(rig.lastMessage(), QStringLiteral("تم استيراد الخطة الدراسية\nلم تُستورد 6 أسطر خطة: 6 لم تُستورد مادتها"));
        QVERIFY(screen->idMaps().lessons.isEmpty());
        runTask(screen->_importAllSlots());
        QVERIFY(rig.lastMessage().startsWith(QStringLiteral("تم استيراد مواضع الجدول (0 فتحة)\nلم تُستورد ")));

        runTask(screen->importAll(AscImportScreen::ClassesTab));
        runTask(screen->importAll(AscImportScreen::SubjectsTab));
        runTask(screen->importAll(AscImportScreen::TeachersTab));
        runTask(screen->importAll(AscImportScreen::ClassroomsTab));
        runTask(screen->importAll(AscImportScreen::PlanTab));
        QCOMPARE(screen->idMaps().classes.size(), d.classes.size());
        QCOMPARE(rig.classes.classes().size(), d.classes.size());  // the providers followed
        QVERIFY(screen->model(AscImportScreen::ClassesTab)->index(0).data(AscItemsModel::ImportedRole).toBool());
        QVERIFY(!screen->idMaps().lessons.isEmpty());
        runTask(screen->_importAllSlots());
        QVERIFY(rig.lastMessage().startsWith(QStringLiteral("تم استيراد مواضع الجدول (")));
        QVERIFY(!rig.lastMessage().contains(QStringLiteral("(0 ")));
        const size_t slotCount = s.select("schedule_slots").size();
        QVERIFY(slotCount > 0);
        runTask(screen->_importAllSlots());
        QCOMPARE(s.select("schedule_slots").size(), slotCount);  // pressed twice: no duplicate

        // The school's own "الرياضيات" was linked, not copied.
        QCOMPARE(s.select("subjects", "name=eq.الرياضيات").size(), size_t(1));

        // A second file in the same visit keeps the marks.
        runTask(screen->loadFile(fixture("school-utf8.xml"), QStringLiteral("again.xml")));
        QVERIFY(screen->model(AscImportScreen::ClassesTab)->index(0).data(AscItemsModel::ImportedRole).toBool());

        // A new visit shows the file's items stored by the first as imported.
        ScreenRig again(s);
        runTask(again.screen->loadFile(fixture("school-windows-1256.xml"), QStringLiteral("again.xml")));
        QVERIFY(!screen->idMaps().lessons.isEmpty());
        QCOMPARE(again.screen->idMaps().classes, screen->idMaps().classes);
        QCOMPARE(again.screen->idMaps().teachers, screen->idMaps().teachers);
        QCOMPARE(again.screen->idMaps().classrooms, screen->idMaps().classrooms);
        QCOMPARE(again.screen->idMaps().lessons, screen->idMaps().lessons);
        for (int row = 0; row < again.screen->model(AscImportScreen::PlanTab)->rowCount(); ++row)
            QCOMPARE(again.screen->model(AscImportScreen::PlanTab)->index(row).data(AscItemsModel::ImportedRole).toBool(),
                     screen->idMaps().lessons.contains(again.screen->data()->lessons.at(row).id));
    }

    // Cards the school's day has no period for, and a card given twice, are named in the result line.
    // An export with alternating-week cards (two cards of one teacher in one period, "weeks" 10 and 01):
    // imported, the master warns of the second card of each such period, and the class and teacher
    // timetables show every period each class and teacher holds in the database (a kept-aside one
    // drawn as such), also where no other lesson of the class stands.
    void alternatingWeekCardsShowEveryBusyPeriod() {
        OwnerSession s(backend);
        {
            ScreenRig rig(s);
            runTask(rig.screen->loadFile(alternatingWeeksExport(), QStringLiteral("weeks.xml")));
            QVERIFY(!rig.screen->error());
            for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                             AscImportScreen::PlanTab})
                runTask(rig.screen->importAll(tab));
            runTask(rig.screen->_importAllSlots());
        }
        // What the database holds: the cells of every class and teacher.
        QHash<QString, QPair<QString, QStringList>> lessonOf;  // id → teacher, classes
        for (const Json& l : s.select("lessons")) {
            QStringList classes;
            for (const Json& c : l["class_ids"])
                classes << QString::fromStdString(c.get<std::string>());
            lessonOf.insert(QString::fromStdString(l["id"].get<std::string>()),
                            {l["teacher_id"].is_null() ? QString() : QString::fromStdString(l["teacher_id"].get<std::string>()),
                             classes});
        }
        QHash<QString, QSet<QPair<int, int>>> stored;  // class or teacher id → (day, period)
        const Json slotRows = s.select("schedule_slots");
        QCOMPARE(slotRows.size(), size_t(10));
        for (const Json& r : slotRows) {
            const auto& [teacher, classes] = lessonOf.value(QString::fromStdString(r["lesson_id"].get<std::string>()));
            const QPair<int, int> cell{r["day_index"].get<int>(), r["period_index"].get<int>()};
            stored[teacher].insert(cell);
            for (const QString& c : classes)
                stored[c].insert(cell);
        }

        TestServices services(s.client());
        QWidget window;
        MasterTimetableScreen* master = new MasterTimetableScreen(s.schoolId(), timetableScreenInputs(services.services), &window);
        window.resize(1400, 800);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!master->state().isLoading(), 20000);
        QCOMPARE(master->state().editor().slotMap().keptAside.size(), 2);
        QVERIFY(MessageBar::of(master)->current().text.startsWith(QStringLiteral("تنبيه: حصتان")));

        for (const WeekView view : {WeekView::Classes, WeekView::Teachers}) {
            QWidget host;
            auto* screen = new WeekTimetableScreen(view, s.schoolId(), timetableScreenInputs(services.services), &host);
            host.resize(1400, 800);
            host.show();
            QTRY_VERIFY_WITH_TIMEOUT(!screen->state().isLoading(), 20000);
            const QList<QString> ids = [&] {
                QList<QString> out;
                if (view == WeekView::Classes)
                    for (const ClassModel& c : services.classes.classes())
                        out << c.id;
                else
                    for (const Teacher& t : services.teachers.teachers())
                        out << t.id;
                return out;
            }();
            QCOMPARE(ids.size(), 3);
            int keptAside = 0;
            for (const QString& id : ids) {
                screen->state().setSelectedId(id);
                QSet<QPair<int, int>> shown;
                for (int d = 0; d < screen->model().rowCount(); ++d)
                    for (int p = 0; p < screen->model().columnCount(); ++p) {
                        const TimetableCell cell =
                            screen->model().index(d, p).data(TimetableCellRole).value<TimetableCell>();
                        if (cell.content == TimetableCell::Content::Block)
                            shown.insert({d, p});
                        keptAside += cell.keptAside ? 1 : 0;
                    }
                QCOMPARE(shown, stored.value(id));
            }
            // Class view: both second cards show in their classes; teacher view: behind the first.
            QCOMPARE(keptAside, view == WeekView::Classes ? 2 : 0);
        }
    }

    void screenSaysWhichCardsWereLeftOut() {
        OwnerSession s(backend);
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 6}});
        ScreenRig rig(s);
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S" name="فيزياء"/></subjects>
  <teachers><teacher id="T" name="سعيد الحربي"/></teachers>
  <classes><class id="C" name="العاشر أ"/></classes>
  <lessons><lesson id="L" classids="C" subjectid="S" teacherids="T" periodspercard="1" periodsperweek="5"/></lessons>
  <cards>
    <card lessonid="L" period="1" days="10000" classroomids=""/>
    <card lessonid="L" period="1" days="10000" classroomids=""/>
    <card lessonid="L" period="2" days="01000" classroomids=""/>
    <card lessonid="L" period="7" days="00100" classroomids=""/>
    <card lessonid="L" period="9" days="00010" classroomids=""/>
  </cards>
</timetable>)";
        runTask(rig.screen->loadFile(file, QStringLiteral("periods.xml")));
        QVERIFY(!rig.screen->error());
        for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                         AscImportScreen::PlanTab})
            runTask(rig.screen->importAll(tab));
        runTask(rig.screen->_importAllSlots());
        QCOMPARE(plain(rig.lastMessage()), QStringLiteral("تم استيراد مواضع الجدول (2 فتحة)\nلم تُستورد 3 بطاقة: "
                                                          "2 في حصص خارج عدد الحصص اليومية (6)، 1 مكررة في الملف\n"
                                                          "دروس لم تكتمل (تُركت كتلتها كاملة لأنها تتجاوز الحصص اليومية): "
                                                          "«فيزياء — العاشر أ»"));
        // Not told as a success: cards were left out.
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::MissingInput);
        QCOMPARE(s.select("schedule_slots").size(), size_t(2));
    }

    // A large export whose lessons each have more cards than their weekly periods: the timetable tab names
    // hundreds of left-out cards. In the shell's host at 1280 × 800 the window keeps its size, the screen
    // fits it (its button in sight), and the list scrolls inside the tab down to its last card.
    void largeTimetableResultScrollsInItsTab() {
        OwnerSession s(backend);
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 6}});
        ScreenRig rig(s);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* host = new ScreenHost;
        column->addWidget(host);
        host->stack()->addWidget(rig.screen);
        rig.window.hide();
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize given = window.size();

        QByteArray file = largeAscExport(60);
        file.replace("periodsperweek=\"10.0\"", "periodsperweek=\"5.0\"");
        runTask(rig.screen->loadFile(file, QStringLiteral("large.xml")));
        QVERIFY(!rig.screen->error());
        rig.screen->tabs()->setCurrentIndex(AscImportScreen::ScheduleTab);
        rig.importEveryTab();
        QTest::qWait(50);
        QCOMPARE(window.size(), given);
        QCOMPARE(host->verticalScrollBar()->maximum(), 0);
        // The bar says the head of it, and where the rest is.
        QVERIFY2(plain(MessageBar::of(&window)->current().text).endsWith(QStringLiteral("\n… و299 سطر غيرها في التبويب")),
                 qPrintable(MessageBar::of(&window)->current().text));
        auto* button = rig.screen->findChild<QPushButton*>(QStringLiteral("ascImportSlots"));
        QVERIFY(QRect(QPoint(0, 0), window.size()).contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size())));

        // Every counted card is named, and the last of them can be scrolled to.
        const QString result = plain(rig.screen->resultText(AscImportScreen::ScheduleTab));
        QVERIFY2(result.contains(QStringLiteral("300 تزيد على حصص الدرس الأسبوعية")), qPrintable(result.left(300)));
        QCOMPARE(result.count(QStringLiteral("\n• ")), 300);
        auto* label = rig.screen->findChild<QLabel*>(QStringLiteral("ascResult_%1").arg(int(AscImportScreen::ScheduleTab)));
        auto* area = rig.screen->findChild<QScrollArea*>(label->objectName() + QStringLiteral("Scroll"));
        QVERIFY(label->isVisible() && area);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCOMPARE(label->mapTo(area->viewport(), QPoint(0, label->height())).y(), area->viewport()->height());
    }

    // An alternating-week export places a lesson's block once in each week: a lesson takes the cards of
    // the week holding most of them (the first of equals) and never more slots than its weekly periods;
    // the others are counted in the orange result line with their reason.
    void cardsBeyondALessonsWeekAreLeftOut() {
        OwnerSession s(backend);
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 9}});
        ScreenRig rig(s);
        // L1: 2 periods a week, Monday 8–9 in week A and Monday 1–2 in week B. L2: 3 a week, all in week B
        // (Tuesday's every week), one more card in week A. L3: 1 a week, two cards, no weeks.
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S1" name="فيزياء"/><subject id="S2" name="كيمياء"/><subject id="S3" name="أحياء"/></subjects>
  <teachers><teacher id="T1" name="سعيد"/><teacher id="T2" name="خالد"/></teachers>
  <classes><class id="C" name="العاشر أ"/></classes>
  <lessons>
    <lesson id="L1" classids="C" subjectid="S1" teacherids="T1" periodspercard="2" periodsperweek="2"/>
    <lesson id="L2" classids="C" subjectid="S2" teacherids="T2" periodspercard="1" periodsperweek="3"/>
    <lesson id="L3" classids="C" subjectid="S3" teacherids="T2" periodspercard="1" periodsperweek="1"/>
  </lessons>
  <cards>
    <card lessonid="L1" period="8" days="01000" weeks="10" classroomids=""/>
    <card lessonid="L1" period="9" days="01000" weeks="10" classroomids=""/>
    <card lessonid="L1" period="1" days="01000" weeks="01" classroomids=""/>
    <card lessonid="L1" period="2" days="01000" weeks="01" classroomids=""/>
    <card lessonid="L2" period="4" days="00010" weeks="10" classroomids=""/>
    <card lessonid="L2" period="3" days="10000" weeks="01" classroomids=""/>
    <card lessonid="L2" period="1" days="00100" weeks="11" classroomids=""/>
    <card lessonid="L2" period="5" days="00010" weeks="01" classroomids=""/>
    <card lessonid="L3" period="6" days="10000" classroomids=""/>
    <card lessonid="L3" period="6" days="00001" classroomids=""/>
  </cards>
</timetable>)";
        runTask(rig.screen->loadFile(file, QStringLiteral("weeks.xml")));
        QVERIFY(!rig.screen->error());
        for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                         AscImportScreen::PlanTab})
            runTask(rig.screen->importAll(tab));
        runTask(rig.screen->_importAllSlots());
        QCOMPARE(plain(rig.lastMessage()), QStringLiteral("تم استيراد مواضع الجدول (6 فتحة)\nلم تُستورد 4 بطاقة: "
                                                          "3 من أسبوع آخر (الجدول بأسابيع متناوبة)، "
                                                          "1 تزيد على حصص الدرس الأسبوعية\n"
                                                          "• «أحياء — العاشر أ» يوم الخميس الحصة 6: "
                                                          "تزيد على حصص الدرس الأسبوعية"));
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::MissingInput);

        QHash<QString, QString> subjectOfLesson;
        QHash<QString, QString> subjectName;
        for (const Json& r : s.select("subjects"))
            subjectName.insert(json::textOr(r, "id"), json::textOr(r, "name"));
        for (const Json& r : s.select("lessons"))
            subjectOfLesson.insert(json::textOr(r, "id"), subjectName.value(json::textOr(r, "subject_id")));
        QStringList cells;
        for (const Json& r : s.select("schedule_slots"))
            cells << QStringLiteral("%1@%2.%3")
                         .arg(subjectOfLesson.value(json::textOr(r, "lesson_id")))
                         .arg(r["day_index"].get<int>())
                         .arg(r["period_index"].get<int>());
        cells.sort();
        QStringList expected{QStringLiteral("فيزياء@1.7"), QStringLiteral("فيزياء@1.8"), QStringLiteral("كيمياء@0.2"),
                             QStringLiteral("كيمياء@2.0"), QStringLiteral("كيمياء@3.4"), QStringLiteral("أحياء@0.5")};
        expected.sort();
        QCOMPARE(cells, expected);
    }

    // A lesson's consecutive cards on one day are one block (cut into pieces of its periods per block),
    // stored whole or left out whole when the school's day is shorter than the file's, and the lessons
    // left incomplete are named.
    void blocksAreStoredWhole() {
        OwnerSession s(backend);
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 10}});
        ScreenRig rig(s);
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S1" name="فيزياء"/><subject id="S2" name="كيمياء"/><subject id="S3" name="أحياء"/>
    <subject id="S4" name="رياضيات"/><subject id="S5" name="لغة"/></subjects>
  <teachers><teacher id="T" name="سعيد"/></teachers>
  <classes><class id="C1" name="أ"/><class id="C2" name="ب"/><class id="C3" name="ج"/><class id="C4" name="د"/>
    <class id="C5" name="هـ"/></classes>
  <lessons>
    <lesson id="LAB" classids="C1" subjectid="S1" teacherids="T" periodspercard="3" periodsperweek="3"/>
    <lesson id="D1" classids="C2" subjectid="S2" teacherids="T" periodspercard="2" periodsperweek="4"/>
    <lesson id="D2" classids="C3" subjectid="S3" teacherids="T" periodspercard="2" periodsperweek="4"/>
    <lesson id="ONE" classids="C4" subjectid="S4" teacherids="T" periodspercard="1" periodsperweek="2"/>
    <lesson id="BB" classids="C5" subjectid="S5" teacherids="T" periodspercard="2" periodsperweek="4"/>
  </lessons>
  <cards>
    <card lessonid="LAB" period="9" days="01000" classroomids=""/>
    <card lessonid="LAB" period="11" days="01000" classroomids=""/>
    <card lessonid="LAB" period="10" days="01000" classroomids=""/>
    <card lessonid="D1" period="10" days="10000" classroomids=""/>
    <card lessonid="D1" period="11" days="10000" classroomids=""/>
    <card lessonid="D1" period="10" days="00100" classroomids=""/>
    <card lessonid="D1" period="11" days="00100" classroomids=""/>
    <card lessonid="D2" period="3" days="10000" classroomids=""/>
    <card lessonid="D2" period="4" days="10000" classroomids=""/>
    <card lessonid="D2" period="10" days="00010" classroomids=""/>
    <card lessonid="D2" period="11" days="00010" classroomids=""/>
    <card lessonid="ONE" period="10" days="00001" classroomids=""/>
    <card lessonid="ONE" period="11" days="00001" classroomids=""/>
    <card lessonid="BB" period="8" days="00010" classroomids=""/>
    <card lessonid="BB" period="9" days="00010" classroomids=""/>
    <card lessonid="BB" period="10" days="00010" classroomids=""/>
    <card lessonid="BB" period="11" days="00010" classroomids=""/>
  </cards>
</timetable>)";
        runTask(rig.screen->loadFile(file, QStringLiteral("blocks.xml")));
        QVERIFY(!rig.screen->error());
        importLists(rig.screen);
        runTask(rig.screen->_importAllSlots());
        QCOMPARE(plain(rig.screen->resultText(AscImportScreen::ScheduleTab)),
                 QStringLiteral("تم استيراد مواضع الجدول (5 فتحة)\nلم تُستورد 12 بطاقة: 12 في حصص خارج عدد الحصص اليومية (10)\n"
                                "دروس لم تكتمل (تُركت كتلتها كاملة لأنها تتجاوز الحصص اليومية): «فيزياء — أ»، "
                                "«كيمياء — ب»، «أحياء — ج»، «رياضيات — د»، «لغة — هـ»"));
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::MissingInput);

        QHash<QString, QString> subjectOfLesson;
        QHash<QString, QString> subjectName;
        for (const Json& r : s.select("subjects"))
            subjectName.insert(json::textOr(r, "id"), json::textOr(r, "name"));
        for (const Json& r : s.select("lessons"))
            subjectOfLesson.insert(json::textOr(r, "id"), subjectName.value(json::textOr(r, "subject_id")));
        QStringList cells;
        for (const Json& r : s.select("schedule_slots"))
            cells << QStringLiteral("%1@%2.%3")
                         .arg(subjectOfLesson.value(json::textOr(r, "lesson_id")))
                         .arg(r["day_index"].get<int>())
                         .arg(r["period_index"].get<int>());
        cells.sort();
        QStringList expected{QStringLiteral("أحياء@0.2"), QStringLiteral("أحياء@0.3"), QStringLiteral("رياضيات@4.9"),
                             QStringLiteral("لغة@3.7"), QStringLiteral("لغة@3.8")};
        expected.sort();
        QCOMPARE(cells, expected);
    }

    // A whole-tab import that the server stops part-way says where and why on the tab, in red, and is never
    // worded as a file that could not be read; pressing "استيراد الكل" again goes on from there. A line the
    // database refuses for what it holds is named with the refusal, never counted as left out, and the
    // others are still written.
    void refusalsAreNamedAndTheImportGoesOn() {
        OwnerSession s(backend);
        FailingProxy proxy(backend.url());
        SessionClient session(proxy.url(), backend, s.owner);
        ScreenRig rig(s, *session.client);
        AscImportScreen* screen = rig.screen;
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S1" name="فيزياء"/><subject id="S2" name="كيمياء"/></subjects>
  <teachers><teacher id="T" name="سعيد"/></teachers>
  <classes><class id="C1" name="أ"/><class id="C2" name="ب"/><class id="C3" name="ج"/><class id="C4" name="د"/></classes>
  <lessons>
    <lesson id="L1" classids="C1" subjectid="S1" teacherids="T" periodspercard="1" periodsperweek="2"/>
    <lesson id="L2" classids="C2" subjectid="S2" teacherids="T" periodspercard="1" periodsperweek="2"/>
    <lesson id="L3" classids="C3" subjectid="S1" teacherids="T" periodspercard="1" periodsperweek="2"/>
  </lessons>
  <cards>
    <card lessonid="L1" period="1" days="10000" classroomids=""/>
    <card lessonid="L1" period="2" days="01000" classroomids=""/>
    <card lessonid="L3" period="3" days="10000" classroomids=""/>
  </cards>
</timetable>)";
        runTask(screen->loadFile(file, QStringLiteral("school.xml")));
        QVERIFY(!screen->error());
        const auto result = [screen](AscImportScreen::Tab tab) { return plain(screen->resultText(tab)); };
        const QString again = QStringLiteral("؛ اضغط «استيراد الكل» مرة أخرى لمتابعة الباقي.");

        // The third class's write fails on the server: two stored, the stop named on the tab.
        proxy.failFrom(QStringLiteral("POST /rest/v1/classes"), 3);
        runTask(screen->importAll(AscImportScreen::ClassesTab));
        QVERIFY2(result(AscImportScreen::ClassesTab).startsWith(QStringLiteral("توقف الاستيراد عند الفصل «ج»: ")),
                 qPrintable(result(AscImportScreen::ClassesTab)));
        QVERIFY(result(AscImportScreen::ClassesTab).endsWith(QStringLiteral("\nاستُورد 2 وبقي 2 فصل") + again));
        QVERIFY(!result(AscImportScreen::ClassesTab).contains(QStringLiteral("الملف")));
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::Failure);
        // It stays on the tab after the window's bar has gone.
        QVERIFY(screen->findChild<QLabel*>(QStringLiteral("ascResult_0"))->isVisibleTo(screen->tabs()));
        QCOMPARE(screen->idMaps().classes.size(), 2);
        // Pressed again: the other two, none twice.
        proxy.stopFailing();
        runTask(screen->importAll(AscImportScreen::ClassesTab));
        QCOMPARE(result(AscImportScreen::ClassesTab), QStringLiteral("تم استيراد الفصول"));
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/classes")), 5);
        QCOMPARE(s.select("classes").size(), size_t(4));

        // One row's import that fails names the item and the reason, not the file.
        proxy.failRequests(QStringLiteral("POST /rest/v1/subjects"));
        runTask(screen->importItem(AscImportScreen::SubjectsTab, 1));
        QVERIFY2(result(AscImportScreen::SubjectsTab).startsWith(QStringLiteral("تعذّر استيراد المادة «كيمياء»: ")),
                 qPrintable(result(AscImportScreen::SubjectsTab)));
        QVERIFY(!result(AscImportScreen::SubjectsTab).contains(QStringLiteral("الملف")));
        proxy.stopFailing();
        runTask(screen->importAll(AscImportScreen::SubjectsTab));
        QCOMPARE(result(AscImportScreen::SubjectsTab), QStringLiteral("تم استيراد المواد"));
        runTask(screen->importAll(AscImportScreen::TeachersTab));
        // كيمياء is gone from the database: its line is refused for itself. The third line's write fails on
        // the server and stops the import.
        s.remove(QStringLiteral("subjects"), screen->idMaps().subjects.value(QStringLiteral("S2")));
        proxy.failFrom(QStringLiteral("POST /rest/v1/lessons"), 3);
        runTask(screen->importAll(AscImportScreen::PlanTab));
        const QString plan = result(AscImportScreen::PlanTab);
        QVERIFY2(plan.startsWith(QStringLiteral("توقف الاستيراد عند سطر الخطة «فيزياء — ج»: ")), qPrintable(plan));
        QVERIFY(plan.contains(QStringLiteral("\nاستُورد 1 وبقي سطر خطة واحد") + again));
        QVERIFY(plan.contains(QStringLiteral("\nتعذّر حفظ سطر خطة واحد: «كيمياء — ب» (")));
        QVERIFY(!plan.contains(QStringLiteral("لم تُستورد")));
        proxy.stopFailing();
        runTask(screen->importAll(AscImportScreen::PlanTab));
        QVERIFY2(result(AscImportScreen::PlanTab).startsWith(QStringLiteral("تم استيراد الخطة الدراسية\nتعذّر حفظ سطر خطة واحد: «كيمياء — ب» (")),
                 qPrintable(result(AscImportScreen::PlanTab)));
        QCOMPARE(s.select("lessons").size(), size_t(2));

        // The timetable's write fails on the server: nothing stored, the cards said to be not sent; again: all.
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"));
        runTask(screen->_importAllSlots());
        QVERIFY2(result(AscImportScreen::ScheduleTab).startsWith(QStringLiteral("توقف استيراد مواضع الجدول بعد حفظ 0 فتحة: ")),
                 qPrintable(result(AscImportScreen::ScheduleTab)));
        QVERIFY(result(AscImportScreen::ScheduleTab).endsWith(QStringLiteral("\nلم تُرسل 3 بطاقة") + again));
        proxy.stopFailing();
        runTask(screen->_importAllSlots());
        QCOMPARE(result(AscImportScreen::ScheduleTab), QStringLiteral("تم استيراد مواضع الجدول (3 فتحة)"));
        QCOMPARE(s.select("schedule_slots").size(), size_t(3));
    }

    // An answer lost on its way back, three ways: cut after its status; the connection closed before a byte
    // of it, the application sending the request again under its rows' ids (the transport never does) and
    // that send answered; every send's connection closed, the application giving up after its send again. Each tab's import goes on past the lost answer and writes
    // no row twice: the resend is refused on the row's key and taken as stored, and a request that got no
    // answer is looked up. Each tab's rows are in the school once, its message is the whole tab's, the teacher
    // whose answer was lost keeps its number, and the cards sit on the plan lines stored, counted as stored.
    void lostAnswersStoreEachRowOnce_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("cut after its status") << 0;
        QTest::newRow("closed, the resend answered") << 1;
        QTest::newRow("closed on every send") << 2;
    }
    void lostAnswersStoreEachRowOnce() {
        QFETCH(int, way);
        OwnerSession s(backend);
        FailingProxy proxy(backend.url());
        SessionClient session(proxy.url(), backend, s.owner);
        ScreenRig rig(s, *session.client);
        AscImportScreen* screen = rig.screen;
        const auto loseNextAnswer = [&](const QString& request) {
            if (way == 0)
                proxy.cutAnswers(request, 1);
            else
                proxy.closeBeforeAnswer(request, way == 1 ? 1 : 20);
        };
        // A number no other school of the shared server holds (the numbers' index spans every school).
        const QByteArray mobile = "05" + QByteArray::number(QRandomGenerator::global()->bounded(10000000, 99999999));
        QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S1" name="فيزياء"/><subject id="S2" name="كيمياء"/><subject id="S3" name="أحياء"/></subjects>
  <teachers><teacher id="T1" name="سعيد"/><teacher id="T2" name="خالد" mobile="MOBILE"/><teacher id="T3" name="ماجد"/></teachers>
  <classes><class id="C1" name="أ"/><class id="C2" name="ب"/><class id="C3" name="ج"/></classes>
  <classrooms><classroom id="R1" name="مختبر 1"/><classroom id="R2" name="مختبر 2"/><classroom id="R3" name="مختبر 3"/></classrooms>
  <lessons>
    <lesson id="L1" classids="C1" subjectid="S1" teacherids="T1" periodspercard="1" periodsperweek="2"/>
    <lesson id="L2" classids="C2" subjectid="S2" teacherids="T2" periodspercard="1" periodsperweek="2"/>
    <lesson id="L3" classids="C3" subjectid="S3" teacherids="T3" periodspercard="1" periodsperweek="2"/>
  </lessons>
  <cards>
    <card lessonid="L1" period="1" days="10000" classroomids="R1"/>
    <card lessonid="L1" period="2" days="01000" classroomids="R1"/>
    <card lessonid="L2" period="1" days="01000" classroomids="R2"/>
    <card lessonid="L2" period="3" days="00100" classroomids="R2"/>
    <card lessonid="L3" period="2" days="10000" classroomids="R3"/>
    <card lessonid="L3" period="4" days="00010" classroomids="R3"/>
  </cards>
</timetable>)";
        file.replace("MOBILE", mobile);
        runTask(screen->loadFile(file, QStringLiteral("school.xml")));
        QVERIFY(!screen->error());
        const struct {
            AscImportScreen::Tab tab;
            const char* request;
            const char* table;
            QString message;
        } tabs[] = {{AscImportScreen::ClassesTab, "POST /rest/v1/classes", "classes", QStringLiteral("تم استيراد الفصول")},
                    {AscImportScreen::SubjectsTab, "POST /rest/v1/subjects", "subjects", QStringLiteral("تم استيراد المواد")},
                    {AscImportScreen::TeachersTab, "POST /rest/v1/teachers", "teachers", QStringLiteral("تم استيراد المعلمين")},
                    {AscImportScreen::ClassroomsTab, "POST /rest/v1/classrooms", "classrooms", QStringLiteral("تم استيراد القاعات")},
                    {AscImportScreen::PlanTab, "POST /rest/v1/lessons", "lessons", QStringLiteral("تم استيراد الخطة الدراسية")}};
        for (const auto& t : tabs) {
            // The first item alone, then the whole tab with the second item's answer lost.
            runTask(screen->importItem(t.tab, 0));
            loseNextAnswer(QString::fromLatin1(t.request));
            runTask(screen->importAll(t.tab));
            proxy.stopFailing();
            QCOMPARE(screen->resultText(t.tab), t.message);
            QCOMPARE(s.select(QString::fromLatin1(t.table), "select=id").size(), size_t(3));
            for (int row = 0; row < 3; ++row)
                QVERIFY(screen->model(t.tab)->index(row).data(AscItemsModel::ImportedRole).toBool());
        }
        QCOMPARE(s.select("teachers", "select=phone&phone=not.is.null").size(), size_t(1));
        // The first item, the rest whose connection closed unanswered, and the application's one send again
        // of it: the transport sent nothing again by itself.
        if (way == 1)
            QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/classes")), 3);

        // The cards: their one request stored, its answer lost.
        loseNextAnswer(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"));
        runTask(screen->_importAllSlots());
        proxy.stopFailing();
        QCOMPARE(screen->resultText(AscImportScreen::ScheduleTab), QStringLiteral("تم استيراد مواضع الجدول (6 فتحة)"));
        const Json stored = s.select("schedule_slots", "select=lesson_id,assigned_room_id");
        QCOMPARE(stored.size(), size_t(6));
        QHash<QString, int> perLesson;
        for (const Json& slot : stored) {
            ++perLesson[json::textOr(slot, "lesson_id")];
            QVERIFY(!slot["assigned_room_id"].is_null());
        }
        QStringList lessons;
        for (const Json& lesson : s.select("lessons", "select=id"))
            lessons << OwnerSession::idOf(lesson);
        lessons.sort();
        QStringList placed = perLesson.keys();
        placed.sort();
        QCOMPARE(placed, lessons);
        for (const int count : perLesson)
            QCOMPARE(count, 2);
        // Pressed again: nothing more, the six counted as imported before.
        runTask(screen->_importAllSlots());
        QCOMPARE(screen->resultText(AscImportScreen::ScheduleTab), QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 6)"));
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(6));
    }

    // One export imported on two visits, the school's day lengthened in between, the file saved again from
    // aSc (other colours, another number): the second visit shows the first's items as imported, pressing
    // every tab again writes none of them twice, and its timetable places the cards the first left out for
    // the short day on the plan lines stored. A teacher of the same name made by hand, and another export's
    // items under the same positional ids with other names, are never taken for the export's.
    void sameExportOnTwoVisits() {
        OwnerSession s(backend);
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 7}});
        const QString byHand = s.teacher(QStringLiteral("أحمد"));
        const QByteArray mobile = "05" + QByteArray::number(QRandomGenerator::global()->bounded(10000000, 99999999));
        const auto exportFile = [&](const QByteArray& colour, const QByteArray& number) {
            QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="*1" name="رياضيات"/><subject id="*2" name="علوم"/></subjects>
  <teachers><teacher id="*1" name="أحمد" color="COLOUR" mobile="NUMBER"/><teacher id="*2" name="خالد" color="COLOUR"/></teachers>
  <classes><class id="*1" name="الأول"/><class id="*2" name="الثاني"/></classes>
  <lessons>
    <lesson id="*1" classids="*1" subjectid="*1" teacherids="*1" periodspercard="1" periodsperweek="2"/>
    <lesson id="*2" classids="*2" subjectid="*2" teacherids="*2" periodspercard="1" periodsperweek="2"/>
  </lessons>
  <cards>
    <card lessonid="*1" period="1" days="10000"/>
    <card lessonid="*1" period="8" days="01000"/>
    <card lessonid="*2" period="2" days="10000"/>
    <card lessonid="*2" period="9" days="00100"/>
  </cards>
</timetable>)";
            return file.replace("COLOUR", colour).replace("NUMBER", number);
        };
        const auto importEveryTab = [](AscImportScreen* screen) {
            importLists(screen);
            runTask(screen->_importAllSlots());
        };
        const auto counts = [&] {
            return QList<size_t>{s.select("teachers", "select=id").size(), s.select("lessons", "select=id").size(),
                                 s.select("schedule_slots", "select=id").size()};
        };
        {
            ScreenRig first(s);
            runTask(first.screen->loadFile(exportFile("#112233", mobile), QStringLiteral("school.xml")));
            importEveryTab(first.screen);
            QVERIFY2(plain(first.lastMessage()).startsWith(QStringLiteral("تم استيراد مواضع الجدول (2 فتحة)\nلم تُستورد 2 بطاقة")),
                     qPrintable(first.lastMessage()));
        }
        QCOMPARE(counts(), (QList<size_t>{3, 2, 2}));
        s.patch(QStringLiteral("schools"), QStringLiteral("id=eq.") + s.schoolId(), Json{{"periods_count", 10}});

        ScreenRig second(s);
        const QByteArray otherNumber = "05" + QByteArray::number(QRandomGenerator::global()->bounded(10000000, 99999999));
        runTask(second.screen->loadFile(exportFile("#445566", otherNumber), QStringLiteral("school (2).xml")));
        for (const AscImportScreen::Tab tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab,
                                               AscImportScreen::TeachersTab, AscImportScreen::PlanTab})
            for (int row = 0; row < 2; ++row)
                QVERIFY2(second.screen->model(tab)->index(row).data(AscItemsModel::ImportedRole).toBool(),
                         qPrintable(QStringLiteral("tab %1 row %2").arg(tab).arg(row)));
        // The timetable first, as the user did: the plan lines stored take the cards of the longer day.
        runTask(second.screen->_importAllSlots());
        QCOMPARE(second.lastMessage(), QStringLiteral("تم استيراد مواضع الجدول (2 فتحة، وسبق استيراد 2)"));
        importEveryTab(second.screen);
        QCOMPARE(second.lastMessage(), QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 4)"));
        QCOMPARE(counts(), (QList<size_t>{3, 2, 4}));
        QCOMPARE(s.select("subjects", "select=id").size(), size_t(2));
        QCOMPARE(s.select("classes", "select=id").size(), size_t(2));
        QVERIFY(!second.screen->idMaps().teachers.values().contains(byHand));
        // The first visit's teacher kept its number; the colours stay those stored.
        QCOMPARE(s.select("teachers", "select=id&phone=not.is.null").size(), size_t(1));

        // Another export under the same ids, its teacher and plan line named otherwise: rows of their own.
        QByteArray other = exportFile("#445566", "");
        other.replace("name=\"أحمد\"", "name=\"سالم\"");
        // In this visit (after the first export's marks) and in a new one alike.
        ScreenRig third(s);
        for (AscImportScreen* screen : {second.screen, third.screen}) {
            runTask(screen->loadFile(other, QStringLiteral("other.xml")));
            const auto imported = [screen](AscImportScreen::Tab tab, int row) {
                return screen->model(tab)->index(row).data(AscItemsModel::ImportedRole).toBool();
            };
            QVERIFY(!imported(AscImportScreen::TeachersTab, 0));
            QVERIFY(imported(AscImportScreen::TeachersTab, 1));
            QVERIFY(!imported(AscImportScreen::PlanTab, 0));
            QVERIFY(imported(AscImportScreen::PlanTab, 1));
        }
        // Its cards stand where the first export's cards of the same lesson ids stand: imported before,
        // never placed again (the class would hold two lessons at once).
        importEveryTab(third.screen);
        QCOMPARE(third.lastMessage(), QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 4)"));
        QCOMPARE(counts(), (QList<size_t>{4, 3, 4}));
    }

    // The cards' requests each store their rows and move the timetable's revision in one transaction (no
    // request of its own that may fail after the rows are in): an editor loaded before the import is asked
    // before it saves over them. An import stopped after its first request goes on with the rest.
    void cardRequestsMoveTheRevision() {
        OwnerSession s(backend);
        s.widenWeek();
        FailingProxy proxy(backend.url());
        SessionClient session(proxy.url(), backend, s.owner);
        const Repositories repositories(*session.client);
        AscImportService service(repositories);
        Maps m;
        School settings;
        settings.activeScheduleVersion = 1;
        settings.periodsCount = 10;
        settings.workDays = {QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                             QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
        // Nine lessons filling the five days' ten periods: 450 cards, requests of 400 and 50.
        const QString subject = s.subject();
        QList<AscCard> cards;
        for (int l = 0; l < 9; ++l) {
            const QString exportId = QStringLiteral("L%1").arg(l);
            m.ids->lessons.insert(exportId, s.lesson(subject, 1, Json{{"periods_count", 50}}));
            for (int d = 0; d < 5; ++d)
                for (int p = 1; p <= 10; ++p)
                    cards.append({exportId, p, QString(5, QLatin1Char('0')).replace(d, 1, QLatin1Char('1')), {}});
        }
        const TimetableRepository timetable(s.client());
        const qint64 before = runTask(timetable.fetchScheduleRevision(s.schoolId(), 1));
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/tavro_bump_schedule_revision"));
        proxy.failFrom(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"), 2);
        AscCardImport result = runTask(service.importAllScheduleCards(cards, s.schoolId(), m.ids, settings));
        QCOMPARE(result.written, 400);
        QVERIFY(result.stoppedBy);
        QCOMPARE(result.notSent, 50);
        QCOMPARE(result.leftOut(), 0);
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(400));
        const qint64 afterFirst = runTask(timetable.fetchScheduleRevision(s.schoolId(), 1));
        QCOMPARE(afterFirst, before + 1);
        // An editor that loaded the timetable before the import is refused, as after another machine's save.
        try {
            runTask(timetable.saveManualChanges(s.schoolId(), {}, true, 1, before));
            QFAIL("saved over the import");
        } catch (const BackendError& e) {
            QVERIFY(e.isTimetableChangedElsewhere());
        }

        proxy.stopFailing();
        proxy.failRequests(QStringLiteral("POST /rest/v1/rpc/tavro_bump_schedule_revision"));
        result = runTask(service.importAllScheduleCards(cards, s.schoolId(), m.ids, settings));
        QCOMPARE(result.written, 50);
        QCOMPARE(result.importedBefore, 400);
        QVERIFY(!result.stoppedBy);
        QCOMPARE(result.leftOut(), 0);
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(450));
        QCOMPARE(runTask(timetable.fetchScheduleRevision(s.schoolId(), 1)), afterFirst + 1);
        QCOMPARE(proxy.requests().count(QStringLiteral("POST /rest/v1/rpc/tavro_bump_schedule_revision")), 0);
    }

    // The plan tab names the lines it left out and why, and is not green then; a plan written whole is.
    void screenSaysWhichPlanLinesWereLeftOut() {
        OwnerSession s(backend);
        ScreenRig rig(s);
        const QByteArray file = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S" name="فيزياء"/><subject id="S2" name="كيمياء"/></subjects>
  <teachers><teacher id="T" name="سعيد الحربي"/></teachers>
  <classes><class id="C" name="العاشر أ"/></classes>
  <lessons>
    <lesson id="L1" classids="C" subjectid="S" teacherids="T" periodspercard="1" periodsperweek="2"/>
    <lesson id="L2" classids="" subjectid="S" teacherids="T" periodspercard="1" periodsperweek="1"/>
    <lesson id="L3" classids="" subjectid="S2" teacherids="T" periodspercard="1" periodsperweek="1"/>
    <lesson id="L4" classids="C9" subjectid="S" teacherids="T" periodspercard="1" periodsperweek="1"/>
    <lesson id="L5" classids="C" subjectid="" teacherids="T" periodspercard="1" periodsperweek="1"/>
  </lessons>
  <cards/>
</timetable>)";
        runTask(rig.screen->loadFile(file, QStringLiteral("plan.xml")));
        QVERIFY(!rig.screen->error());
        for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::TeachersTab,
                         AscImportScreen::PlanTab})
            runTask(rig.screen->importAll(tab));
        QCOMPARE(rig.lastMessage(), QStringLiteral("تم استيراد الخطة الدراسية\nلم تُستورد 4 أسطر خطة: "
                                                   "1 بلا مادة في الملف، 2 بلا فصل في الملف، 1 لم تُستورد فصولها"));
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::MissingInput);
        QCOMPARE(s.select("lessons").size(), size_t(1));

        // A file whose every line is written: the plain message, in green.
        const QByteArray whole = R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="S" name="فيزياء"/></subjects>
  <teachers><teacher id="T" name="سعيد الحربي"/></teachers>
  <classes><class id="C" name="العاشر أ"/></classes>
  <lessons><lesson id="W1" classids="C" subjectid="S" teacherids="T" periodspercard="1" periodsperweek="2"/></lessons>
  <cards/>
</timetable>)";
        runTask(rig.screen->loadFile(whole, QStringLiteral("whole.xml")));
        runTask(rig.screen->importAll(AscImportScreen::PlanTab));
        QCOMPARE(rig.lastMessage(), QStringLiteral("تم استيراد الخطة الدراسية"));
        QCOMPARE(MessageBar::of(&rig.window)->current().tone, MessageTone::Success);
    }
};

TAVRO_TEST_MAIN(TestAscImport)
#include "test_asc_import.moc"
