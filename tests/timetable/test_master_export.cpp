/*
 * Tests the master timetable's workbook export by building a workbook and reading it back.
 * ExportFixture holds teachers, classes, subjects, days, a period count and a slot map; build()
 * hands them to buildMasterTimetableWorkbook and parses the bytes with readXlsx, so each test
 * fills the map and then checks sheet names, cell texts, cell kinds and styles. Most tests fill
 * the map with entry() rows made from lessonMap() JSON. keptAsideRowsCountEverywhere fills it
 * through a TimetableEditor load instead, so kept-aside rows reach the export the way stored rows
 * do. The last test drives MasterTimetableExporter through scripted file dialogs and checks the
 * message it reports and the exporting flag.
 */
#include "scripted_file_dialogs.h"
#include "data/services/repositories.h"
#include "logic/providers/classes_provider.h"
#include "logic/providers/schedule_refresh_notifier.h"
#include "logic/providers/subjects_provider.h"
#include "logic/providers/teachers_provider.h"
#include "logic/timetable/master_timetable_export.h"
#include "logic/timetable/master_timetable_state.h"
#include "platform/backend_client.h"
#include "platform/file_dialogs.h"
#include "platform/preferences.h"
#include "ui/timetable/master_timetable_exporter.h"
#include "xlsx_reader.h"
#include "../support/run_task.h"

#include <QTemporaryDir>
#include "test_main.h"

namespace test_master_export {

namespace {

// Builds a lesson as the JSON a stored row carries, with duration fixed at 1. A null teacher
// becomes JSON null, which makes a vacant lesson. The subject object is added only when one is
// given; otherwise the export has to resolve subjectId itself.
Json lessonMap(const char* id, const char* teacher, QStringList classIds, Json subject = nullptr,
               const char* subjectId = "s1") {
    Json ids = Json::array();
    for (const QString& c : classIds)
        ids.push_back(c.toStdString());
    Json m{{"id", id}, {"subject_id", subjectId}, {"class_ids", ids}, {"duration", 1}};
    m["teacher_id"] = teacher ? Json(teacher) : Json(nullptr);
    if (!subject.is_null())
        m["subject"] = subject;
    return m;
}

// Makes a SlotEntry directly, without the editor. row is the grid row the entry sits in, which for
// a partner view is not the lesson's own teacher_id. locked keeps the raw JSON flag, so a test can
// pass a boolean or a string.
SlotEntry entry(const QString& row, int day, int period, const Json& lesson, bool partnerView = false,
                std::optional<Json> locked = std::nullopt) {
    SlotEntry e;
    e.lessonId = QString::fromStdString(lesson.at("id").get<std::string>());
    e.teacherId = row;
    e.dayIndex = day;
    e.periodIndex = period;
    e.isPartnerView = partnerView;
    e.lesson = SlotLesson::fromMap(lesson);
    e.isLocked = locked;
    return e;
}

struct ExportFixture {
    QList<Teacher> teachers;
    QList<ClassModel> classes;
    QList<SubjectModel> subjects;
    // Two days of three periods by default: the grid sheets have period columns B–D for the first
    // day and E–G for the second, which the class-sheet checks below rely on.
    QStringList days{QStringLiteral("الأحد"), QStringLiteral("الاثنين")};
    int periods = 3;
    SlotMap map;

