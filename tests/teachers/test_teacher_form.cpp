// The teacher dialog's working state without widgets (what a save stores), the time-off grid's taps,
// the card's subject label and the teachers grid's metrics.
#include "ui/teachers/add_teacher_dialog.h"
#include "ui/teachers/teacher_form.h"
#include "ui/teachers/time_off_grid.h"
#include "utils/responsive_grid.h"

#include "test_main.h"

namespace {

const QString kSun = QStringLiteral("الأحد");
const QString kMon = QStringLiteral("الاثنين");
const QString kFri = QStringLiteral("الجمعة");

Teacher storedTeacher() {
    Teacher t{.id = QStringLiteral("t1"), .name = QStringLiteral("سارة")};
    t.color = QStringLiteral("#FF5733");
    t.targetPeriods = 18;
    t.maxPeriodsPerDay = 4;
    t.isTimetableLocked = true;
    t.phone = QStringLiteral("0501234567");
    t.loginPin = QStringLiteral("123456");
    t.subjectsId = QStringLiteral("s1");
    t.unavailableSlots.insert(kSun, DayUnavailability{{2, QStringLiteral("اجتماع")}, {0, std::nullopt}});
    t.unavailableSlots.insert(kFri, DayUnavailability{{1, std::nullopt}});
    return t;
}

}  // namespace

class TestTeacherForm : public QObject {
    Q_OBJECT
private slots:
    void addRecordUsesTheNewTeacherDefaults() {
        TeacherForm form = TeacherForm::open(std::nullopt);
        QCOMPARE(form.color, QColor(0x21, 0x96, 0xF3));
        form.name = QStringLiteral("  ");
        form.notes = QStringLiteral("   ");
        form.subjectId = QStringLiteral("s1");
        const Teacher t = form.record();
        QVERIFY(t.id.isEmpty());
        QCOMPARE(t.name, QStringLiteral("  "));  // stored as typed
        QCOMPARE(t.notes, std::nullopt);         // only spaces: null
        QCOMPARE(t.color, QStringLiteral("#2196f3"));
        QCOMPARE(t.targetPeriods, 0);
        QCOMPARE(t.maxPeriodsPerDay, 6);
        QCOMPARE(t.phone, std::nullopt);
        QCOMPARE(t.loginPin, std::nullopt);
        QCOMPARE(t.isTimetableLocked, false);
        QCOMPARE(t.displayOrder, std::nullopt);
        const Json row = t.toJson();
        QVERIFY(!row.contains("id"));
        QVERIFY(!row.contains("login_pin"));
    }

    void editRecordKeepsWhatTheDialogDoesNotShow() {
        TeacherForm form = TeacherForm::open(storedTeacher());
        QCOMPARE(form.color, QColor(0xFF, 0x57, 0x33));
        form.name = QStringLiteral("سارة أحمد");
        form.notes = QStringLiteral("  إشراف ");
        const Teacher t = form.record();
        QCOMPARE(t.id, QStringLiteral("t1"));
        QCOMPARE(t.color, QStringLiteral("#ff5733"));
        QCOMPARE(t.targetPeriods, 18);
        QCOMPARE(t.maxPeriodsPerDay, 4);
        QCOMPARE(t.isTimetableLocked, true);
        QCOMPARE(t.phone, QStringLiteral("0501234567"));
        QCOMPARE(t.loginPin, QStringLiteral("123456"));
        QCOMPARE(t.notes, QStringLiteral("إشراف"));
        // Reasons and a day the school does not work survive untouched.
        QCOMPARE(t.unavailableSlots, storedTeacher().unavailableSlots);
    }

    void departmentHeadRules() {
        Teacher stored = storedTeacher();
        stored.isDepartmentHead = true;
        TeacherForm form = TeacherForm::open(stored);
        // An empty stored list opens with the main subject as the only department.
        QCOMPARE(form.departmentSubjects, QStringList{QStringLiteral("s1")});
        QVERIFY(form.record().isDepartmentHead);

        form.setDepartmentHead(false);
        form.setDepartmentHead(true);
        QVERIFY(form.departmentSubjects.isEmpty());
        QCOMPARE(form.departmentProblem(), QStringLiteral("اختر قسمًا واحدًا على الأقل (المواد المرتبطة برئيس القسم)."));
        form.toggleDepartmentSubject(QStringLiteral("s2"), true);
        form.toggleDepartmentSubject(QStringLiteral("s1"), true);
        QCOMPARE(form.departmentProblem(), std::nullopt);
        QCOMPARE(form.record().departmentHeadSubjectIds, (QStringList{QStringLiteral("s2"), QStringLiteral("s1")}));

        form.subjectId.reset();
        QCOMPARE(form.departmentProblem(), QStringLiteral("رئيس القسم يحتاج اختيار مادة المعلم من القائمة أعلاه."));
        QVERIFY(!form.record().isDepartmentHead);

        form.setDepartmentHead(false);
        QCOMPARE(form.record().departmentHeadSubjectIds, QStringList());
        QVERIFY(!form.record().isDepartmentHead);
    }

