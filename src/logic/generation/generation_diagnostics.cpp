/*
 * Builds the text lines a generation writes before and after the engine runs, setting the plan
 * against the school's size and each teacher's limits. Each function reads lessons, teachers and
 * school dimensions and returns strings, or a small struct of lines, without sharing state, so
 * they can be called in any order. Totals are summed in long long so large plans do not overflow
 * int before being printed. The shortfall that teacherDemandVsDailyCap returns is what
 * feasibilityComparisonLine later sets against the store left after generation.
 */
#include "logic/generation/generation_diagnostics.h"

#include "utils/schedule_entity_ids.h"
#include "utils/arabic_count.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Shared formatter for every number below; it takes long long so int and long long totals print
// through one path.
QString n(long long v) {
    return QString::number(v);
}

}  // namespace

std::optional<QString> unknownTeacherDiagnostic(const QList<Lesson>& lessons, const QList<Teacher>& teachers) {
    // Teacher ids are trimmed and lower-cased on both sides, so " ABC" and "abc" match; lessons
    // with no teacher id, or a blank one, are never counted as unknown.
    QSet<QString> known;
    for (const Teacher& t : teachers)
        known.insert(t.id.trimmed().toLower());
    int unknown = 0;
    for (const Lesson& l : lessons)
        if (l.teacherId && !l.teacherId->trimmed().isEmpty() && !known.contains(l.teacherId->trimmed().toLower()))
            ++unknown;
    // When every teacher id is found there is no line at all, so the caller can skip writing.
    if (unknown == 0)
        return std::nullopt;
    return QStringLiteral("⚠️ ") + arabiccount::count(unknown, arabiccount::planLine()) +
           QStringLiteral(" بمعرّف معلم لا يطابق أي معلم في القائمة المحمّلة — راجع بيانات المعلمين أو "
                          "استيراد الخطة (اختلاف UUID/نسخة).");
}

PlanCapacityDiagnostic planCapacityDiagnostic(const QList<Lesson>& lessons, int classCount, int days, int periods) {
    // Example: 3 classes × 5 days × 7 periods gives a capacity of 105; the cast before multiplying
    // keeps the product from overflowing int.
    const long long capacity = static_cast<long long>(classCount) * days * periods;
    long long byClass = 0;
    long long engine = 0;
    int withoutClasses = 0;
    for (const Lesson& l : lessons) {
        // byClass counts a lesson once per class it names, engine once per lesson: a lesson of 4
        // weekly periods shared by 2 classes adds 8 to byClass and 4 to engine, which is why
        // engine can be lower.
        byClass += static_cast<long long>(l.weeklyLessons) * l.classIds.size();
        engine += l.weeklyLessons;
        // A lesson naming no class adds nothing to byClass but still adds its weekly periods to
        // engine.
        if (l.classIds.isEmpty())
            ++withoutClasses;
    }
    PlanCapacityDiagnostic d;
    d.lines << QStringLiteral("📐 سعة الجدول المتوقّعة: ") + n(capacity) + QStringLiteral(" (= ") + n(classCount) +
                   QStringLiteral(" فصل × ") + n(days) + QStringLiteral(" يوم × ") + n(periods) + QStringLiteral(" حصة)");
    d.lines << QStringLiteral("📚 مجموع حصص الخطة (من الفصول): ") + n(byClass) +
                   QStringLiteral(" (= مجموع (الحصص الأسبوعية × عدد الفصول) لكل سطر — يجب أن يساوي السعة عند خطة كاملة)");
    d.lines << QStringLiteral("⚙️ ما يوزّعه المحرك من فترات: ") + n(engine) +
                   QStringLiteral(" (= مجموع الحصص الأسبوعية لكل سطر؛ أقل من السابق إذا وُجدت حصة واحدة لعدة فصول معاً)");
    if (withoutClasses > 0)
        d.lines << QStringLiteral("⚠️ يوجد ") + arabiccount::count(withoutClasses, arabiccount::lessonLine()) + QStringLiteral(" بدون فصول — راجع الخطة الدراسية.");
    // Only byClass is compared with capacity; engine is shown for information. message stays empty
    // on a match, so its presence alone tells the caller to warn.
    if (byClass == capacity) {
        d.lines << QStringLiteral("✅ مجموع حصص الخطة (من الفصول) يطابق سعة الجدول.");
    } else {
        // The difference is byClass − capacity, so a plan short of capacity prints a negative
        // number, e.g. 100 − 105 = −5.
        d.lines << QStringLiteral("⚠️ تحذير: مجموع حصص الخطة من الفصول (") + n(byClass) + QStringLiteral(") ≠ سعة الجدول (") +
                       n(capacity) + QStringLiteral("). الفرق: ") + n(byClass - capacity) + QStringLiteral(".");
        d.message = QStringLiteral("مجموع حصص الخطة من الفصول (") + n(byClass) + QStringLiteral(") لا يساوي سعة الجدول (") +
                    n(capacity) + QStringLiteral("). راجع الخطة أو إعدادات المدرسة.");
    }
    return d;
}