    ExportFixture() {
        // The second teacher's name looks like a formula so that sheetsInOrderAndEmptyMap can
        // check it is written as a plain string.
        teachers = {Teacher{.id = "t1", .name = "أحمد"}, Teacher{.id = "t2", .name = "=SUM(A1)"}};
        teachers[0].targetPeriods = 20;
        teachers[0].subjectsId = QStringLiteral("s1");
        // s2 is listed before s1, yet the teachers sheet shows the math subject first: the names
        // follow the subjects list, not this one.
        teachers[1].subjectIds = {QStringLiteral("s2"), QStringLiteral("s1")};
        // Listed out of display order, so list order (the classes sheet) can be told apart from
        // display order (the class timetable sheet).
        classes = {ClassModel{.id = "c2", .name = "ثاني", .displayOrder = 2},
                   ClassModel{.id = "c1", .name = "أول", .displayOrder = 1},
                   ClassModel{.id = "c3", .name = "ثالث", .displayOrder = 3}};
        subjects = {SubjectModel{.id = "s1", .name = "رياضيات"}, SubjectModel{.id = "s2", .name = "علوم"}};
    }
    // Each call rebuilds from the current field values, so a test may change days, periods or map
    // before calling it.
    XlsxContent build() const {
        return readXlsx(buildMasterTimetableWorkbook(map, days, periods, teachers, classes, subjects));
    }
};

// Answers every question with a fixed reply and keeps only the shown messages with their tone,
// which exporterReportsAndResets reads.
class RecordingPrompts : public TimetablePrompts {
public:
    QList<QPair<QString, PromptTone>> messages;
    void showMessage(const QString& text, PromptTone tone, int) override { messages.append({text, tone}); }
    QCoro::Task<bool> confirmSaveEmptySchedule() override { co_return false; }
    QCoro::Task<bool> askToLeaveWithUnsavedChanges(std::function<QCoro::Task<bool>()>) override { co_return true; }
    QCoro::Task<ConflictChoice> chooseConflictAction(ConflictMenuInfo, std::optional<QPoint>) override {
        co_return ConflictChoice::Dismissed;
    }
    QCoro::Task<SwapChoice> chooseSwapAction(SwapDialogInfo) override { co_return SwapChoice::Dismissed; }
    void showErrorDialog(const QString&, const QString&) override {}
};

}  // namespace

class TestMasterExport : public QObject {
    Q_OBJECT

private slots:
    void sheetsInOrderAndEmptyMap() {
        ExportFixture school;
        const XlsxContent book = school.build();
        QCOMPARE(book.names(), (QStringList{"Sheet1", "ملخص", "الجدول العام", "جدول الفصول", "فصول الأحد",
                                            "فصول الاثنين", "المعلمون", "المواد", "الفصول", "الحصص الدراسية"}));
        // With an empty map every sheet is still produced, and the first sheet stays empty.
        QVERIFY(book.sheets[0].cells.isEmpty());
        const XlsxSheet* summary = book.sheet("ملخص");
        // B7 holds the lesson count as a numeric cell, which later tests compare with the map.
        QCOMPARE(summary->cells["B7"].kind, QStringLiteral("n"));
        QCOMPARE(summary->text("B7"), QStringLiteral("0"));
        QCOMPARE(summary->text("B3"), QStringLiteral("3"));
        QVERIFY(summary->cells["A1"].bold && summary->cells["A1"].centred);
        QVERIFY(!summary->cells["A2"].bold && !summary->cells["A2"].centred);
        // Teachers' rows with empty period cells; class sheets with their headings only.
        QCOMPARE(book.sheet("الجدول العام")->rowCount, 3);
        QCOMPARE(book.sheet("جدول الفصول")->rowCount, 1);
        // With three periods, D is the last period column of the first day.
        QCOMPARE(book.sheet("فصول الأحد")->text("D1"), QStringLiteral("الحصة 3"));
        // Every class listed, in the provider's order; a formula-looking name stays text.
        QCOMPARE(book.sheet("الفصول")->text("A2"), QStringLiteral("ثاني"));
        const XlsxCell odd = book.sheet("المعلمون")->cells["A3"];
        QCOMPARE(odd.kind, QStringLiteral("s"));
        QVERIFY(!odd.hasFormula);
        QCOMPARE(odd.value, QStringLiteral("=SUM(A1)"));
    }

