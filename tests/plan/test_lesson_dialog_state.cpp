// The lesson dialog's state without widgets: opening values and remembered choices, summary texts,
// the class and teacher rules, partner blocks and the lessons each save path writes.
#include "logic/plan/lesson_dialog_state.h"
#include "platform/preferences.h"

#include <QTemporaryDir>
#include "test_main.h"

using Indices = std::optional<QList<int>>;

namespace {
using Cells = QList<QPair<int, int>>;

// School id that every state and preference key in these tests is built from. The test that writes
// a key for another school shows that only this school's remembered values are read.
const QString kSchool = QStringLiteral("school-1");

}  // namespace

// Registers the optional index list with Qt's meta-type system so that QTest data columns and
// QFETCH can carry Indices values.
Q_DECLARE_METATYPE(std::optional<QList<int>>)

namespace {

// Builds the lesson that edit-mode states open from. It has id L1, teacher t1, room type lab,
// display order 7 and schedule version 2, which editPaths later finds on the kept lesson. By
// default it has only class A, and both the partner id and the partner indices are null.
Lesson storedLesson(int periods, int duration, QStringList classes = {QStringLiteral("A")},
                    Indices partnerIndices = std::nullopt, std::optional<QString> partner = std::nullopt) {
    LessonArgs a;
    a.id = QStringLiteral("L1");
    a.subjectId = QStringLiteral("math");
    a.teacherId = QStringLiteral("t1");
    a.classIds = std::move(classes);
    a.periodsCount = periods;
    a.duration = duration;
    a.requiredRoomType = QStringLiteral("lab");
    a.displayOrder = 7;
    a.partnerTeacherId = std::move(partner);
    a.partnerLessonIndices = std::move(partnerIndices);
    a.scheduleVersion = 2;
    return Lesson(a);
}

// Subject, teacher and classes chosen in add mode.
LessonDialogState addState(const QStringList& classes, Preferences* prefs = nullptr) {
    // Passing std::nullopt as the lesson puts the state in add mode. The preferences pointer may
    // be null, in which case the state is built without a preferences store.
    LessonDialogState s(kSchool, std::nullopt, prefs);
    s.setSubject(QStringLiteral("math"));
    s.setTeacher(QStringLiteral("t1"));
    for (const QString& c : classes)
        s.setClassSelected(c, true);
    return s;
}

// Holds only the fields a save path decides, so expected lessons can be written as brace lists. A
// partner written as {} there is an empty optional (null), which is not the same as
// Indices(QList<int>{}).
struct Written {
    QStringList classes;
    bool merged;
    int periods;
    int duration;
    Indices partner;
};

// Keeps the order of the input lessons, so a comparison also checks the order in which lessons are
// written.
QList<Written> writtenOf(const QList<Lesson>& lessons) {
    QList<Written> out;
    for (const Lesson& l : lessons)
        out.append({l.classIds, l.isMergedClasses, l.periodsCount, l.duration, l.partnerLessonIndices});
    return out;
}

// Sizes must match first, then each pair is compared field by field at the same position. Two
// lists holding the same lessons in a different order therefore count as different.
bool sameWritten(const QList<Written>& a, const QList<Written>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].classes != b[i].classes || a[i].merged != b[i].merged || a[i].periods != b[i].periods ||
            a[i].duration != b[i].duration || a[i].partner != b[i].partner)
            return false;
    return true;
}

}  // namespace

class TestLessonDialogState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Recreated before every test function by init, so each test gets its own Preferences object
    // over a fresh file.
    std::unique_ptr<Preferences> m_prefs;

