#include "logic/timetable/save_conflict_scope.h"

#include "utils/arabic_count.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// A row's cell: lesson, day and period.
QString cellOf(const Json& row) {
    return json::textOr(row, "lesson_id") + QLatin1Char('|') + json::textOr(row, "day_index") +
           QLatin1Char('|') + json::textOr(row, "period_index");
}

// What the save may change of a row it keeps: its room and its lock.
QString keptPartOf(const Json& row) {
    const Json& locked = json::member(row, "is_locked");
    const bool isLocked = locked.is_boolean() && locked.get<bool>();
    return json::textOr(row, "assigned_room_id") + (isLocked ? QStringLiteral("|1") : QStringLiteral("|0"));
}

// A count of periods in the form Arabic gives its number ("حصة واحدة", "حصتان", "5 حصص", "11 حصة").
QString periods(int value, arabiccount::Case grammaticalCase = arabiccount::Case::Subject) {
    return arabiccount::count(value, arabiccount::lesson(), grammaticalCase);
}

// The stored timetable's size in brackets: "(5 حصص في الجدول)", "(لا حصص فيه)".
QString storedSize(int value) {
    if (value == 0)
        return QStringLiteral("(لا حصص فيه)");
    return QStringLiteral("(") + periods(value) + QStringLiteral(" في الجدول)");
}

}  // namespace

SaveConflictScope SaveConflictScope::between(const QList<Json>& stored, const QList<Json>& edited, qint64 revision) {
    SaveConflictScope scope;
    scope.counted = true;
    scope.revision = revision;
    scope.storedPeriods = int(stored.size());
    // Per cell, the rooms and locks of its rows on each side.
    QHash<QString, QPair<QStringList, QStringList>> cells;
    QHash<QString, QString> lessonOfCell;
    for (const Json& row : stored) {
        const QString cell = cellOf(row);
        cells[cell].first << keptPartOf(row);
        lessonOfCell.insert(cell, json::textOr(row, "lesson_id"));
    }
    for (const Json& row : edited) {
        const QString cell = cellOf(row);
        cells[cell].second << keptPartOf(row);
        lessonOfCell.insert(cell, json::textOr(row, "lesson_id"));
    }
    QSet<QString> lessons;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        QStringList before = it->first;
        QStringList after = it->second;
        // Rows alike on both sides pair first and change nothing.
        for (qsizetype i = after.size() - 1; i >= 0; --i)
            if (before.removeOne(after.at(i)))
                after.removeAt(i);
        const int paired = int(std::min(before.size(), after.size()));
        const int removed = int(before.size()) - paired;
        const int added = int(after.size()) - paired;
        if (paired + removed + added == 0)
            continue;
        scope.changed += paired;
        scope.removed += removed;
        scope.added += added;
        lessons.insert(lessonOfCell.value(it.key()));
    }
    scope.lessons = int(lessons.size());
    return scope;
}

QString SaveConflictScope::questionText() const {
    QString text = QStringLiteral("تغيّر الجدول من جهاز آخر منذ فتحه، ولو حُفظ الآن لضاع ما حُفظ هناك.\n");
    if (!counted) {
        text += QStringLiteral("تعذّرت قراءة الجدول المحفوظ الآن، فلا يُعرف ما يستبدله «الحفظ فوقه»؛ احفظ مرة أخرى "
                               "لتُعاد قراءته.\n");
        text += QStringLiteral("«إعادة التحميل» تعرض الجدول المحفوظ وتُسقط تعديلاتك هنا. «إلغاء» يُبقي تعديلاتك دون "
                               "حفظ.");
        return text;
    }
    if (differing() == 0) {
        text += QStringLiteral("لا يختلف ما لديك هنا عن الجدول المحفوظ الآن ") + storedSize(storedPeriods) +
                QStringLiteral("؛ «الحفظ فوقه» لا يغيّر منه شيئاً.\n");
    } else {
        QStringList parts;
        if (removed > 0)
            parts << QStringLiteral("يحذف ") + periods(removed, arabiccount::Case::Object);
        if (added > 0)
            parts << QStringLiteral("يضيف ") + periods(added, arabiccount::Case::Object);
        if (changed > 0)
            parts << QStringLiteral("يغيّر قاعة أو قفل ") + periods(changed, arabiccount::Case::Object);
        text += QStringLiteral("«الحفظ فوقه» يستبدل من الجدول المحفوظ الآن ") + storedSize(storedPeriods) +
                QStringLiteral(" ما يختلف عمّا لديك هنا: ") + periods(differing()) +
                QStringLiteral(" في الجدول من ") + periods(lessons, arabiccount::Case::Object) + QStringLiteral(" في الخطة؛ ") +
                parts.join(QStringLiteral(" و")) + QStringLiteral(".\n");
    }
    if (lostPeriods > 0) {
        text += QStringLiteral("لا يمكن إبقاء ") + periods(lostPeriods, arabiccount::Case::Object) +
                QStringLiteral(" لديك هنا من حصص حُذفت من الخطة (أو حُذف معلمها أو مادتها) على جهاز آخر");
        if (!lostLessons.isEmpty())
            text += QStringLiteral(": ") + lostLessons.join(QStringLiteral("، "));
        text += QStringLiteral("؛ «الحفظ فوقه» يحفظ الجدول دونها.\n");
    }
    if (overCountPeriods > 0) {
        text += periods(overCountPeriods) + QStringLiteral(" لديك هنا تزيد على عدد حصص دروسها في الخطة الآن");
        if (!overCountLessons.isEmpty())
            text += QStringLiteral(": ") + overCountLessons.join(QStringLiteral("؛ "));
        text += QStringLiteral("؛ «الحفظ فوقه» يحفظ الجدول دونها.\n");
    }
    if (unavailablePeriods > 0)
        text += periods(unavailablePeriods) +
                QStringLiteral(" لديك هنا في خانات جعلها معلموها غير متاحة؛ «الحفظ فوقه» لا يضعها فيها بل "
                               "يعيدها إلى المخزن.\n");
    text += QStringLiteral("«إعادة التحميل» تعرض الجدول المحفوظ وتُسقط تعديلاتك هنا، و«الحفظ فوقه» يحفظ تعديلاتك "
                           "مكانه. «إلغاء» يُبقي تعديلاتك دون حفظ.");
    return text;
}