    void gridHeadingsOfAFullWeek() {
        ExportFixture school;
        school.days = {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس"};
        school.periods = 7;
        const XlsxContent book = school.build();
        const XlsxSheet* grid = book.sheet("الجدول العام");
        // Five days of seven periods give 35 period columns after A, ending at column 36, AJ; the
        // zero-based index 35 names the same column.
        QCOMPARE(grid->text("B1"), QStringLiteral("الأحد\nح1"));
        QCOMPARE(grid->text("AJ1"), QStringLiteral("الخميس\nح7"));
        QVERIFY(!grid->cells.contains("AK1"));
        QVERIFY(grid->cells["AJ1"].bold);
        QCOMPARE(spreadsheetColumnName(35), QStringLiteral("AJ"));
    }

    void partnerVacantAndConflicts() {
        ExportFixture school;
        const Json shared = lessonMap("L1", "t1", {"c1", "c9"}, Json{{"name", "فيزياء"}});
        school.map.insert(entry("t1", 0, 0, shared));
        school.map.insert(entry("t2", 0, 0, shared, /*partnerView=*/true));
        // A vacant lesson in the vacant row, its subject not loaded: "مادة" and "معلم".
        school.map.insert(entry(kUnassignedTeacherId, 1, 2, lessonMap("L2", nullptr, {"c2"}, nullptr, "gone")));
        // A class conflict: the first entry of the cell in map order wins.
        school.map.insert(entry("t2", 1, 0, lessonMap("L3", "t2", {"c1"}, nullptr, "s2")));
        school.map.insert(entry("t1", 1, 0, lessonMap("L4", "t1", {"c1"})));
        const XlsxContent book = school.build();

        // Five entries were inserted; four count, because the partner view is not one.
        QCOMPARE(book.sheet("ملخص")->text("B7"), QStringLiteral("4"));  // the partner view does not count
        const XlsxSheet* grid = book.sheet("الجدول العام");
        // An unknown class id (c9) is shown as the id itself.
        QCOMPARE(grid->text("B2"), QStringLiteral("أول, c9"));
        QCOMPARE(grid->text("B3"), QStringLiteral("أول, c9"));  // the partner's row shows it too
        QVERIFY(grid->cells["B2"].centred);
        // Heading plus the two teachers: the vacant row gets no row in this sheet.
        QCOMPARE(grid->rowCount, 3);  // no row for the vacant lessons

        const XlsxSheet* classes = book.sheet("جدول الفصول");
        // Exported classes by display order: أول (1), ثاني (2); ثالث has no lesson.
        QCOMPARE(classes->text("A2"), QStringLiteral("أول"));
        QCOMPARE(classes->text("A3"), QStringLiteral("ثاني"));
        QCOMPARE(classes->rowCount, 3);
        QCOMPARE(classes->text("B2"), QStringLiteral("فيزياء\nأحمد"));
        // E is day 2, period 1 of class c1. L3 and L4 both hold c1 there, and L3 was inserted
        // first.
        QCOMPARE(classes->text("E2"), QStringLiteral("علوم\n=SUM(A1)"));  // day 2, period 1: L3 came first
        // Row 3 is c2, column G is day 2, period 3: the vacant L2, whose subject "gone" is not
        // loaded, so both fallback texts appear.
        QCOMPARE(classes->text("G3"), QStringLiteral("مادة\nمعلم"));
        QCOMPARE(book.sheet("فصول الاثنين")->text("D3"), QStringLiteral("مادة\nمعلم"));

        const XlsxSheet* teachers = book.sheet("المعلمون");
        QCOMPARE(teachers->text("B2"), QStringLiteral("رياضيات"));
        QCOMPARE(teachers->text("B3"), QStringLiteral("رياضيات, علوم"));  // provider order
        // t1 has L1 at Sunday period 1 and L4; t2 has only L3.
        QCOMPARE(teachers->text("C2"), QStringLiteral("2"));
        QCOMPARE(teachers->text("C3"), QStringLiteral("1"));  // the partner view is not his
        // The target period count set on the first teacher.
        QCOMPARE(teachers->text("D2"), QStringLiteral("20"));
    }

    // Alternating-week cards: a load keeps a teacher's second lesson of a period aside; it is stored,
    // so the summary, the teachers' counts and the class sheets all hold every stored row.
    void keptAsideRowsCountEverywhere() {
        ExportFixture school;
        const auto stored = [](const char* id, const char* teacher, QStringList classes, int day, int period) {
            Json r = Json::object();
            r["lesson_id"] = id;
            r["day_index"] = day;
            r["period_index"] = period;
            r["is_locked"] = false;
            r["lesson"] = lessonMap(id, teacher, classes);
            return r;
        };
        const QList<Json> rows = {stored("A", "t1", {"c1"}, 0, 0), stored("B", "t1", {"c2"}, 0, 0),
                                  stored("B", "t1", {"c2"}, 1, 1), stored("C", "t2", {"c3"}, 0, 1),
                                  stored("E", "t1", {"c1"}, 1, 1)};
        TimetableEditor editor(EditorPolicy::master(), &school.teachers, &school.subjects, &school.classes);
        editor.setWorkDays(school.days, school.periods);
        // B shares t1's Sunday period 1 with A, and E shares t1's Monday period 2 with B's second
        // row, so the load keeps two rows aside.
        QCOMPARE(editor.loadRows(decodeSlotRows(rows)).keptAside, 2);
        school.map = editor.slotMap();
        const XlsxContent book = school.build();

        // All five stored rows count, the kept-aside ones included.
        QCOMPARE(book.sheet("ملخص")->text("B7").toInt(), int(rows.size()));
        const XlsxSheet* teachers = book.sheet("المعلمون");
        // t1 holds A, both B rows and E.
        QCOMPARE(teachers->text("C2"), QStringLiteral("4"));
        QCOMPARE(teachers->text("C2").toInt() + teachers->text("C3").toInt(), int(rows.size()));
        QCOMPARE(book.sheet("الحصص الدراسية")->text("B2"), QStringLiteral("4"));
        // The teacher's row shows both lessons of the period.
        QCOMPARE(book.sheet("الجدول العام")->text("B2"), QStringLiteral("أول / ثاني"));

        // Each class's filled cells are the cells its stored rows hold (rows by display order).
        const XlsxSheet* classes = book.sheet("جدول الفصول");
        // c1 and c2 each have a lesson at Sunday period 1 (column B) and Monday period 2 (column
        // F); c3 has only C, at Sunday period 2 (column C).
        const QList<QPair<QString, QSet<QString>>> expected = {
            {"c1", {"B", "F"}}, {"c2", {"B", "F"}}, {"c3", {"C"}}};
        for (int i = 0; i < expected.size(); ++i) {
            QSet<QString> filled;
            for (const QString column : {"B", "C", "D", "E", "F", "G"})
                if (!classes->text(column + QString::number(i + 2)).isEmpty())
                    filled.insert(column);
            QCOMPARE(filled, expected[i].second);
        }
        // E was kept aside, yet it still fills c1's Monday period 2.
        QCOMPARE(classes->text("F2"), QStringLiteral("رياضيات\nأحمد"));  // E, kept aside behind B
        QCOMPARE(book.sheet("فصول الأحد")->text("B3"), QStringLiteral("رياضيات\nأحمد"));
    }

    void lockedLessonsAndUnavailability() {
        ExportFixture school;
        const Json dbl = lessonMap("L1", "t1", {"c1"});
        school.map.insert(entry("t1", 0, 1, dbl, false, Json(true)));
        // The string "true" is listed as locked just like the boolean, as D2 below shows. The
        // false flag on L2 keeps it out of the list.
        school.map.insert(entry("t1", 0, 2, dbl, false, Json("true")));
        school.map.insert(entry("t1", 1, 0, lessonMap("L2", "t1", {"c2"}), false, Json(false)));
        school.teachers[0].unavailableSlots =
            UnavailableSlots{{QStringLiteral("الاثنين"), DayUnavailability{{2, QStringLiteral("اجتماع")}, {0, std::nullopt}}}};
        const XlsxContent book = school.build();
        const XlsxSheet* sheet = book.sheet("الحصص الدراسية");
        QCOMPARE(sheet->text("B2"), QStringLiteral("3"));
        QCOMPARE(sheet->text("C2"), QStringLiteral("4"));
        // The locked cells are listed first, then the unavailable periods in the order they were
        // given. Each unavailable period shows its reason, or a fallback text when the reason is
        // null.
        QCOMPARE(sheet->text("D2"), QStringLiteral("الأحد ح2: أول | الأحد ح3: أول | الاثنين ح3: اجتماع | الاثنين ح1: عدم توفر"));
        QCOMPARE(sheet->text("C3"), QStringLiteral("0"));
        // The second teacher has nothing to list, so the cell is left unwritten rather than
        // written as an empty string.
        QCOMPARE(sheet->cells["D3"].kind, QString());  // nothing to list: a blank cell
    }

    void exporterReportsAndResets() {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("p.json"));
        BackendClient client(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), prefs);
        TeachersProvider teachers(&client);
        SubjectsProvider subjects(&client);
        ClassesProvider classes(&client);
        ScheduleRefreshNotifier refresh;
        const Repositories repos(client);
        const TimetableInputs inputs{&repos.school, &repos.lessons, &repos.timetable, &teachers, &subjects, &classes,
                                     &refresh};
        RecordingPrompts prompts;
        MasterTimetableState state(QStringLiteral("school"), inputs, &prompts);
        state.editor().setWorkDays({"الأحد"}, 2);
        ScriptedFileDialogs files;
        MasterTimetableExporter exporter(&state, &prompts, files);

        // savePath is still unset here, so the dialog returns no path. The export reports this as
        // a Failure message and must still clear isExporting.
        runTask(exporter._exportAllToExcel());
        QCOMPARE(prompts.messages.last().first, QStringLiteral("❌ خطأ أثناء التصدير: فشل حفظ الملف: تم إلغاء العملية"));
        QCOMPARE(prompts.messages.last().second, PromptTone::Failure);
        QVERIFY(!exporter.isExporting());

        // With a path the workbook is written, and the file read back below is parsed by the same
        // readXlsx as build().
        files.savePath = dir.filePath("out.xlsx");
        runTask(exporter._exportAllToExcel());
        QCOMPARE(prompts.messages.last().first, QStringLiteral("✅ تم تصدير الملف بنجاح (عدة شيتات)"));
        QFile file(files.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(readXlsx(file.readAll()).names().size(), 9);
        QVERIFY(!exporter.isExporting());
    }
};

}  // namespace test_master_export

TAVRO_TEST_MAIN(test_master_export::TestMasterExport)
#include "test_master_export.moc"
