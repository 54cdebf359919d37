#include "ui/shell/screen_inputs.h"
#include "../support/backend_test_session.h"
#include "../support/failing_proxy.h"
#include "../support/session_client.h"
#include "../support/test_services.h"

#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"
#include "data/services/repositories.h"
#include "data/services/school_repository.h"
#include "ui/asc/asc_import_screen.h"
#include "ui/widgets/message_bar.h"
#include "asc_screen_rig.h"

#include <QLabel>
#include <QSet>

#include "test_main.h"

namespace test_asc_import_ids {

using Rig = AscScreenRig;

// An export with the program's own ids (not positional): two classes, two subjects, three teachers, two
// rooms, two plan lines of two periods, four cards.
QByteArray firstExport() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="8F3A01" name="رياضيات"/><subject id="8F3A02" name="علوم"/></subjects>
  <teachers><teacher id="D41E01" name="أحمد"/><teacher id="D41E02" name="خالد"/><teacher id="D41E03" name="سعيد"/></teachers>
  <classes><class id="A7B201" name="الأول أ"/><class id="A7B202" name="الأول ب"/></classes>
  <classrooms><classroom id="5C0A01" name="مختبر"/><classroom id="5C0A02" name="قاعة 2"/></classrooms>
  <lessons>
    <lesson id="1B0001" classids="A7B201" subjectid="8F3A01" teacherids="D41E01" periodspercard="1" periodsperweek="2"/>
    <lesson id="1B0002" classids="A7B202" subjectid="8F3A02" teacherids="D41E02" periodspercard="1" periodsperweek="2"/>
  </lessons>
  <cards>
    <card lessonid="1B0001" period="1" days="10000" classroomids="5C0A01"/>
    <card lessonid="1B0001" period="2" days="01000" classroomids="5C0A02"/>
    <card lessonid="1B0002" period="2" days="10000" classroomids="5C0A02"/>
    <card lessonid="1B0002" period="1" days="00100"/>
  </cards>
</timetable>)";
}

// The same export edited in the program: أحمد renamed, the second line at three periods with a third card,
// a class added under the name of the first class, with a line and a card of its own at the first class's
// period, and a subject of the same name as the first.
QByteArray editedExport() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<timetable ascttversion="2024.1">
  <subjects><subject id="8F3A01" name="رياضيات"/><subject id="8F3A02" name="علوم"/><subject id="8F3A03" name="رياضيات"/></subjects>
  <teachers><teacher id="D41E01" name="أحمد السالم"/><teacher id="D41E02" name="خالد"/><teacher id="D41E03" name="سعيد"/></teachers>
  <classes><class id="A7B201" name="الأول أ"/><class id="A7B202" name="الأول ب"/><class id="A7B203" name="الأول أ"/></classes>
  <classrooms><classroom id="5C0A01" name="مختبر"/><classroom id="5C0A02" name="قاعة 2"/></classrooms>
  <lessons>
    <lesson id="1B0001" classids="A7B201" subjectid="8F3A01" teacherids="D41E01" periodspercard="1" periodsperweek="2"/>
    <lesson id="1B0002" classids="A7B202" subjectid="8F3A02" teacherids="D41E02" periodspercard="1" periodsperweek="3"/>
    <lesson id="1B0003" classids="A7B203" subjectid="8F3A03" teacherids="D41E03" periodspercard="1" periodsperweek="1"/>
  </lessons>
  <cards>
    <card lessonid="1B0001" period="1" days="10000" classroomids="5C0A01"/>
    <card lessonid="1B0001" period="2" days="01000" classroomids="5C0A02"/>
    <card lessonid="1B0002" period="2" days="10000" classroomids="5C0A02"/>
    <card lessonid="1B0002" period="1" days="00100"/>
    <card lessonid="1B0002" period="3" days="00010"/>
    <card lessonid="1B0003" period="1" days="10000"/>
  </cards>
</timetable>)";
}

AscTimetableData parsed(const QByteArray& file) { return parseAscTimetableXmlString(decodeAscTimetableXmlBytes(file)); }

// Rows of the school counted by table.
QList<size_t> counts(const OwnerSession& s) {
    QList<size_t> out;
    for (const char* table : {"subjects", "classes", "classrooms", "teachers", "lessons", "schedule_slots"})
        out << s.select(QString::fromLatin1(table), "select=id").size();
    return out;
}