QStringList doubleLessonsDebugLines(const QList<Lesson>& lessons, const QList<SubjectModel>& subjects,
                                    const QList<Teacher>& teachers) {
    const QString rule = QStringLiteral("========================================");
    // Pointers into the caller's list, valid for the length of this call because lessons is not
    // changed here.
    QList<const Lesson*> doubles;
    for (const Lesson& l : lessons)
        if (l.duration > 1)
            doubles << &l;
    QStringList lines{rule, QStringLiteral("🔍 DEBUG [GENERATION]: معلومات الحصص قبل التوزيع"), rule,
                      QStringLiteral("📊 عدد الحصص المزدوجة: ") + n(doubles.size()),
                      QStringLiteral("📊 إجمالي الحصص: ") + n(lessons.size()), QString()};
    for (const Lesson* l : doubles) {
        QString subject = QStringLiteral("Unknown");
        // Linear searches by exact id, with no trimming or case folding; an id that matches
        // nothing keeps the fallback text.
        for (const SubjectModel& s : subjects)
            if (s.id == l->subjectId) {
                subject = s.name;
                break;
            }
        QString teacher = QStringLiteral("No Teacher");
        for (const Teacher& t : teachers)
            if (l->teacherId && t.id == *l->teacherId) {
                teacher = t.name;
                break;
            }
        lines << QStringLiteral("📌 حصة مزدوجة:") << QStringLiteral("   - Subject: ") + subject
              << QStringLiteral("   - Teacher: ") + teacher << QStringLiteral("   - periodsCount: ") + n(l->periodsCount)
              << QStringLiteral("   - duration: ") + n(l->duration)
              << QStringLiteral("   - weeklyLessons: ") + n(l->weeklyLessons)
              << QStringLiteral("   - totalPeriods: ") + n(l->weeklyLessons) << QString();
    }
    // The closing rule carries a trailing newline so the block ends with a blank line when the
    // lines are joined.
    lines << rule + QLatin1Char('\n');
    return lines;
}

QString workDayOrderLine(const QStringList& dayNames) {
    return QStringLiteral("📅 ترتيب أيام الدوام في المحرك: ") + dayNames.join(QStringLiteral(" ← ")) +
           QStringLiteral(" (يجب أن يطابق أعمدة الجدول وعدم توفر المعلمين)");
}