private slots:
    // Qt runs init before each test function. The file is removed before the new Preferences opens
    // it, so no test sees choices remembered by an earlier one.
    void init() {
        QFile::remove(m_dir.filePath(QStringLiteral("p.json")));
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("p.json")));
    }

    // With an empty preferences file nothing is applied. Periods and duration both start at 1, and
    // the total is periods × duration = 1 × 1 = 1.
    void opensEmptyAddModeWithDefaults() {
        LessonDialogState s(kSchool, std::nullopt, m_prefs.get());
        QVERIFY(!s.subjectId() && !s.teacherId() && s.classIds().isEmpty());
        QCOMPARE(s.periodsCount(), 1LL);
        QCOMPARE(s.duration(), 1LL);
        QVERIFY(!s.mixedMode());
        QCOMPARE(s.singleCount(), 0LL);
        QCOMPARE(s.doubleCount(), 0LL);
        QCOMPARE(s.totalPeriods(), 1LL);
        QCOMPARE(LessonDialogState::periodsText(s.totalPeriods()), QStringLiteral("فترة واحدة"));
        QCOMPARE(s.breakdownText(), QStringLiteral("(مرة واحدة × فترة واحدة = فترة واحدة)"));
    }

    // The rows show the rule for remembered values. A remembered periods value of 0 is ignored, so
    // periods stays at 1. A single count of 0 is applied, but a negative single count is ignored
    // and the count stays at 0.
    void rememberedChoicesApplyByTheirRules_data() {
        QTest::addColumn<long long>("periods");
        QTest::addColumn<long long>("single");
        QTest::addColumn<long long>("expectedPeriods");
        QTest::addColumn<long long>("expectedSingle");
        QTest::addRow("periods 0 not applied, single 0 applied") << 0LL << 0LL << 1LL << 0LL;
        QTest::addRow("both applied") << 3LL << 2LL << 3LL << 2LL;
        QTest::addRow("negative single not applied") << 4LL << -1LL << 4LL << 0LL;
    }
    void rememberedChoicesApplyByTheirRules() {
        QFETCH(long long, periods);
        QFETCH(long long, single);
        QFETCH(long long, expectedPeriods);
        QFETCH(long long, expectedSingle);
        m_prefs->setString(LessonDialogState::_lastSubjectKey(kSchool), QStringLiteral("math"));
        m_prefs->setInt(LessonDialogState::_lastPeriodsKey(kSchool), periods);
        m_prefs->setInt(LessonDialogState::_lastSingleKey(kSchool), single);
        m_prefs->setBool(LessonDialogState::_lastMixedKey(kSchool), true);
        // This is the same kind of key but for another school. Its 9 must not reach this school's
        // single count, which the rows expect to be 0 or 2.
        m_prefs->setInt(QStringLiteral("last_single_periods_other-school"), 9);
        LessonDialogState s(kSchool, std::nullopt, m_prefs.get());
        QCOMPARE(s.subjectId().value_or(QString()), QStringLiteral("math"));
        QCOMPARE(s.periodsCount(), expectedPeriods);
        QCOMPARE(s.singleCount(), expectedSingle);
        QVERIFY(s.mixedMode());
    }

    // The double count is stored as a string where an int is read. The test shows that this wrong
    // type stops every remembered value from being applied, even the subject that was stored
    // correctly.
    void aKeyOfAnotherTypeAppliesNothing() {
        m_prefs->setString(LessonDialogState::_lastSubjectKey(kSchool), QStringLiteral("math"));
        m_prefs->setString(LessonDialogState::_lastDoubleKey(kSchool), QStringLiteral("two"));
        LessonDialogState s(kSchool, std::nullopt, m_prefs.get());
        QVERIFY(!s.subjectId());
    }

    // In add mode each setter writes its key at once, without any explicit remember call. Stepping
    // periods from 1 stores 2; mixed mode then fills single with 2, and stepping double from 0
    // stores 1.
    void choicesAreRememberedInAddModeOnly() {
        LessonDialogState add(kSchool, std::nullopt, m_prefs.get());
        add.setSubject(QStringLiteral("sci"));
        add.stepPeriodsCount(1);
        add.setMixedMode(true);  // duration 1 with single 0: single takes the blocks per week
        add.stepDoubleCount(1);
        QCOMPARE(m_prefs->getString(LessonDialogState::_lastSubjectKey(kSchool)).value_or(QString()), QStringLiteral("sci"));
        QCOMPARE(m_prefs->getInt(LessonDialogState::_lastPeriodsKey(kSchool)).value_or(-1), 2LL);
        QCOMPARE(m_prefs->getBool(LessonDialogState::_lastMixedKey(kSchool)).value_or(false), true);
        QCOMPARE(m_prefs->getInt(LessonDialogState::_lastDoubleKey(kSchool)).value_or(-1), 1LL);
        QCOMPARE(add.singleCount(), 2LL);

        // Wipes the file, so the edit-mode half starts from no keys. Even an explicit rememberAll
        // in edit mode must leave it empty.
        QVERIFY(m_prefs->clear());
        LessonDialogState edit(kSchool, storedLesson(2, 1), m_prefs.get());
        edit.setSubject(QStringLiteral("sci"));
        edit.stepPeriodsCount(1);
        edit.setMixedMode(true);
        edit.rememberAll();
        QVERIFY(m_prefs->keys().isEmpty());
    }

    // A stored lesson with duration 2 opens outside mixed mode, with the double count equal to its
    // periods. The total is 3 × 2 = 6.
    void editOpensFromTheLesson() {
        LessonDialogState s(kSchool, storedLesson(3, 2), m_prefs.get());
        QCOMPARE(s.periodsCount(), 3LL);
        QCOMPARE(s.duration(), 2LL);
        QCOMPARE(s.doubleCount(), 3LL);
        QCOMPARE(s.singleCount(), 0LL);
        QVERIFY(!s.mixedMode());
        QCOMPARE(s.totalPeriods(), 6LL);
        QCOMPARE(s.breakdownText(), QStringLiteral("(3 مرات × فترتان = 6 فترات)"));
    }

    // Outside mixed mode the total is periods × duration. In mixed mode it is single + 2 × double,
    // so the row "1+1" gives 1 + 2 = 3 and the row "0+1" gives 0 + 2 = 2.
    void summaryTexts_data() {
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<int>("periods");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("single");
        QTest::addColumn<int>("dbl");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("breakdown");
        QTest::addRow("two single") << false << 2 << 1 << 0 << 0 << "فترتان" << "(مرتان × فترة واحدة = فترتان)";
        QTest::addRow("mixed 1+1") << true << 1 << 1 << 1 << 1 << "3 فترات" << "(1 مفردة + 1 مزدوجة × 2 = 3 فترات)";
        QTest::addRow("mixed 0+1") << true << 1 << 1 << 0 << 1 << "فترتان" << "(0 مفردة + 1 مزدوجة × 2 = فترتان)";
    }
    void summaryTexts() {
        QFETCH(bool, mixed);
        QFETCH(int, periods);
        QFETCH(int, duration);
        QFETCH(int, single);
        QFETCH(int, dbl);
        QFETCH(QString, unit);
        QFETCH(QString, breakdown);
        LessonArgs a;
        a.id = QStringLiteral("L");
        a.subjectId = QStringLiteral("s");
        a.periodsCount = periods;
        a.duration = duration;
        // This state is built without preferences, so only the lesson and the steps below set its
        // values.
        LessonDialogState s(kSchool, Lesson(a));
        if (mixed) {
            s.setMixedMode(true);
            // Counts can only be stepped. The loops move them from whatever mixed mode filled in
            // to the row's values; for example, single starts at 1 from a periods value of 1.
            while (s.singleCount() > single)
                s.stepSingleCount(-1);
            while (s.singleCount() < single)
                s.stepSingleCount(1);
            while (s.doubleCount() < dbl)
                s.stepDoubleCount(1);
        }
        QCOMPARE(LessonDialogState::periodsText(s.totalPeriods()), unit);
        QCOMPARE(s.breakdownText(), breakdown);
    }

    // Turning on mixed mode copies periods into the count that matches the duration. Four single
    // periods become single 4. In add mode, duration 2 with periods stepped from 1 to 3 becomes
    // double 3 and single 0.
    void mixedSwitchFillsTheMatchingCount() {
        LessonDialogState s(kSchool, storedLesson(4, 1));
        s.setMixedMode(true);
        QCOMPARE(s.singleCount(), 4LL);
        QCOMPARE(s.totalPeriods(), 4LL);
        LessonDialogState d(kSchool, std::nullopt);
        d.setDuration(2);
        d.stepPeriodsCount(2);
        d.setMixedMode(true);
        QCOMPARE(d.doubleCount(), 3LL);
        QCOMPARE(d.singleCount(), 0LL);
    }

    // The merged flag needs at least two classes. It is refused while only A is chosen, survives a
    // drop from three classes to two, and turns off at one class. Reselecting a class does not
    // turn it back on. classIds keeps the selection order, so C comes before the re-added B.
    void mergedBoxFollowsTheClassCount() {
        LessonDialogState s = addState({QStringLiteral("A")});
        QVERIFY(!s.mergedBoxEnabled());
        s.setMergedClasses(true);
        QVERIFY(!s.isMergedClasses());
        s.setClassSelected(QStringLiteral("B"), true);
        s.setClassSelected(QStringLiteral("C"), true);
        s.setMergedClasses(true);
        QVERIFY(s.isMergedClasses());
        s.setClassSelected(QStringLiteral("B"), false);
        QVERIFY(s.isMergedClasses());
        s.setClassSelected(QStringLiteral("A"), false);
        QVERIFY(!s.isMergedClasses());
        s.setClassSelected(QStringLiteral("B"), true);
        QVERIFY(!s.isMergedClasses());
        QCOMPARE(s.classIds(), (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
    }

    // Eligibility matches the subject through either the single subjectsId field or the subjectIds
    // list, so t1 and t2 qualify and t3 does not. Partner candidates leave out the chosen teacher.
    void teacherRules() {
        Teacher main;
        main.id = QStringLiteral("t1");
        main.subjectsId = QStringLiteral("math");
        Teacher legacy;
        legacy.id = QStringLiteral("t2");
        legacy.subjectIds = {QStringLiteral("sci"), QStringLiteral("math")};
        Teacher other;
        other.id = QStringLiteral("t3");
        other.subjectsId = QStringLiteral("art");
        const QList<Teacher> all{main, legacy, other};

        LessonDialogState s(kSchool, std::nullopt);
        s.setSubject(QStringLiteral("math"));
        const auto ids = [](const QList<Teacher>& ts) {
            QStringList out;
            for (const Teacher& t : ts)
                out << t.id;
            return out;
        };
        QCOMPARE(ids(s.eligibleTeachers(all)), (QStringList{"t1", "t2"}));
        s.setTeacher(QStringLiteral("t1"));
        QCOMPARE(ids(s.partnerCandidates(all)), (QStringList{"t2"}));
        s.setPartner(QStringLiteral("t2"));
        // The partner chosen as the teacher: it is no longer the partner.
        s.setTeacher(QStringLiteral("t2"));
        // Choosing the current partner as the teacher clears the partner.
        QVERIFY(!s.partnerTeacherId());
        s.setPartner(QStringLiteral("t1"));
        // Showing all teachers clears the chosen teacher but keeps the partner, and the eligible
        // list then ignores the subject.
        s.setShowAllTeachers(true);
        QVERIFY(!s.teacherId());
        QCOMPARE(s.partnerTeacherId().value_or(QString()), QStringLiteral("t1"));
        QCOMPARE(ids(s.eligibleTeachers(all)), (QStringList{"t1", "t2", "t3"}));
    }

    void dropdownsAndDays() {
        QList<SubjectModel> subjects(2);
        subjects[0].id = QStringLiteral("s1");
        subjects[0].name = QStringLiteral("رياضيات");
        subjects[1] = subjects[0];
        // The two subjects share the id s1 and collapse into one item. The stored id gone is not
        // in the list, so it is appended with the saved-subject label, giving two items.
        // _formFieldValue still resolves to gone.
        auto items = LessonDialogState::_subjectDropdownItems(subjects, QStringLiteral("gone"));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1].label, QStringLiteral("مادة محفوظة (غير في القائمة الحالية)"));
        QCOMPARE(LessonDialogState::_formFieldValue(items, QStringLiteral("gone")).value_or(QString()), QStringLiteral("gone"));

        QList<ClassroomModel> rooms(3);
        rooms[0].id = QStringLiteral("r1");
        rooms[0].name = QStringLiteral("مختبر 1");
        rooms[0].roomType = QStringLiteral("lab");
        rooms[1].id = QStringLiteral("r2");
        rooms[1].name = QStringLiteral("قاعة");
        rooms[1].roomType = QString();
        rooms[2].id = QStringLiteral("r3");
        rooms[2].name = QStringLiteral("ملعب");
        rooms[2].roomType = QStringLiteral("pool");
        // The list starts with the no-room option. A room with an empty type and a room with an
        // unknown type (pool) both get the same label suffix.
        const auto roomItems = LessonDialogState::_roomDropdownItems(rooms, std::nullopt);
        QStringList labels;
        for (const auto& c : roomItems)
            labels << c.label;
        QCOMPARE(labels, (QStringList{"بدون قاعة محددة", "مختبر 1 (مختبر)", "قاعة (فصل عادي)", "ملعب (فصل عادي)"}));

        // Known day names are kept in first-seen order; duplicates and unknown names such as
        // Monday are dropped. A list with no known day falls back to a list of 5 days.
        QCOMPARE(LessonDialogState::_normalizeDays({"السبت", "Monday", "السبت", "الأحد"}),
                 (QStringList{"السبت", "الأحد"}));
        QCOMPARE(LessonDialogState::_normalizeDays({"x"}).size(), 5);
    }

    // Chips of the placed blocks and the indices they store.
    void partnerChipsAndIndices() {
        // A single lesson placed on (0,0), (0,2), (1,1).
        LessonDialogState s(kSchool, storedLesson(3, 1, {"A"}, std::nullopt, QStringLiteral("p")));
        // The section reads NotPlaced until a slot read begins, and Loading while the read is in
        // progress.
        QCOMPARE(s.partnerSection(), LessonDialogState::PartnerSection::NotPlaced);
        s.beginLoadingSlots();
        QCOMPARE(s.partnerSection(), LessonDialogState::PartnerSection::Loading);
        // The slots are given out of order, but the labels come out sorted by day and then period.
        // For a duration-1 lesson each slot is one block.
        s.setActualSlots(Cells{{1, 1}, {0, 2}, {0, 0}});
        QCOMPARE(s.partnerChipLabels(),
                 (QStringList{"الأحد - الحصة الأولى", "الأحد - الحصة الثالثة", "الاثنين - الحصة الثانية"}));
        // With no stored indices every block is taught, and the state reports that as null rather
        // than as a full list.
        QCOMPARE(s._partnerIndicesFromActualSlots(), Indices());

        // A double lesson: two placed blocks labelled by their first slots; days beyond, period 10+.
        LessonDialogState d(kSchool, storedLesson(2, 2, {"A"}, QList<int>{1}, QStringLiteral("p")));
        // After sorting, slots are grouped in twos into blocks, and each block is labelled by its
        // first slot. Day 6 and period 10 lie beyond the named lists and are shown one-based as
        // day 7 and period 11.
        d.setActualSlots(Cells{{6, 10}, {6, 11}, {0, 3}, {0, 4}});
        QCOMPARE(d.partnerChipLabels(), (QStringList{"الأحد - الحصة الرابعة", "يوم 7 - الحصة 11"}));
        // Stored indices {1} turn on only the second chip.
        QCOMPARE(d.partnerFlags(), (QList<bool>{false, true}));
        d.setPartnerChip(1, false);
        // Turning every chip off gives an empty list, which is not null.
        QCOMPARE(d._partnerIndicesFromActualSlots(), Indices(QList<int>{}));
        d.setPartnerChip(0, true);
        QCOMPARE(d._partnerIndicesFromActualSlots(), Indices(QList<int>{0}));
        // Clearing the partner makes the kept lesson store null indices.
        d.setPartner(std::nullopt);
        QCOMPARE(d.lessonsToSave().kept->partnerLessonIndices, Indices());

        // Three slots of a double lesson: two blocks, the second labelled by the third slot.
        LessonDialogState t(kSchool, storedLesson(2, 2, {"A"}, QList<int>{}, QStringLiteral("p")));
        // Sorted, (0,0) and (0,1) form block 0. The leftover (2,5) forms block 1 alone and is
        // labelled by it. A stored empty list leaves both chips off.
        t.setActualSlots(Cells{{0, 0}, {0, 1}, {2, 5}});
        QCOMPARE(t.partnerChipLabels().last(), QStringLiteral("الثلاثاء - الحصة السادسة"));
        QCOMPARE(t.partnerFlags(), (QList<bool>{false, false}));
    }

    // Indices are counted from start. A position past the last flag counts as taught, and a run
    // where every block is taught gives null. For example, in "offset run" positions 1 and 2 are
    // off and on, which gives {1}.
    void segmentsFollowTheFlags_data() {
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<Indices>("expected");
        QTest::addRow("all taught") << QList<bool>{true, true} << 0 << 2 << Indices();
        QTest::addRow("none") << QList<bool>{false, false} << 0 << 2 << Indices(QList<int>{});
        QTest::addRow("beyond the flags taught") << QList<bool>{true, true, false, true} << 0 << 5
                                                 << Indices(QList<int>{0, 1, 3, 4});
        QTest::addRow("offset run") << QList<bool>{true, false, true} << 1 << 2 << Indices(QList<int>{1});
    }
    void segmentsFollowTheFlags() {
        QFETCH(QList<bool>, flags);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(Indices, expected);
        // Periods equal the number of flags with duration 1, so cell (0,i) is block i and chip i
        // takes flag i.
        LessonDialogState s(kSchool, storedLesson(int(flags.size()), 1, {"A"}, std::nullopt, QStringLiteral("p")));
        Cells cells;
        for (int i = 0; i < flags.size(); ++i)
            cells.append({0, i});
        s.setActualSlots(cells);
        for (int i = 0; i < flags.size(); ++i)
            s.setPartnerChip(i, flags[i]);
        QCOMPARE(s._partnerIndicesForSegment(start, count), expected);
    }

    // In edit mode the stored duration decides which mixed count must be positive. Duration 1
    // needs single; 2 or 3 needs double. An empty message means validate returned nothing.
    void validation_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("storedDuration");
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<int>("single");
        QTest::addColumn<int>("dbl");
        QTest::addColumn<QString>("message");
        QTest::addRow("no teacher") << false << 1 << false << false << 0 << 0 << "الرجاء اختيار المعلم";
        QTest::addRow("mixed, both 0") << false << 1 << true << true << 0 << 0 << "الرجاء تحديد حصص مفردة أو مزدوجة";
        QTest::addRow("edit single, single 0") << true << 1 << true << true << 0 << 1 << "الرجاء تحديد عدد الحصص المفردة";
        QTest::addRow("edit double, double 0") << true << 2 << true << true << 2 << 0 << "الرجاء تحديد عدد الحصص المزدوجة";
        QTest::addRow("edit triple, double 0") << true << 3 << true << true << 2 << 0 << "الرجاء تحديد عدد الحصص المزدوجة";
        QTest::addRow("fine") << true << 2 << true << true << 0 << 1 << QString();
    }
    void validation() {
        QFETCH(bool, edit);
        QFETCH(int, storedDuration);
        QFETCH(bool, teacher);
        QFETCH(bool, mixed);
        QFETCH(int, single);
        QFETCH(int, dbl);
        QFETCH(QString, message);
        // Edit rows open from a one-period lesson with the row's stored duration. Add rows have
        // subject, teacher and class A chosen.
        LessonDialogState s = edit ? LessonDialogState(kSchool, storedLesson(1, storedDuration)) : addState({"A"});
        if (!teacher)
            s.setTeacher(std::nullopt);
        if (mixed) {
            s.setMixedMode(true);
            while (s.singleCount() > single)
                s.stepSingleCount(-1);
            while (s.singleCount() < single)
                s.stepSingleCount(1);
            while (s.doubleCount() > dbl)
                s.stepDoubleCount(-1);
            while (s.doubleCount() < dbl)
                s.stepDoubleCount(1);
        }
        QCOMPARE(s.validate().value_or(QString()), message);
    }

    // The refusal names exactly what is missing.
    void refusalNamesWhatIsMissing_data() {
        QTest::addColumn<bool>("subject");
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<bool>("klass");
        QTest::addColumn<QString>("message");
        // Each row expects a single message naming only the fields that are missing, in the order
        // subject, teacher, class.
        QTest::addRow("nothing") << false << false << false << "الرجاء اختيار المادة والمعلم والفصل";
        QTest::addRow("teacher only") << false << true << false << "الرجاء اختيار المادة والفصل";
        QTest::addRow("no teacher") << true << false << true << "الرجاء اختيار المعلم";
        QTest::addRow("no class") << true << true << false << "الرجاء اختيار الفصل";
        QTest::addRow("no subject") << false << true << true << "الرجاء اختيار المادة";
    }
    void refusalNamesWhatIsMissing() {
        QFETCH(bool, subject);
        QFETCH(bool, teacher);
        QFETCH(bool, klass);
        QFETCH(QString, message);
        LessonDialogState s(kSchool, std::nullopt);
        if (subject)
            s.setSubject(QStringLiteral("math"));
        if (teacher)
            s.setTeacher(QStringLiteral("t1"));
        if (klass)
            s.setClassSelected(QStringLiteral("A"), true);
        QCOMPARE(s.validate().value_or(QString()), message);
    }

    void addPaths() {
        // Three classes, merged off, 2 single blocks: one lesson per class in the chosen order.
        LessonDialogState perClass = addState({"C", "A", "B"});
        // Steps periods from 1 to 2, so every per-class lesson is written with 2 periods and
        // duration 1.
        perClass.stepPeriodsCount(1);
        QVERIFY(sameWritten(writtenOf(perClass.lessonsToSave().added),
                            {{{"C"}, false, 2, 1, {}}, {{"A"}, false, 2, 1, {}}, {{"B"}, false, 2, 1, {}}}));
        // Add mode never keeps a lesson; everything goes into added.
        QVERIFY(!perClass.lessonsToSave().kept);

        // Merged with mixed mode on: one merged lesson with the plain counts.
        LessonDialogState merged = addState({"A", "B"});
        merged.setMergedClasses(true);
        merged.setMixedMode(true);
        merged.stepDoubleCount(1);
        // For the merged lesson, the mixed counts are ignored, and periods 1 and duration 1 are
        // written.
        QVERIFY(sameWritten(writtenOf(merged.lessonsToSave().added), {{{"A", "B"}, true, 1, 1, {}}}));

        // Mixed with single 0, double 2: a double lesson per class only. Every add stores null.
        LessonDialogState mixed = addState({"A", "B"});
        mixed.setPartner(QStringLiteral("p"));
        mixed.setMixedMode(true);
        // Mixed mode filled single with 1 from periods; stepping it to 0 leaves only the double
        // part, and double is stepped from 0 to 2.
        mixed.stepSingleCount(-1);
        mixed.stepDoubleCount(1);
        mixed.stepDoubleCount(1);
        QVERIFY(sameWritten(writtenOf(mixed.lessonsToSave().added), {{{"A"}, false, 2, 2, {}}, {{"B"}, false, 2, 2, {}}}));
        // No room type was chosen, and each added lesson is written with the room type normal.
        for (const Lesson& l : mixed.lessonsToSave().added)
            QCOMPARE(l.requiredRoomType, QStringLiteral("normal"));
    }

    void editPaths() {
        // Class A's single lesson in mixed mode, single 3 and double 1, classes A and B.
        LessonDialogState s(kSchool, storedLesson(2, 1));
        s.setClassSelected(QStringLiteral("B"), true);
        s.setMixedMode(true);
        s.stepSingleCount(1);
        s.stepDoubleCount(1);
        LessonsToSave save = s.lessonsToSave();
        // The kept lesson takes only the single part for class A. The double part is added for
        // each selected class, so class B gets only a double lesson here.
        QVERIFY(sameWritten(writtenOf({*save.kept}), {{{"A"}, false, 3, 1, {}}}));
        QVERIFY(sameWritten(writtenOf(save.added), {{{"A"}, false, 1, 2, {}}, {{"B"}, false, 1, 2, {}}}));
        // The kept lesson keeps its id, order, version and stored room type.
        QCOMPARE(save.kept->id, QStringLiteral("L1"));
        QCOMPARE(save.kept->displayOrder, 7);
        QCOMPARE(save.kept->scheduleVersion, 2);
        QCOMPARE(save.kept->requiredRoomType, QStringLiteral("lab"));

        // Merged off with A, B, C: A keeps the lesson; the first class unselected hands it on.
        LessonDialogState abc(kSchool, storedLesson(2, 1));
        abc.setClassSelected(QStringLiteral("B"), true);
        abc.setClassSelected(QStringLiteral("C"), true);
        abc.setClassSelected(QStringLiteral("A"), false);
        save = abc.lessonsToSave();
        // Deselecting A hands the kept lesson to the first remaining class, B. C is added with the
        // plain counts: 2 periods, duration 1.
        QCOMPARE(save.kept->classIds, QStringList{"B"});
        QVERIFY(sameWritten(writtenOf(save.added), {{{"C"}, false, 2, 1, {}}}));

        // A fully placed four-block lesson, third chip off, a second class outside mixed mode.
        LessonDialogState placed(kSchool, storedLesson(4, 1, {"A"}, std::nullopt, QStringLiteral("p")));
        placed.setActualSlots(Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}});
        placed.setPartnerChip(2, false);
        placed.setClassSelected(QStringLiteral("B"), true);
        save = placed.lessonsToSave();
        // Four placed single blocks with chip 2 off give {0, 1, 3}. The lesson added for class B
        // copies the same indices.
        QCOMPARE(save.kept->partnerLessonIndices, Indices(QList<int>{0, 1, 3}));
        QCOMPARE(save.added.at(0).partnerLessonIndices, Indices(QList<int>{0, 1, 3}));
        // The slots were read, so the stored indices are replaced rather than kept.
        QVERIFY(!save.keepStoredPartnerIndices);
    }

    void aFailedSlotReadKeepsTheStoredPartnerBlocks() {
        LessonDialogState s(kSchool, storedLesson(3, 1, {"A"}, QList<int>{2}, QStringLiteral("p")));
        s.beginLoadingSlots();
        s.actualSlotsFailed();
        // A failed read returns the section to NotPlaced.
        QCOMPARE(s.partnerSection(), LessonDialogState::PartnerSection::NotPlaced);
        LessonsToSave save = s.lessonsToSave();
        // Because the blocks could not be read, the save asks for the stored indices to be kept,
        // and the kept lesson still carries {2}.
        QVERIFY(save.keepStoredPartnerIndices);
        QCOMPARE(save.kept->partnerLessonIndices, Indices(QList<int>{2}));
        // Without a partner there is nothing to keep.
        s.setPartner(std::nullopt);
        QVERIFY(!s.lessonsToSave().keepStoredPartnerIndices);
        // An unplaced lesson (read fine, no slots) gives the partner every block.
        LessonDialogState unplaced(kSchool, storedLesson(3, 1, {"A"}, QList<int>{2}, QStringLiteral("p")));
        // A successful read with no slots means the lesson is unplaced. Saving then writes null,
        // which means every block is taught.
        unplaced.setActualSlots({});
        QCOMPARE(unplaced.lessonsToSave().kept->partnerLessonIndices, Indices());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestLessonDialogState)
#include "test_lesson_dialog_state.moc"