// The (teacher, day, period) and (class, day, period) cells the school's timetable books more than once.
int cellsBookedTwice(const OwnerSession& s) {
    QHash<QString, int> booked;
    for (const Json& slot : s.select("schedule_slots", "select=day_index,period_index,lesson:lessons(teacher_id,class_ids)")) {
        const QString cell = QString::number(slot["day_index"].get<int>()) + QLatin1Char('|') +
                             QString::number(slot["period_index"].get<int>());
        const Json& lesson = slot["lesson"];
        if (lesson["teacher_id"].is_string())
            ++booked[QStringLiteral("t|") + QString::fromStdString(lesson["teacher_id"].get<std::string>()) + cell];
        for (const Json& c : lesson["class_ids"])
            ++booked[QStringLiteral("c|") + QString::fromStdString(c.get<std::string>()) + cell];
    }
    int twice = 0;
    for (const int n : booked)
        twice += n > 1 ? 1 : 0;
    return twice;
}

}  // namespace test_asc_import_ids

using namespace test_asc_import_ids;

class TestAscImportIds : public QObject {
    Q_OBJECT

    const TestBackend backend = TestBackend::fromEnv();

private slots:
    // Another account knows the school's id (print links, picture addresses) and may get its export: the
    // ids it can make from them (those of the import before schools had a secret) open nothing. An insert
    // of its own at such an id answers alike whether the school holds that item or not; rows it makes at
    // those ids beforehand leave the school's import whole; the secret is not its to read; and a row at
    // one of the school's real ids (as if the secret had leaked) is refused on that item, never taken for
    // the school's.
    void strangersRowsAtComputableIds() {
        OwnerSession school(backend);
        OwnerSession stranger(backend);
        const AscTimetableData data = parsed(firstExport());
        AscIdMaps names;
        names.readFile(data);
        const QString victim = school.schoolId();
        const auto strangerRow = [&](const char* table, const QString& id, Json row) {
            row["id"] = id.toStdString();
            row["school_id"] = stranger.schoolId().toStdString();
            return backend.request("POST", QStringLiteral("/rest/v1/") + QString::fromLatin1(table), Json::array({row}),
                                   stranger.owner.accessToken)
                .status;
        };

        Rig rig(school);
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        runTask(rig.screen->importAll(AscImportScreen::TeachersTab));
        QCOMPARE(school.select("teachers", "select=id").size(), size_t(3));

        // The existence test: a teacher the school has and one it has not answer alike.
        const int held = strangerRow("teachers", AscImportService::legacyRowIdOf(victim, "teacher", "D41E01", "أحمد"),
                                     Json{{"name", "x"}});
        const int notHeld = strangerRow("teachers", AscImportService::legacyRowIdOf(victim, "teacher", "D41E09", "نبيل"),
                                        Json{{"name", "x"}});
        QCOMPARE(held, 201);
        QCOMPARE(notHeld, held);
        // The secret is the school's own.
        QCOMPARE(backend.request("POST", "/rest/v1/rpc/asc_import_secret", Json{{"p_school_id", victim.toStdString()}},
                                 stranger.owner.accessToken).status, 403);
        QCOMPARE(stranger.select("school_import_secrets", "school_id=eq." + victim).size(), size_t(0));

        // Rows of the stranger at every other id it can make from the export.
        for (const AscSubject& x : data.subjects)
            QCOMPARE(strangerRow("subjects", AscImportService::legacyRowIdOf(victim, "subject", x.id, x.name),
                                 Json{{"name", "x"}}), 201);
        for (const AscClass& x : data.classes)
            QCOMPARE(strangerRow("classes", AscImportService::legacyRowIdOf(victim, "class", x.id, x.name),
                                 Json{{"name", "x"}}), 201);
        const QString strangersSubject = stranger.subject();
        for (const AscLesson& l : data.lessons) {
            const QString lessonId = AscImportService::legacyLessonRowId(victim, l, names, 1);
            QCOMPARE(strangerRow("lessons", lessonId,
                                 Json{{"subject_id", strangersSubject.toStdString()}, {"schedule_version", 1}}), 201);
            for (const AscCard& c : data.cards)
                if (c.lessonId == l.id)
                    QCOMPARE(strangerRow("schedule_slots",
                                         AscImportService::legacySlotRowId(lessonId, c.daysMask.indexOf('1'), c.period - 1),
                                         Json{{"lesson_id", lessonId.toStdString()}, {"schedule_version", 1},
                                              {"day_index", c.daysMask.indexOf('1')}, {"period_index", c.period - 1}}),
                             201);
        }
        // One row at one of the school's real ids, as if its secret had leaked.
        const QString secret = runTask(Repositories(school.client()).ascImport.fetchImportSecret(victim));
        QCOMPARE(strangerRow("classrooms", AscImportService::rowIdOf(secret, victim, "classroom", "5C0A01", "مختبر"),
                             Json{{"name", "x"}}), 201);

        rig.importEveryTab();
        // Whole, but for the room whose id another holds: refused and named, never linked.
        QCOMPARE(counts(school), (QList<size_t>{2, 2, 1, 3, 2, 4}));
        QVERIFY(!rig.imported(AscImportScreen::ClassroomsTab, 0));
        QVERIFY(rig.imported(AscImportScreen::ClassroomsTab, 1));
        QVERIFY(!rig.screen->idMaps().classrooms.contains(QStringLiteral("5C0A01")));
        const QString rooms = Rig::plain(rig.screen->resultText(AscImportScreen::ClassroomsTab));
        QVERIFY2(rooms.contains(QStringLiteral("تعذّر حفظ 1 قاعة: «مختبر»")) &&
                     rooms.contains(QStringLiteral("ليس من سجلات مدرستك")),
                 qPrintable(rooms));
        QCOMPARE(rig.screen->resultText(AscImportScreen::ScheduleTab), QStringLiteral("تم استيراد مواضع الجدول (4 فتحة)"));
        for (const AscImportScreen::Tab tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab,
                                               AscImportScreen::TeachersTab, AscImportScreen::PlanTab})
            for (int row = 0; row < rig.screen->model(tab)->rowCount(); ++row)
                QVERIFY(rig.imported(tab, row));
        // The stranger's rows are its own still.
        QCOMPARE(stranger.select("schedule_slots", "select=id").size(), size_t(4));
    }

    // What an import stored before schools had a secret (under ids made from the school, kind, export id
    // and name, as a data directory from before holds them) is the export's still: shown as imported, and
    // pressing every tab again stores nothing twice; the same with the export's teacher renamed since (the
    // stored row's name makes its id), and through the import service alone, as every caller of it imports.
    void importBeforeTheSecretIsKept_data() {
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("throughScreen");
        QTest::addRow("the same export, on the screen") << false << true;
        QTest::addRow("a teacher renamed, on the screen") << true << true;
        QTest::addRow("a teacher renamed, through the service") << true << false;
    }
    void importBeforeTheSecretIsKept() {
        QFETCH(bool, renamed);
        QFETCH(bool, throughScreen);
        OwnerSession s(backend);
        const AscTimetableData data = parsed(firstExport());
        AscIdMaps names;
        names.readFile(data);
        const QString school = s.schoolId();
        const auto legacy = [&](const char* kind, const QString& id, const QString& name) {
            return AscImportService::legacyRowIdOf(school, QString::fromLatin1(kind), id, name).toStdString();
        };
        for (const AscSubject& x : data.subjects)
            s.insert("subjects", Json{{"id", legacy("subject", x.id, x.name)}, {"name", x.name.toStdString()}});
        for (const AscClass& x : data.classes)
            s.insert("classes", Json{{"id", legacy("class", x.id, x.name)}, {"name", x.name.toStdString()}});
        for (const AscClassroom& x : data.classrooms)
            s.insert("classrooms", Json{{"id", legacy("classroom", x.id, x.name)}, {"name", x.name.toStdString()}});
        for (const AscTeacher& x : data.teachers)
            s.insert("teachers", Json{{"id", legacy("teacher", x.id, x.name)}, {"name", x.name.toStdString()}});
        for (const AscLesson& l : data.lessons) {
            const QString lessonId = AscImportService::legacyLessonRowId(school, l, names, 1);
            const QString subjectName = data.subjects.at(l.subjectId == "8F3A01" ? 0 : 1).name;
            const QString className = data.classes.at(l.classIds.at(0) == "A7B201" ? 0 : 1).name;
            const QString teacherName = data.teachers.at(l.teacherIds.at(0) == "D41E01" ? 0 : 1).name;
            s.insert("lessons", Json{{"id", lessonId.toStdString()},
                                     {"subject_id", legacy("subject", l.subjectId, subjectName)},
                                     {"class_ids", Json::array({legacy("class", l.classIds.at(0), className)})},
                                     {"teacher_id", legacy("teacher", l.teacherIds.at(0), teacherName)},
                                     {"periods_count", 2},
                                     {"schedule_version", 1}});
            for (const AscCard& c : data.cards)
                if (c.lessonId == l.id) {
                    const int day = int(c.daysMask.indexOf('1'));
                    s.insert("schedule_slots",
                             Json{{"id", AscImportService::legacySlotRowId(lessonId, day, c.period - 1).toStdString()},
                                  {"lesson_id", lessonId.toStdString()}, {"schedule_version", 1},
                                  {"day_index", day}, {"period_index", c.period - 1}});
                }
        }
        const QList<size_t> before = counts(s);
        QCOMPARE(before, (QList<size_t>{2, 2, 2, 3, 2, 4}));

        QByteArray file = firstExport();
        if (renamed)
            file.replace(QStringLiteral("name=\"أحمد\"").toUtf8(), QStringLiteral("name=\"أحمد السالم\"").toUtf8());
        if (!throughScreen) {
            // As tavro-bench-asc-import imports: the file's items one by one, then the cards.
            const AscTimetableData edited = parsed(file);
            const Repositories repositories(s.client());
            const School settings = runTask(repositories.school.fetchSchoolData(school));
            AscImportService service(repositories);
            auto maps = std::make_shared<AscIdMaps>();
            maps->readFile(edited);
            for (const AscClass& x : edited.classes)
                runTask(service.importClass(x, school, maps, std::make_shared<AscLookupMap>()));
            for (const AscSubject& x : edited.subjects)
                runTask(service.importSubject(x, school, maps, std::make_shared<AscLookupMap>()));
            for (const AscTeacher& x : edited.teachers)
                runTask(service.importTeacher(x, school, maps, std::make_shared<AscLookupMap>()));
            for (const AscClassroom& x : edited.classrooms)
                runTask(service.importClassroom(x, school, maps, std::make_shared<AscLookupMap>()));
            for (const AscLesson& x : edited.lessons)
                runTask(service.importLesson(x, school, maps, settings));
            const AscCardImport cards = runTask(service.importAllScheduleCards(edited.cards, school, maps, settings));
            QCOMPARE(cards.written, 0);
            QCOMPARE(cards.importedBefore, 4);
            QCOMPARE(counts(s), before);
            QCOMPARE(cellsBookedTwice(s), 0);
            return;
        }
        Rig rig(s);
        runTask(rig.screen->loadFile(file, QStringLiteral("school.xml")));
        for (const AscImportScreen::Tab tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab,
                                               AscImportScreen::TeachersTab, AscImportScreen::ClassroomsTab,
                                               AscImportScreen::PlanTab})
            for (int row = 0; row < rig.screen->model(tab)->rowCount(); ++row)
                QVERIFY2(rig.imported(tab, row), qPrintable(QStringLiteral("tab %1 row %2").arg(tab).arg(row)));
        if (renamed)
            QCOMPARE(rig.note(AscImportScreen::TeachersTab, 0),
                     QStringLiteral("اسمه في الملف «أحمد السالم» والمحفوظ «أحمد»؛ بقي المحفوظ"));
        rig.importEveryTab();
        QCOMPARE(rig.lastMessage(), QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 4)"));
        QCOMPARE(counts(s), before);
        QCOMPARE(cellsBookedTwice(s), 0);
    }

    // The export imported again after the school took one of its cards off and gave the cell to a lesson of
    // its own sharing the card's teacher (as its teacher or partner), class or room (at its limit): the card
    // is not placed on top of it, and the tab names it with the lesson holding its cell.
    void cardOnACellTheSchoolGaveAway_data() {
        QTest::addColumn<QString>("shares");
        QTest::addColumn<QString>("why");
        QTest::addRow("teacher") << "teacher" << "معلمها في هذه الحصة في درس «علوم» — الأول ب — أحمد";
        QTest::addRow("partner") << "partner" << "معلمها في هذه الحصة في درس «علوم» — الأول ب — خالد";
        QTest::addRow("partner of another block") << "partner elsewhere" << "";
        QTest::addRow("class") << "class" << "فصلها في هذه الحصة في درس «علوم» — الأول أ — خالد";
        QTest::addRow("room") << "room" << "قاعتها ممتلئة في هذه الحصة بـ درس «علوم» — الأول ب — خالد";
    }
    void cardOnACellTheSchoolGaveAway() {
        QFETCH(QString, shares);
        QFETCH(QString, why);
        OwnerSession s(backend);
        {
            Rig first(s);
            runTask(first.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
            first.importEveryTab();
        }
        Rig rig(s);
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        const AscIdMaps& ids = rig.screen->idMaps();
        // رياضيات of الأول أ by أحمد in مختبر on Sunday's first period leaves; علوم, by خالد of الأول ب unless it
        // shares the card's teacher or class, comes in its place.
        const Json taken = s.select("schedule_slots", "select=id&day_index=eq.0&period_index=eq.0&lesson_id=eq." +
                                                         ids.lessons.value("1B0001"));
        QCOMPARE(taken.size(), size_t(1));
        s.remove("schedule_slots", OwnerSession::idOf(taken.at(0)));
        const std::string ahmad = ids.teachers.value("D41E01").toStdString();
        const std::string khalid = ids.teachers.value("D41E02").toStdString();
        Json lesson{{"teacher_id", shares == "teacher" ? ahmad : khalid},
                    {"class_ids", Json::array({ids.classes.value(shares == "class" ? "A7B201" : "A7B202").toStdString()})}};
        if (shares.startsWith(QLatin1String("partner")))
            lesson["partner_teacher_id"] = ahmad;
        if (shares == "partner elsewhere")  // the partner teaches its second block, not the one in that cell
            lesson["partner_lesson_indices"] = Json::array({1});
        const QString own = s.lesson(ids.subjects.value("8F3A02"), 1, lesson);
        Json slot{{"lesson_id", own.toStdString()}, {"schedule_version", 1}, {"day_index", 0}, {"period_index", 0}};
        if (shares == "room") {
            const QString lab = ids.classrooms.value("5C0A01");
            s.patch(QStringLiteral("classrooms"), QStringLiteral("id=eq.") + lab, Json{{"max_concurrent_lessons", 1}});
            slot["assigned_room_id"] = lab.toStdString();
        }
        s.insert("schedule_slots", slot);
        rig.importEveryTab();
        QCOMPARE(cellsBookedTwice(s), 0);
        if (why.isEmpty()) {
            QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(5));
            QCOMPARE(Rig::plain(rig.screen->resultText(AscImportScreen::ScheduleTab)),
                     QStringLiteral("تم استيراد مواضع الجدول (1 فتحة، وسبق استيراد 3)"));
            return;
        }
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(4));
        QCOMPARE(Rig::plain(rig.screen->resultText(AscImportScreen::ScheduleTab)),
                 QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 3)\n"
                                "لم تُستورد 1 بطاقة: 1 في خانات يشغل معلمها أو فصلها أو قاعتها درس آخر\n"
                                "• «رياضيات — الأول أ» يوم الأحد الحصة 1: ") + why);
    }

    // A row sent with the ids of stored rows as the export's own: a stored row counts as the export's (its
    // overlap allowed) only where the import could have made it, under an id of the import's making; a row
    // placed by hand in that cell still holds its teacher there, so the row is left out and nothing is
    // booked twice.
    void ownIdsCountOnlyForTheImportsRows_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("stored");
        QTest::addRow("a row placed by hand") << "by hand" << false;
        QTest::addRow("a row of the import") << "import" << true;
    }
    void ownIdsCountOnlyForTheImportsRows() {
        QFETCH(QString, holder);
        QFETCH(bool, stored);
        OwnerSession s(backend);
        const QString secret = runTask(Repositories(s.client()).ascImport.fetchImportSecret(s.schoolId()));
        const QString subject = s.subject();
        const std::string ahmad = s.teacher(QStringLiteral("أحمد")).toStdString();
        Json held{{"teacher_id", ahmad}, {"class_ids", Json::array({"c1"})}};
        if (holder == "import")
            held["id"] = AscImportService::rowIdOf(secret, s.schoolId(), "lesson", "L1", {}).toStdString();
        const QString heldLesson = s.lesson(subject, 1, held);
        Json slot{{"lesson_id", heldLesson.toStdString()}, {"schedule_version", 1}, {"day_index", 0}, {"period_index", 0}};
        if (holder != "by hand")
            slot["id"] = AscImportService::slotRowId(secret, s.schoolId(), 1, "L1", 0, 0).toStdString();
        const QString heldSlot = OwnerSession::idOf(s.insertOne("schedule_slots", slot));
        const QString sent = s.lesson(subject, 1, Json{{"teacher_id", ahmad}, {"class_ids", Json::array({"c2"})}});
        const Json row{{"id", AscImportService::slotRowId(secret, s.schoolId(), 1, "L2", 0, 0).toStdString()},
                       {"school_id", s.schoolId().toStdString()}, {"schedule_version", 1},
                       {"lesson_id", sent.toStdString()}, {"day_index", 0}, {"period_index", 0}};
        const SlotRowsInserted answer =
            runTask(TimetableRepository(s.client()).insertScheduleSlots({row}, QStringList{heldSlot}));
        QCOMPARE(answer.inserted, stored ? 1 : 0);
        QCOMPARE(s.select("schedule_slots", "lesson_id=eq." + sent).size(), size_t(stored ? 1 : 0));
        if (!stored) {
            QCOMPARE(answer.leftOut.size(), 1);
            QCOMPARE(answer.leftOut.at(0).reason, SlotRowsInserted::LeftOut::Reason::Teacher);
            QCOMPARE(answer.leftOut.at(0).heldBy, heldLesson);
        }
    }

    // A plan line taken out of the export, whose periods the school still holds: the plan tab says so.
    void lineDeletedFromTheFile() {
        OwnerSession s(backend);
        {
            Rig first(s);
            runTask(first.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
            first.importEveryTab();
        }
        QByteArray without = firstExport();
        without.replace(R"(<lesson id="1B0002" classids="A7B202" subjectid="8F3A02" teacherids="D41E02" periodspercard="1" periodsperweek="2"/>)", "");
        Rig rig(s);
        runTask(rig.screen->loadFile(without, QStringLiteral("school (fewer lines).xml")));
        const QLabel* note = rig.screen->findChild<QLabel*>(QStringLiteral("ascLinesNotInFile"));
        QVERIFY(note && !note->isHidden());
        QCOMPARE(Rig::plain(note->text()),
                 QStringLiteral("سطر خطة واحد استُورد من قبل وليس في هذا الملف، فبقي في الخطة وبقيت حصصه في الجدول "
                                "(حصتان): «علوم» — الأول ب (حصتان)"));
        // The same file again: nothing to say.
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        QVERIFY(note->isHidden());
    }

    // The original export imported, then the edited one read in the same visit: what the second file lacks
    // is judged against it alone, so the deleted line is said as a fresh visit says it.
    void lineDeletedInTheSecondFileOfAVisit() {
        OwnerSession s(backend);
        Rig rig(s);
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        rig.importEveryTab();
        const QLabel* note = rig.screen->findChild<QLabel*>(QStringLiteral("ascLinesNotInFile"));
        QVERIFY(note && note->isHidden());
        QByteArray without = firstExport();
        without.replace(R"(<lesson id="1B0002" classids="A7B202" subjectid="8F3A02" teacherids="D41E02" periodspercard="1" periodsperweek="2"/>)", "");
        runTask(rig.screen->loadFile(without, QStringLiteral("school (fewer lines).xml")));
        QVERIFY(!note->isHidden());
        QCOMPARE(Rig::plain(note->text()),
                 QStringLiteral("سطر خطة واحد استُورد من قبل وليس في هذا الملف، فبقي في الخطة وبقيت حصصه في الجدول "
                                "(حصتان): «علوم» — الأول ب (حصتان)"));
    }

    // An export whose cards were moved in the program, and a class added with a line in a freed cell: the
    // moved card stays where it was stored and is named so, and the new line's card is not placed where the
    // stored card still holds its teacher.
    void movedCardsAndANewClass() {
        OwnerSession s(backend);
        {
            Rig first(s);
            runTask(first.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
            first.importEveryTab();
        }
        QByteArray moved = firstExport();
        // رياضيات's Sunday card to Thursday; a class with a line of أحمد on Sunday's first period.
        moved.replace(R"(<card lessonid="1B0001" period="1" days="10000" classroomids="5C0A01"/>)",
                      R"(<card lessonid="1B0001" period="1" days="00001" classroomids="5C0A01"/>
    <card lessonid="1B0003" period="1" days="10000"/>)");
        moved.replace(R"(<class id="A7B202" name="الأول ب"/>)",
                      R"(<class id="A7B202" name="الأول ب"/><class id="A7B203" name="الثاني"/>)");
        moved.replace(R"(  </lessons>)",
                      R"(    <lesson id="1B0003" classids="A7B203" subjectid="8F3A02" teacherids="D41E01" periodspercard="1" periodsperweek="1"/>
  </lessons>)");
        Rig rig(s);
        runTask(rig.screen->loadFile(moved, QStringLiteral("school (moved).xml")));
        rig.importEveryTab();
        QCOMPARE(cellsBookedTwice(s), 0);
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(4));
        QCOMPARE(Rig::plain(rig.screen->resultText(AscImportScreen::ScheduleTab)),
                 QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 3)\n"
                                "لم تُستورد 2 بطاقة: 1 نُقلت في الملف؛ بقيت حيث حُفظت، "
                                "1 في خانات يشغل معلمها أو فصلها أو قاعتها درس آخر\n"
                                "• «رياضيات — الأول أ» يوم الخميس الحصة 1: نُقلت في الملف؛ بقيت حيث حُفظت\n"
                                "• «علوم — الثاني» يوم الأحد الحصة 1: معلمها في هذه الحصة في درس «رياضيات» — الأول أ — أحمد"));
    }

    // The ids of an import carry the school's secret: rows a stranger puts at the ids the import's own
    // rules make with any other secret (its own, or none) leave the school's import whole.
    void strangersRowsUnderAnotherSecret() {
        OwnerSession school(backend);
        OwnerSession stranger(backend);
        const AscTimetableData data = parsed(firstExport());
        AscIdMaps names;
        names.readFile(data);
        const QString victim = school.schoolId();
        const QString own = runTask(Repositories(stranger.client()).ascImport.fetchImportSecret(stranger.schoolId()));
        const QString strangersSubject = stranger.subject();
        const auto strangerRow = [&](const char* table, const QString& id, Json row) {
            row["id"] = id.toStdString();
            row["school_id"] = stranger.schoolId().toStdString();
            return backend.request("POST", QStringLiteral("/rest/v1/") + QString::fromLatin1(table), Json::array({row}),
                                   stranger.owner.accessToken)
                .status;
        };
        for (const QString& secret : {own, QString(), QString(64, QLatin1Char('0'))}) {
            for (const AscSubject& x : data.subjects)
                QCOMPARE(strangerRow("subjects", AscImportService::rowIdOf(secret, victim, "subject", x.id, x.name),
                                     Json{{"name", "x"}}), 201);
            for (const AscClass& x : data.classes)
                QCOMPARE(strangerRow("classes", AscImportService::rowIdOf(secret, victim, "class", x.id, x.name),
                                     Json{{"name", "x"}}), 201);
            for (const AscClassroom& x : data.classrooms)
                QCOMPARE(strangerRow("classrooms", AscImportService::rowIdOf(secret, victim, "classroom", x.id, x.name),
                                     Json{{"name", "x"}}), 201);
            for (const AscTeacher& x : data.teachers)
                QCOMPARE(strangerRow("teachers", AscImportService::rowIdOf(secret, victim, "teacher", x.id, x.name),
                                     Json{{"name", "x"}}), 201);
            for (const AscLesson& l : data.lessons) {
                const QString lessonId = AscImportService::lessonRowId(secret, victim, l, names, 1);
                QCOMPARE(strangerRow("lessons", lessonId,
                                     Json{{"subject_id", strangersSubject.toStdString()}, {"schedule_version", 1}}), 201);
                for (const AscCard& c : data.cards)
                    if (c.lessonId == l.id) {
                        const int day = int(c.daysMask.indexOf('1'));
                        QCOMPARE(strangerRow("schedule_slots",
                                             AscImportService::slotRowId(secret, victim, 1, l.id, day, c.period - 1),
                                             Json{{"lesson_id", lessonId.toStdString()}, {"schedule_version", 1},
                                                  {"day_index", day}, {"period_index", c.period - 1}}),
                                 201);
                    }
            }
        }
        Rig rig(school);
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        rig.importEveryTab();
        QCOMPARE(counts(school), (QList<size_t>{2, 2, 2, 3, 2, 4}));
        QCOMPARE(rig.screen->resultText(AscImportScreen::ScheduleTab), QStringLiteral("تم استيراد مواضع الجدول (4 فتحة)"));
    }

    // The export imported, edited in the program and imported again on a later visit: the renamed teacher
    // is the same teacher, the changed line the same line (its change shown on its row and left as
    // stored), the added class of the first class's name a class of its own, the same-name subject one
    // subject (said on its row), and no card imported before placed again: the counts of the message add
    // up to what the school holds, and no cell is booked twice.
    void editedExportImportedAgain() {
        OwnerSession s(backend);
        {
            Rig first(s);
            runTask(first.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
            first.importEveryTab();
            QCOMPARE(first.lastMessage(), QStringLiteral("تم استيراد مواضع الجدول (4 فتحة)"));
        }
        QCOMPARE(counts(s), (QList<size_t>{2, 2, 2, 3, 2, 4}));

        Rig again(s);
        runTask(again.screen->loadFile(editedExport(), QStringLiteral("school (edited).xml")));
        // Before any press: what was imported shows so, with what the file changed since.
        QVERIFY(again.imported(AscImportScreen::TeachersTab, 0));
        QCOMPARE(again.note(AscImportScreen::TeachersTab, 0),
                 QStringLiteral("اسمه في الملف «أحمد السالم» والمحفوظ «أحمد»؛ بقي المحفوظ"));
        QVERIFY(again.imported(AscImportScreen::PlanTab, 1));
        QCOMPARE(again.note(AscImportScreen::PlanTab, 1),
                 QStringLiteral("تغيّر في الملف منذ استيراده: الحصص الأسبوعية 3 (المحفوظ 2)؛ بقي السطر المحفوظ كما هو"));
        QVERIFY(again.note(AscImportScreen::PlanTab, 0).isEmpty());
        QVERIFY(!again.imported(AscImportScreen::ClassesTab, 2));

        again.importEveryTab();
        QCOMPARE(counts(s), (QList<size_t>{2, 3, 2, 3, 3, 5}));
        QCOMPARE(Rig::plain(again.lastMessage()),
                 QStringLiteral("تم استيراد مواضع الجدول (1 فتحة، وسبق استيراد 4)\n"
                                "لم تُستورد 1 بطاقة: 1 تزيد على حصص الدرس الأسبوعية\n"
                                "• «علوم — الأول ب» يوم الأربعاء الحصة 3: تزيد على حصص الدرس الأسبوعية"));
        QCOMPARE(cellsBookedTwice(s), 0);
        QCOMPARE(again.note(AscImportScreen::ClassesTab, 2), QStringLiteral("في الملف فصل آخر بالاسم نفسه؛ حُفظ فصلاً مستقلاً"));
        QCOMPARE(again.note(AscImportScreen::SubjectsTab, 2), QStringLiteral("دُمج بالاسم مع عنصر سابق من الملف: «رياضيات»"));
        QVERIFY2(Rig::plain(again.screen->resultText(AscImportScreen::SubjectsTab))
                     .endsWith(QStringLiteral("\nملاحظات على 1 مادة: دمج بالاسم أو تغيير في الملف لم يُحفظ (انظر كل سطر)")),
                 qPrintable(again.screen->resultText(AscImportScreen::SubjectsTab)));
        // What was left as stored is stored as it was.
        QStringList teacherNames;
        for (const Json& t : s.select("teachers", "select=name"))
            teacherNames << QString::fromStdString(t["name"].get<std::string>());
        QVERIFY2(teacherNames.contains(QStringLiteral("أحمد")), qPrintable(teacherNames.join(',')));
        const Json second = s.select("lessons", "select=periods_count&id=eq." + again.screen->idMaps().lessons.value("1B0002"));
        QCOMPARE(second.at(0)["periods_count"].get<int>(), 2);

        // Pressed again, on this visit and a new one: nothing more.
        again.importEveryTab();
        Rig third(s);
        runTask(third.screen->loadFile(editedExport(), QStringLiteral("school (edited).xml")));
        third.importEveryTab();
        QCOMPARE(Rig::plain(third.lastMessage()),
                 QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 5)\n"
                                "لم تُستورد 1 بطاقة: 1 تزيد على حصص الدرس الأسبوعية\n"
                                "• «علوم — الأول ب» يوم الأربعاء الحصة 3: تزيد على حصص الدرس الأسبوعية"));
        QCOMPARE(counts(s), (QList<size_t>{2, 3, 2, 3, 3, 5}));
    }

    // An answer lost and the read after it lost too: the count is said as unknown, neither as stored nor as
    // not sent; pressing again finds what was stored and stores the rest once.
    void lostCountsAreSaidUnknown() {
        OwnerSession s(backend);
        FailingProxy proxy(backend.url());
        SessionClient session(proxy.url(), backend, s.owner);
        Rig rig(s, *session.client);
        runTask(rig.screen->loadFile(firstExport(), QStringLiteral("school.xml")));
        for (auto tab : {AscImportScreen::ClassesTab, AscImportScreen::SubjectsTab, AscImportScreen::ClassroomsTab})
            runTask(rig.screen->importAll(tab));

        // The teachers: the first one's answer cut, the lists unreadable after it.
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/teachers"), 1);
        proxy.failRequests(QStringLiteral("GET /rest/v1/teachers"));
        runTask(rig.screen->importAll(AscImportScreen::TeachersTab));
        proxy.stopFailing();
        QVERIFY2(Rig::plain(rig.screen->resultText(AscImportScreen::TeachersTab))
                     .contains(QStringLiteral("\nاستُورد 0 ولم يُعرف إن حُفظ 1 وبقي 2 معلم؛")),
                 qPrintable(rig.screen->resultText(AscImportScreen::TeachersTab)));
        QCOMPARE(s.select("teachers", "select=id").size(), size_t(1));
        runTask(rig.screen->importAll(AscImportScreen::TeachersTab));
        QCOMPARE(rig.screen->resultText(AscImportScreen::TeachersTab), QStringLiteral("تم استيراد المعلمين"));
        QCOMPARE(s.select("teachers", "select=id").size(), size_t(3));
        runTask(rig.screen->importAll(AscImportScreen::PlanTab));

        // The cards: their one request stored, its answer cut and so its send again's under the same id, and
        // the read of the slots after it refused.
        proxy.cutAnswers(QStringLiteral("POST /rest/v1/rpc/insert_schedule_rows"), 2);
        proxy.failFrom(QStringLiteral("GET /rest/v1/schedule_slots"), 2);
        runTask(rig.screen->_importAllSlots());
        proxy.stopFailing();
        const QString stopped = Rig::plain(rig.screen->resultText(AscImportScreen::ScheduleTab));
        QVERIFY2(stopped.startsWith(QStringLiteral("توقف استيراد مواضع الجدول بعد حفظ 0 فتحة: ")), qPrintable(stopped));
        QVERIFY2(stopped.endsWith(QStringLiteral("\nلم يُعرف إن حُفظت 4 بطاقة؛ اضغط «استيراد الكل» مرة أخرى لمتابعة الباقي.")),
                 qPrintable(stopped));
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(4));
        runTask(rig.screen->_importAllSlots());
        QCOMPARE(rig.screen->resultText(AscImportScreen::ScheduleTab),
                 QStringLiteral("تم استيراد مواضع الجدول (0 فتحة، وسبق استيراد 4)"));
        QCOMPARE(s.select("schedule_slots", "select=id").size(), size_t(4));
    }
};

TAVRO_TEST_MAIN(TestAscImportIds)
#include "test_asc_import_ids.moc"