TeacherLoadDiagnostic teacherDemandVsDailyCap(const QList<Lesson>& lessons, const QStringList& dayNames, int periods,
                                              const QList<Teacher>& teachers) {
    TeacherLoadDiagnostic d;
    // An empty week or no periods returns no lines and a shortfall of 0.
    if (dayNames.isEmpty() || periods < 1)
        return d;
    const int days = int(dayNames.size());

    QHash<QString, int> demand;
    for (const Lesson& l : lessons)
        if (l.teacherId && !l.teacherId->trimmed().isEmpty())
            demand[normalizeScheduleEntityId(l.teacherId)] += l.weeklyLessons;

    QStringList overTheoretical;
    QStringList overActual;
    long long excess = 0;
    long long totalDemand = 0;
    long long totalTheoretical = 0;
    long long totalActual = 0;
    QSet<QString> known;
    for (const Teacher& t : teachers) {
        const QString key = normalizeScheduleEntityId(t.id);
        if (!key.isEmpty())
            known.insert(key);
        const int need = demand.value(key, 0);
        // A teacher is marked known before this check, so one with no demand still stops its id
        // from counting as orphan below, yet adds nothing to the totals.
        if (key.isEmpty() || need <= 0)
            continue;
        // Theoretical capacity ignores unavailability; actual caps each day's free slots at the
        // daily maximum. Example: a maximum of 5 a day over 5 days gives 25; if one day has only 3
        // free slots actual is 5+5+5+5+3 = 23, and a need of 24 passes the theoretical check but
        // adds 1 to shortfall.
        const int theoretical = t.maxPeriodsPerDay * days;
        int actual = 0;
        for (const QString& day : dayNames) {
            int free = 0;
            for (int p = 0; p < periods; ++p)
                if (t.isAvailable(day, p))
                    ++free;
            actual += std::min(t.maxPeriodsPerDay, free);
        }
        if (need > theoretical) {
            overTheoretical << QStringLiteral("⚠️ ") + t.name + QStringLiteral(": مطلوب ") + n(need) +
                                   QStringLiteral(" > سعة نظرية ") + n(theoretical) + QStringLiteral(" (") +
                                   n(t.maxPeriodsPerDay) + QStringLiteral("/يوم × ") + n(days) + QStringLiteral(")");
            // excess and shortfall sum only the teachers who exceed, so one teacher's spare room
            // never offsets another's overload.
            excess += need - theoretical;
        }
        if (need > actual) {
            overActual << QStringLiteral("⚠️ ") + t.name + QStringLiteral(": مطلوب ") + n(need) +
                              QStringLiteral(" > سعة فعلية ") + n(actual) + QStringLiteral(" (بعد عدم التوفر") +
                              QStringLiteral(" + الحد اليومي") + QStringLiteral(")");
            d.shortfall += need - actual;
        }
        totalDemand += need;
        totalTheoretical += theoretical;
        totalActual += actual;
    }

    d.lines << QStringLiteral("📊 تشخيص حمل المعلم (من الخطة الدراسية):");
    d.lines << QStringLiteral("   إجمالي حصص على معلمين: ") + n(totalDemand) +
                   QStringLiteral(" | سعة نظرية (حد يومي × أيام): ") + n(totalTheoretical) +
                   QStringLiteral(" | سعة فعلية (خانات متاحة/يوم مكمّمة بالحد): ") + n(totalActual);
    if (!overTheoretical.isEmpty()) {
        for (const QString& line : overTheoretical)
            d.lines << QStringLiteral("   ") + line;
        d.lines << QStringLiteral("   📌 فائض على السعة النظرية (مجموع): ") + n(excess) + QStringLiteral(" حصة.");
    } else {
        d.lines << QStringLiteral("   ✅ لا معلم يتجاوز «الحد اليومي × الأيام» بدون النظر لعدم التوفر.");
    }
    if (!overActual.isEmpty()) {
        d.lines << QStringLiteral("   ——— السطر المهم: عدم التوفر يقلّل السعة ———");
        for (const QString& line : overActual)
            d.lines << QStringLiteral("   ") + line;
        d.lines << QStringLiteral("   📌 عجز عن السعة الفعلية (مجموع): ") + n(d.shortfall) +
                       QStringLiteral(" حصة — إن قارب هذا الرقم النقص بعد التوليد، المشكلة «جدوى الخطة» مع أوقات "
                                      "التعطيل وليس عشوائية المحرك.");
    } else {
        d.lines << QStringLiteral("   ✅ لا معلم يتجاوز السعة الفعلية بعد عدم التوفر.");
    }
    // Demand whose key matches no loaded teacher appears in none of the totals above, which loop
    // over teachers rather than over demand, so it is summed and reported here.
    long long orphan = 0;
    for (auto it = demand.cbegin(); it != demand.cend(); ++it)
        if (!known.contains(it.key()))
            orphan += it.value();
    if (orphan > 0)
        d.lines << QStringLiteral("   ⚠️ ") + n(orphan) +
                       QStringLiteral(" حصة مسندة إلى معرّف معلم لا يطابق قائمة المعلمين المحمّلة — راجع الربط أو الاستيراد.");
    return d;
}

QString feasibilityComparisonLine(int store, int shortfall) {
    // A "+" is added for zero and positive differences since a negative one already prints its
    // minus sign: store 10 and shortfall 7 give "+3", store 5 and shortfall 7 give "-2".
    const int diff = store - shortfall;
    return QStringLiteral("ℹ️ مقارنة جدوى (بعد التوليد): الناقص ") + arabiccount::count(store, arabiccount::period()) + QStringLiteral(" | عجز «السعة الفعلية للمعلمين» ") +
           n(shortfall) + QStringLiteral(" (فرق ") + (diff >= 0 ? QStringLiteral("+") : QString()) + n(diff) +
           QStringLiteral(" — قريب من الصفر يعني السبب غالباً عدم التوفر/الحد اليومي وليس خللاً عشوائياً).");
}
