// Our own texts that count periods read as Arabic counts them: "حصتان", "3 حصص", "406 حصص", never "2 حصة"
// or "0 حصة"; a count after a verb or a preposition takes the object's dual ("يحذف حصتين").
#include "logic/statistics/versions_provider.h"
#include "logic/timetable/save_conflict_scope.h"
#include "ui/generation/generation_dialogs.h"
#include "ui/settings/schedule_management_dialogs.h"

#include "test_main.h"

namespace {

QString asIs(const QString& name) {
    return name;
}

// The line of a several-line text that holds `start`.
QString lineWith(const QString& text, const QString& start) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(start))
            return line;
    return QString();
}

CopyScheduleCount copyCount(int targetPeriods, int targetLessons, int copiedPeriods, int lessons, int leftOut, bool active) {
    CopyScheduleCount count;
    count.targetPeriods = targetPeriods;
    count.targetLessons = targetLessons;
    count.copied.slotCount = copiedPeriods;
    count.copied.lessons = lessons;
    count.copied.slotsLeftOut = leftOut;
    count.targetActive = active;
    return count;
}

}  // namespace

class TestCountTexts : public QObject {
    Q_OBJECT
private slots:
    void countTexts_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");

        // The save over another machine's timetable, and the restore over it.
        SaveConflictScope save;
        save.counted = true;
        save.storedPeriods = 406;
        save.removed = 1;
        save.added = 3;
        save.changed = 2;
        save.lessons = 2;
        QTest::addRow("save over: 406 stored, 1 removed, 3 added, 2 changed")
            << lineWith(save.questionText(), QStringLiteral("«الحفظ فوقه» يستبدل"))
            << QStringLiteral("«الحفظ فوقه» يستبدل من الجدول المحفوظ الآن (406 حصص في الجدول) ما يختلف عمّا لديك هنا: 6 "
                              "حصص في الجدول من حصتين في الخطة؛ يحذف حصة واحدة ويضيف 3 حصص ويغيّر قاعة أو قفل حصتين.");
        SaveConflictScope same;
        same.counted = true;
        QTest::addRow("save over: nothing stored, nothing differs")
            << lineWith(same.questionText(), QStringLiteral("لا يختلف"))
            << QStringLiteral("لا يختلف ما لديك هنا عن الجدول المحفوظ الآن (لا حصص فيه)؛ «الحفظ فوقه» لا يغيّر منه شيئاً.");
        SnapshotRestoreScope restore;
        restore.storedPeriods = 406;
        restore.removed = 2;
        restore.added = 1;
        restore.lessons = 2;
        QTest::addRow("restore over: 406 stored, 2 removed, 1 added")
            << lineWith(VersionsProvider::restoreOverQuestion(restore, asIs), QStringLiteral("«الاسترجاع فوقه» يستبدل"))
            << QStringLiteral("«الاسترجاع فوقه» يستبدل من الجدول المحفوظ الآن (406 حصص في الجدول) ما يختلف عن النسخة: "
                              "3 حصص في الجدول من حصتين في الخطة؛ يحذف حصتين ويضيف حصة واحدة.");
        QTest::addRow("restore over: nothing stored, nothing differs")
            << lineWith(VersionsProvider::restoreOverQuestion(SnapshotRestoreScope{}, asIs), QStringLiteral("لا يختلف"))
            << QStringLiteral("لا يختلف الجدول المحفوظ الآن (لا حصص فيه) عمّا تضعه النسخة؛ «الاسترجاع فوقه» لا يغيّر منه "
                              "شيئاً.");

        // The copy's question: an empty version is said empty, not "0 حصة".
        QTest::addRow("copy onto an empty version")
            << CopyScheduleDialog::countedNotice(1, 2, copyCount(0, 0, 2, 1, 3, false))
            << QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 1\nجدول 2 فارغ الآن، ويُنسخ إليه حصتان في "
                              "الجدول وسطر خطة واحد من جدول 1، ولا تُنسخ 3 حصص خارج أسبوعه أو فوق حصص دروسها.");
        QTest::addRow("copy of an empty version")
            << CopyScheduleDialog::countedNotice(3, 1, copyCount(3, 2, 0, 0, 0, true))
            << QStringLiteral("سيتم استبدال محتوى جدول 1 بالكامل بمحتوى جدول 3\nفي جدول 1 الآن 3 حصص في الجدول وسطرا خطة، "
                              "وجدول 3 فارغ فلا يبقى منها شيء.\nجدول 1 هو الجدول النشط الذي يراه المعلمون في التطبيق "
                              "الآن.");
        QTest::addRow("copy of plan lines without periods onto periods without plan lines")
            << CopyScheduleDialog::countedNotice(1, 2, copyCount(11, 0, 0, 1, 0, false))
            << QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 1\nفي جدول 2 الآن 11 حصة في الجدول ولا أسطر "
                              "خطة، ويحلّ محلها سطر خطة واحد ولا حصص في الجدول من جدول 1.");
        // A whole school's counts: no count stands beside the version's number ("جدول 1 455" read as one number).
        QTest::addRow("copy of a whole school onto an empty version")
            << CopyScheduleDialog::countedNotice(1, 2, copyCount(0, 0, 455, 241, 0, false))
            << QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 1\nجدول 2 فارغ الآن، ويُنسخ إليه 455 حصة في "
                              "الجدول و241 سطر خطة من جدول 1.");
        QTest::addRow("copy of a whole school over another")
            << CopyScheduleDialog::countedNotice(2, 1, copyCount(457, 241, 12, 3, 0, true))
            << QStringLiteral("سيتم استبدال محتوى جدول 1 بالكامل بمحتوى جدول 2\nفي جدول 1 الآن 457 حصة في الجدول و241 سطر "
                              "خطة، ويحلّ محلها 12 حصة في الجدول و3 أسطر خطة من جدول 2.\nجدول 1 هو الجدول النشط الذي "
                              "يراه المعلمون في التطبيق الآن.");
        QTest::addRow("copy between empty versions")
            << CopyScheduleDialog::countedNotice(3, 2, copyCount(0, 0, 0, 0, 0, false))
            << QStringLiteral("سيتم استبدال محتوى جدول 2 بالكامل بمحتوى جدول 3\nجدول 2 فارغ الآن، وجدول 3 فارغ كذلك.");

        // The generation's note on covers that lost their period.
        for (const auto& [lost, said] : {std::pair{1, QStringLiteral("حصة واحدة")}, std::pair{2, QStringLiteral("حصتان")},
                                         std::pair{5, QStringLiteral("5 حصص")}}) {
            GenerationSuccessNotes notes;
            notes.coversLost = lost;
            QTest::addRow("generation: %d covers lost", lost)
                << lineWith(generationSuccessText(std::nullopt, false, notes), QStringLiteral("حصص الاحتياط"))
                << QStringLiteral("⚠️ حصص الاحتياط المسجلة لليوم وما بعده التي فقدت حصتها في الجدول الجديد: ") + said +
                       QStringLiteral("؛ تبقى بطاقاتها في تبويب الاحتياط بلا حصة.");
        }
    }
    void countTexts() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

TAVRO_TEST_GUILESS_MAIN(TestCountTexts)
#include "test_count_texts.moc"