    void readyNotes() {
        Teacher stored = storedTeacher();
        stored.notes = QStringLiteral("رائد فصل");  // recognised, but has no chip
        TeacherForm form = TeacherForm::open(stored);
        QCOMPARE(form.readyNote, QStringLiteral("رائد فصل"));
        QVERIFY(!TeacherForm::readyNoteChips().contains(*form.readyNote));
        QCOMPARE(form.record().notes, QStringLiteral("رائد فصل"));

        stored.notes = QStringLiteral("مجلس طبي");  // a chip not in the recognised list
        QCOMPARE(TeacherForm::open(stored).readyNote, std::nullopt);

        form.chooseReadyNote(QStringLiteral("إعفاء"), true);
        QCOMPARE(form.notes, QStringLiteral("إعفاء"));
        form.editNotes(QStringLiteral("إعفاءx"));
        QCOMPARE(form.readyNote, std::nullopt);
        QCOMPARE(form.notes, QStringLiteral("إعفاءx"));
        form.chooseReadyNote(QStringLiteral("إشراف"), true);
        form.chooseReadyNote(QStringLiteral("إشراف"), false);
        QCOMPARE(form.notes, QString());
        QCOMPARE(form.record().notes, std::nullopt);
        QCOMPARE(TeacherForm::readyNoteChips().size(), 17);
    }

    void slotsToggledAndWritten() {
        TeacherForm form = TeacherForm::open(storedTeacher());
        QCOMPARE(form.unavailable.value(kSun), (QList<int>{2, 0}));
        // Clearing the last cell of a day removes the day.
        toggleTimeOffSlot(form.unavailable, kSun, 2);
        toggleTimeOffSlot(form.unavailable, kSun, 0);
        QVERIFY(!form.unavailable.contains(kSun));
        QVERIFY(!Teacher::unavailableSlotsToJson(form.record().unavailableSlots).contains(kSun.toStdString()));
        // Marked again within the same opening: the old reason comes back; a new cell has none.
        toggleTimeOffSlot(form.unavailable, kSun, 2);
        toggleTimeOffSlot(form.unavailable, kMon, 5);
        const UnavailableSlots written = form.record().unavailableSlots;
        QCOMPARE(written.value(kSun).value(2), std::optional<QString>(QStringLiteral("اجتماع")));
        QCOMPARE(written.value(kMon).value(5, QStringLiteral("x")), std::nullopt);
        QCOMPARE(written.value(kFri), storedTeacher().unavailableSlots.value(kFri));
        QCOMPARE(written.keys(), (QList<QString>{kFri, kSun, kMon}));
    }

    void timeOffGridTaps() {
        TimeOffMap seen;
        int calls = 0;
        TimeOffMap initial;
        initial.insert(kSun, {1});
        initial.insert(kFri, {0});  // not shown, kept
        TimeOffGrid grid(3, {kSun, kMon}, initial, [&](const TimeOffMap& m) {
            seen = m;
            ++calls;
        });
        grid.setLayoutDirection(Qt::RightToLeft);
        grid.resize(400, grid.sizeHint().height());
        // The first period sits next to the day names, on the right.
        QVERIFY(grid.cellRect(0, 0).left() > grid.cellRect(0, 2).left());
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(0, 1).center());
        QCOMPARE(calls, 1);
        QVERIFY(!seen.contains(kSun));
        QVERIFY(seen.contains(kFri));
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 2).center());
        QCOMPARE(seen.value(kMon), QList<int>{2});
        QCOMPARE(initial.value(kSun), QList<int>{1});  // the caller's map is not the grid's
    }

    void subjectLabelAndColours() {
        const QHash<QString, QString> names{{QStringLiteral("s1"), QStringLiteral("رياضيات")}};
        Teacher t{.id = QStringLiteral("t"), .name = QStringLiteral("n")};
        QCOMPARE(teacherSubjectLabel(t, names), QStringLiteral("غير محددة"));
        t.subjectsId = QStringLiteral("s1");
        QCOMPARE(teacherSubjectLabel(t, names), QStringLiteral("رياضيات"));
        t.subjectsId = QStringLiteral("gone");
        QCOMPARE(teacherSubjectLabel(t, names), QStringLiteral("gone"));

        QCOMPARE(teacherColorFromStored(QStringLiteral("#FF5733")), QColor(0xFF, 0x57, 0x33));
        QCOMPARE(teacherColorFromStored(QStringLiteral("blue")), QColor(0xCC, 0xCC, 0xCC));
        QCOMPARE(teacherColorToStored(QColor(0xAB, 0x0C, 0x01)), QStringLiteral("#ab0c01"));
        QCOMPARE(saveErrorMessage(QStringLiteral("Exception: فشل")), QStringLiteral("فشل"));
        QCOMPARE(saveErrorMessage(QStringLiteral("Exception:  ")), QStringLiteral("Exception:  "));
        QCOMPARE(SaveErrorDialog::widthFor(1000), 420);
        QCOMPARE(SaveErrorDialog::widthFor(300), 280);
    }

    void gridMetrics_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tileWidth");
        QTest::addRow("300") << 300.0 << 1 << 280.0;
        QTest::addRow("600") << 600.0 << 2 << 286.0;
        QTest::addRow("2771") << 2771.0 << 9 << (2751.0 - 64) / 9;
        QTest::addRow("2772") << 2772.0 << 10 << (2752.0 - 72) / 10;
        QTest::addRow("5000") << 5000.0 << 10 << (4980.0 - 72) / 10;
        QTest::addRow("20") << 20.0 << 1 << 0.0;
    }
    void gridMetrics() {
        QFETCH(double, width);
        const ResponsiveGridMetrics m = computeResponsiveGrid(
            10, width, 186, 268, 10, 8);
        QTEST(m.columns, "columns");
        QFETCH(double, tileWidth);
        QCOMPARE(m.tileWidth, tileWidth);
        QCOMPARE(m.aspectRatio, tileWidth > 0 ? tileWidth / 186 : 1.0);
    }
};

TAVRO_TEST_MAIN(TestTeacherForm)
#include "test_teacher_form.moc"
