/*
 * Holds the editing state of the lesson dialog, for a new lesson or a stored one, and turns it
 * into the lessons to save. The constructor either copies a stored lesson into the fields or, for
 * a new lesson, restores the choices remembered per school in Preferences; setters and steppers
 * change the fields and write some choices back. The placed slots of an edited lesson arrive later
 * through setActualSlots or actualSlotsFailed, and they decide which partner blocks are offered as
 * chips. validate is meant to pass before lessonsToSave, which splits the choices into the kept
 * lesson and added ones by merge, mixed mode and class count.
 */
#include "logic/plan/lesson_dialog_state.h"

#include "data/models/school.h"
#include "platform/preferences.h"
#include "utils/arabic_count.h"

#include <algorithm>

namespace {

// The whitelist that _normalizeDays filters names against; the static list is built once, on the
// first call.
const QStringList& arabicWeekDays() {
    static const QStringList days{QStringLiteral("الأحد"),    QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                                  QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
                                  QStringLiteral("السبت")};
    return days;
}

// All taught: null; none: []; otherwise the taught positions.
std::optional<QList<int>> indicesOf(const QList<bool>& taught) {
    QList<int> chosen;
    for (int i = 0; i < taught.size(); ++i)
        if (taught[i])
            chosen.append(i);
    // Comparing sizes makes an empty input count as all taught, so zero of zero gives null, not
    // []. For example, [true,false,true] gives [0,2] and [true,true] gives null.
    if (chosen.size() == taught.size())
        return std::nullopt;
    return chosen;
}

}  // namespace

LessonDialogState::LessonDialogState(QString schoolId, std::optional<Lesson> lesson, Preferences* prefs)
    : m_schoolId(std::move(schoolId)), m_lesson(std::move(lesson)), m_prefs(prefs), m_workDays(School::defaultWorkDays()) {
    // A new lesson takes the remembered choices; an edit takes only the stored lesson, so
    // remembered choices are not applied over it.
    if (!m_lesson) {
        _loadLastSelections();
        return;
    }
    const Lesson& l = *m_lesson;
    m_selectedSubjectId = l.subjectId;
    m_selectedTeacherId = l.teacherId;
    m_partnerTeacherId = l.partnerTeacherId;
    m_selectedClassIds = l.classIds;
    m_isMergedClasses = l.isMergedClasses;
    m_periodsCount = l.periodsCount;
    m_duration = l.duration;
    m_specificRoomId = l.specificRoomId;
    // Only the counter matching the stored duration is filled, and any duration other than 1
    // counts as double. For example, a stored lesson of 3 periods with duration 2 sets
    // m_doubleCount to 3 and leaves m_singleCount at its default.
    if (l.duration == 1)
        m_singleCount = l.periodsCount;
    else
        m_doubleCount = l.periodsCount;
}

// --- Remembered choices

QString LessonDialogState::_lastSubjectKey(const QString& schoolId) {
    // Every key ends with the school id, so each school remembers its own choices.
    return QStringLiteral("last_subject_id_") + schoolId;
}
QString LessonDialogState::_lastPeriodsKey(const QString& schoolId) {
    return QStringLiteral("last_periods_count_") + schoolId;
}
QString LessonDialogState::_lastMixedKey(const QString& schoolId) {
    return QStringLiteral("last_mixed_mode_") + schoolId;
}
QString LessonDialogState::_lastSingleKey(const QString& schoolId) {
    return QStringLiteral("last_single_periods_") + schoolId;
}
QString LessonDialogState::_lastDoubleKey(const QString& schoolId) {
    return QStringLiteral("last_double_periods_") + schoolId;
}

void LessonDialogState::_loadLastSelections() {
    // Nothing is restored without preferences or for an edit.
    if (!m_prefs || isEdit())
        return;
    const Preferences& p = *m_prefs;
    // A key holding another type is a failed read: then nothing at all is applied.
    const auto mismatch = [&p](const QString& key, bool read) { return p.containsKey(key) && !read; };
    // All five values are read before any is applied, so a single mismatched key vetoes the whole
    // set.
    const auto subject = p.getString(_lastSubjectKey(m_schoolId));
    const auto periods = p.getInt(_lastPeriodsKey(m_schoolId));
    const auto mixed = p.getBool(_lastMixedKey(m_schoolId));
    const auto single = p.getInt(_lastSingleKey(m_schoolId));
    const auto dbl = p.getInt(_lastDoubleKey(m_schoolId));
    if (mismatch(_lastSubjectKey(m_schoolId), subject.has_value()) ||
        mismatch(_lastPeriodsKey(m_schoolId), periods.has_value()) ||
        mismatch(_lastMixedKey(m_schoolId), mixed.has_value()) ||
        mismatch(_lastSingleKey(m_schoolId), single.has_value()) || mismatch(_lastDoubleKey(m_schoolId), dbl.has_value()))
        return;
    // Restored values pass the same bounds the save applies. An empty subject or a period count
    // below 1 is skipped, as are single or double counts below 0, and the field keeps its default.
    if (subject && !subject->isEmpty())
        m_selectedSubjectId = *subject;
    if (periods && *periods > 0)
        m_periodsCount = *periods;
    if (mixed)
        m_mixedMode = *mixed;
    if (single && *single >= 0)
        m_singleCount = *single;
    if (dbl && *dbl >= 0)
        m_doubleCount = *dbl;
}

void LessonDialogState::_saveLastSelections(std::optional<QString> subjectId, std::optional<long long> periodsCount,
                                            std::optional<bool> mixedMode, std::optional<long long> singleCount,
                                            std::optional<long long> doubleCount) {
    // Each argument left as nullopt leaves its key untouched, so a setter writes only the choice
    // it changed; nothing is written for an edit.
    if (!m_prefs || isEdit())
        return;
    // Failures to write are ignored: the choices only help the next opening.
    if (subjectId && !subjectId->isEmpty())
        m_prefs->setString(_lastSubjectKey(m_schoolId), *subjectId);
    if (periodsCount && *periodsCount > 0)
        m_prefs->setInt(_lastPeriodsKey(m_schoolId), *periodsCount);
    if (mixedMode)
        m_prefs->setBool(_lastMixedKey(m_schoolId), *mixedMode);
    if (singleCount && *singleCount >= 0)
        m_prefs->setInt(_lastSingleKey(m_schoolId), *singleCount);
    if (doubleCount && *doubleCount >= 0)
        m_prefs->setInt(_lastDoubleKey(m_schoolId), *doubleCount);
}

void LessonDialogState::rememberAll() {
    // The bounds in _saveLastSelections still drop an empty subject or a period count below 1.
    _saveLastSelections(m_selectedSubjectId, m_periodsCount, m_mixedMode, m_singleCount, m_doubleCount);
}

// --- Choices

void LessonDialogState::setSubject(const QString& subjectId) {
    m_selectedSubjectId = subjectId;
    _saveLastSelections(subjectId);
}

void LessonDialogState::setShowAllTeachers(bool on) {
    m_showAllTeachers = on;
    // Switching between the full and the filtered teacher list clears the chosen teacher, so a
    // pick from the other list does not stay selected.
    m_selectedTeacherId.reset();
}

void LessonDialogState::setTeacher(std::optional<QString> teacherId) {
    // A teacher who was the partner stops being the partner when chosen here; choosing no teacher
    // leaves the partner as is.
    if (teacherId && teacherId == m_partnerTeacherId)
        m_partnerTeacherId.reset();
    m_selectedTeacherId = std::move(teacherId);
}

void LessonDialogState::setPartner(std::optional<QString> teacherId) {
    m_partnerTeacherId = std::move(teacherId);
    // Keeps one partner flag per lesson block while the lesson has no placed slots.
    _updatePartnerTakesLessonIndexLength();
}

void LessonDialogState::setClassSelected(const QString& classId, bool selected) {
    // Adding keeps the list free of duplicates; removal down to fewer than two classes turns
    // merging off.
    if (selected) {
        if (!m_selectedClassIds.contains(classId))
            m_selectedClassIds.append(classId);
        return;
    }
    m_selectedClassIds.removeAll(classId);
    if (m_selectedClassIds.size() < 2)
        m_isMergedClasses = false;
}

void LessonDialogState::setMergedClasses(bool on) {
    // Turning merging on is refused while mergedBoxEnabled says no; turning it off always works.
    if (on && !mergedBoxEnabled())
        return;
    m_isMergedClasses = on;
}

void LessonDialogState::setMixedMode(bool on) {
    m_mixedMode = on;
    // Entering mixed mode seeds the counter of the current duration from m_periodsCount when that
    // counter is zero. For example, 3 periods of duration 2 with no doubles gives m_doubleCount 3.
    if (on && m_duration == 1 && m_singleCount == 0)
        m_singleCount = m_periodsCount;
    else if (on && m_duration == 2 && m_doubleCount == 0)
        m_doubleCount = m_periodsCount;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, m_mixedMode);
}

void LessonDialogState::stepPeriodsCount(int delta) {
    // Decrements need the matching canDecrement check; increments have no upper bound here.
    if (delta < 0 && !canDecrementPeriods())
        return;
    m_periodsCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, m_periodsCount);
}

void LessonDialogState::stepSingleCount(int delta) {
    if (delta < 0 && !canDecrementSingle())
        return;
    m_singleCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, std::nullopt, m_singleCount);
}

void LessonDialogState::stepDoubleCount(int delta) {
    if (delta < 0 && !canDecrementDouble())
        return;
    m_doubleCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, std::nullopt, std::nullopt, m_doubleCount);
}

bool LessonDialogState::teachesSubject(const Teacher& teacher, const QString& subjectId) {
    // A teacher matches by the single subjectsId field or by membership in the subjectIds list.
    return teacher.subjectsId == subjectId || teacher.subjectIds.contains(subjectId);
}

QList<Teacher> LessonDialogState::eligibleTeachers(const QList<Teacher>& teachers) const {
    if (m_showAllTeachers)
        return teachers;
    QList<Teacher> eligible;
    // With no subject chosen and the full list off, no teacher is eligible.
    if (!m_selectedSubjectId)
        return eligible;
    for (const Teacher& t : teachers)
        if (teachesSubject(t, *m_selectedSubjectId))
            eligible.append(t);
    return eligible;
}

QList<Teacher> LessonDialogState::partnerCandidates(const QList<Teacher>& teachers) const {
    // The partner comes from the same eligible list, minus the chosen teacher.
    QList<Teacher> candidates = eligibleTeachers(teachers);
    if (m_selectedTeacherId)
        candidates.removeIf([this](const Teacher& t) { return t.id == *m_selectedTeacherId; });
    return candidates;
}

// --- Summary

long long LessonDialogState::totalPeriods() const {
    // Mixed mode counts each double twice, so 3 singles and 2 doubles give 7; otherwise periods
    // times duration, so 4 × 2 gives 8.
    return m_mixedMode ? m_singleCount + 2 * m_doubleCount : m_periodsCount * m_duration;
}

QString LessonDialogState::periodsText(long long n) {
    return arabiccount::count(n, arabiccount::period());
}

QString LessonDialogState::breakdownText() const {
    const long long total = totalPeriods();
    if (m_mixedMode)
        return QStringLiteral("(%1 مفردة + %2 مزدوجة × 2 = %3)")
            .arg(m_singleCount)
            .arg(m_doubleCount)
            .arg(arabiccount::count(total, arabiccount::period()));
    // One and two stand alone in Arabic ("مرتان", "فترتان"), without the digit.
    return QStringLiteral("(%1 × %2 = %3)")
        .arg(arabiccount::count(m_periodsCount, arabiccount::times()),
             arabiccount::count(m_duration, arabiccount::period()), arabiccount::count(total, arabiccount::period()));
}

// --- Drop-downs

QList<LessonDialogChoice> LessonDialogState::_subjectDropdownItems(const QList<SubjectModel>& subjects,
                                                                   const std::optional<QString>& chosen) {
    // Duplicate ids are dropped, keeping the first. A chosen id that is missing from the list is
    // added as an extra entry, so the form can still show it.
    QList<LessonDialogChoice> items;
    QStringList seen;
    for (const SubjectModel& s : subjects) {
        if (seen.contains(s.id))
            continue;
        seen.append(s.id);
        items.append({s.name, s.id});
    }
    if (chosen && !seen.contains(*chosen))
        items.append({QStringLiteral("مادة محفوظة (غير في القائمة الحالية)"), *chosen});
    return items;
}

QString LessonDialogState::roomTypeLabel(const QString& roomType) {
    if (roomType == QLatin1String("lab"))
        return QStringLiteral("مختبر");
    if (roomType == QLatin1String("computer"))
        return QStringLiteral("حاسوب");
    if (roomType == QLatin1String("gym"))
        return QStringLiteral("رياضة");
    if (roomType == QLatin1String("art"))
        return QStringLiteral("فنية");
    // Any other type, including an empty one, gets this ordinary-room label.
    return QStringLiteral("فصل عادي");
}

QList<LessonDialogChoice> LessonDialogState::_roomDropdownItems(const QList<ClassroomModel>& rooms,
                                                                const std::optional<QString>& chosen) {
    // The first item carries no id and stands for no specific room.
    QList<LessonDialogChoice> items{{QStringLiteral("بدون قاعة محددة"), std::nullopt}};
    QStringList seen;
    for (const ClassroomModel& r : rooms) {
        if (seen.contains(r.id))
            continue;
        seen.append(r.id);
        items.append({r.name + QStringLiteral(" (") + roomTypeLabel(r.roomType) + QStringLiteral(")"), r.id});
    }
    if (chosen && !seen.contains(*chosen))
        items.append({QStringLiteral("قاعة محفوظة (غير في القائمة الحالية)"), *chosen});
    return items;
}

std::optional<QString> LessonDialogState::_formFieldValue(const QList<LessonDialogChoice>& items,
                                                          const std::optional<QString>& chosen) {
    if (!chosen)
        return std::nullopt;
    // The chosen id becomes the form's value only when exactly one item carries it; none or
    // several give null.
    const auto n = std::count_if(items.begin(), items.end(), [&](const LessonDialogChoice& c) { return c.id == chosen; });
    return n == 1 ? chosen : std::nullopt;
}

QStringList LessonDialogState::_normalizeDays(const QStringList& names) {
    QStringList days;
    for (const QString& name : names)
        if (arabicWeekDays().contains(name) && !days.contains(name))
            days.append(name);
    return days.isEmpty() ? School::defaultWorkDays() : days;
}

// --- Partner blocks

int LessonDialogState::_storedDuration() const {
    // A stored duration below 1 would divide by zero; it counts as single periods.
    return std::max(1, m_lesson ? m_lesson->duration : 1);
}

int LessonDialogState::_placedBlockCount() const {
    if (!m_actualSlots)
        return 0;
    const int d = _storedDuration();
    // Rounds up, so 5 slots with duration 2 make 3 blocks, the last one partial.
    return static_cast<int>((m_actualSlots->size() + d - 1) / d);
}

LessonDialogState::PartnerSection LessonDialogState::partnerSection() const {
    if (!isEdit())
        return PartnerSection::AddNote;
    // Checked in this order: an add always shows the note, a pending read shows loading, and no
    // slots or an empty list shows not placed.
    if (m_loadingActualSlots)
        return PartnerSection::Loading;
    if (!m_actualSlots || m_actualSlots->isEmpty())
        return PartnerSection::NotPlaced;
    return PartnerSection::Chips;
}

void LessonDialogState::setActualSlots(const QList<QPair<int, int>>& cells) {
    m_actualSlots = cells;
    // Sorting orders the slots by day and then period, so block b starts at slot b × duration.
    std::sort(m_actualSlots->begin(), m_actualSlots->end());
    m_loadingActualSlots = false;
    m_slotsReadFailed = false;
    const int blocks = _placedBlockCount();
    const std::optional<QList<int>> stored = m_lesson ? m_lesson->partnerLessonIndices : std::nullopt;
    m_partnerTakesLessonIndex.clear();
    // A block is marked taught when no indices are stored (all taught) or when the stored list
    // names it. For example, stored [0,2] over 3 blocks gives true, false, true.
    for (int b = 0; b < blocks; ++b)
        m_partnerTakesLessonIndex.append(!stored || stored->contains(b));
}

void LessonDialogState::actualSlotsFailed() {
    // An empty list rather than null stops the count-based resizing and shows the lesson as not
    // placed; m_slotsReadFailed makes lessonsToSave keep the stored indices.
    m_actualSlots = QList<QPair<int, int>>{};
    m_loadingActualSlots = false;
    m_slotsReadFailed = true;
}

void LessonDialogState::_updatePartnerTakesLessonIndexLength() {
    // Once placed slots are known, the flags follow the blocks set by setActualSlots, not the
    // counts.
    if (m_actualSlots)
        return;
    // There is one flag per lesson block: singles plus doubles in mixed mode, otherwise
    // m_periodsCount, held between 1 and 999. New flags default to taught and extra ones are cut
    // off.
    const long long count = std::clamp<long long>(m_mixedMode ? m_singleCount + m_doubleCount : m_periodsCount, 1, 999);
    while (m_partnerTakesLessonIndex.size() < count)
        m_partnerTakesLessonIndex.append(true);
    if (m_partnerTakesLessonIndex.size() > count)
        m_partnerTakesLessonIndex.resize(count);
}

QString LessonDialogState::periodName(int periodIndex) {
    static const QStringList names{QStringLiteral("الأولى"),  QStringLiteral("الثانية"), QStringLiteral("الثالثة"),
                                   QStringLiteral("الرابعة"), QStringLiteral("الخامسة"), QStringLiteral("السادسة"),
                                   QStringLiteral("السابعة"), QStringLiteral("الثامنة"), QStringLiteral("التاسعة"),
                                   QStringLiteral("العاشرة")};
    if (periodIndex >= 0 && periodIndex < names.size())
        return names[periodIndex];
    // Past the tenth name, the 1-based number is used, so index 12 gives "13".
    return QString::number(periodIndex + 1);
}

QStringList LessonDialogState::partnerChipLabels() const {
    QStringList labels;
    const int blocks = _placedBlockCount();
    const int d = _storedDuration();
    for (int b = 0; b < blocks; ++b) {
        // Each chip names its block by the block's first slot; a day outside m_workDays gets a
        // numbered label instead.
        const auto& [day, period] = m_actualSlots->at(b * d);
        const QString dayName =
            day >= 0 && day < m_workDays.size() ? m_workDays[day] : QStringLiteral("يوم ") + QString::number(day + 1);
        labels.append(dayName + QStringLiteral(" - الحصة ") + periodName(period));
    }
    return labels;
}

void LessonDialogState::setPartnerChip(int block, bool taught) {
    if (block < 0)
        return;
    // Growing the list with taught flags lets a chip past the current length be set.
    while (m_partnerTakesLessonIndex.size() <= block)
        m_partnerTakesLessonIndex.append(true);
    m_partnerTakesLessonIndex[block] = taught;
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForSegment(long long start, long long count) const {
    // Without a partner there are no partner indices.
    if (!m_partnerTeacherId)
        return std::nullopt;
    QList<bool> taught;
    for (long long i = 0; i < count; ++i) {
        const long long at = start + i;
        // Positions past the flag list count as taught. With flags [true,false,true,true], segment
        // (2,2) is all taught and gives null, and segment (0,2) gives [0].
        taught.append(at >= m_partnerTakesLessonIndex.size() || m_partnerTakesLessonIndex[at]);
    }
    return indicesOf(taught);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForSingleLesson() const {
    return _partnerIndicesForSegment(0, m_mixedMode ? m_singleCount : m_periodsCount);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForDoubleLesson() const {
    // Double blocks follow the singles in the flag list, so their segment starts at m_singleCount.
    return _partnerIndicesForSegment(m_singleCount, m_doubleCount);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesFromActualSlots() const {
    // A placed lesson takes its indices from the chips, one per placed block, not from the counts.
    if (!m_partnerTeacherId || !m_actualSlots || m_actualSlots->isEmpty())
        return std::nullopt;
    QList<bool> taught;
    const int blocks = _placedBlockCount();
    for (int b = 0; b < blocks; ++b)
        taught.append(b >= m_partnerTakesLessonIndex.size() || m_partnerTakesLessonIndex[b]);
    return indicesOf(taught);
}

// --- Save

std::optional<QString> LessonDialogState::validate() const {
    // The refusal names what is missing, and only that.
    QStringList missing;
    if (!m_selectedSubjectId || m_selectedSubjectId->isEmpty())
        missing << QStringLiteral("المادة");
    if (!m_selectedTeacherId)
        missing << QStringLiteral("المعلم");
    if (m_selectedClassIds.isEmpty())
        missing << QStringLiteral("الفصل");
    // Missing names are joined into one request, e.g. subject and teacher together when both are
    // absent.
    if (!missing.isEmpty())
        return QStringLiteral("الرجاء اختيار ") + missing.join(QStringLiteral(" و"));
    // In mixed mode at least one of the two counts has to be positive.
    if (m_mixedMode && m_singleCount <= 0 && m_doubleCount <= 0)
        return QStringLiteral("الرجاء تحديد حصص مفردة أو مزدوجة");
    if (isEdit() && m_mixedMode) {
        // Any stored duration other than 1 keeps the lesson as the double one, so it needs double blocks.
        if (m_lesson->duration == 1 && m_singleCount <= 0)
            return QStringLiteral("الرجاء تحديد عدد الحصص المفردة");
        if (m_lesson->duration != 1 && m_doubleCount <= 0)
            return QStringLiteral("الرجاء تحديد عدد الحصص المزدوجة");
    }
    return std::nullopt;
}

Lesson LessonDialogState::_newLesson(QStringList classIds, bool merged, long long periods, long long duration,
                                     std::optional<QList<int>> partnerIndices) const {
    LessonArgs a;
    a.subjectId = m_selectedSubjectId.value_or(QString());
    a.teacherId = m_selectedTeacherId;
    a.classIds = std::move(classIds);
    a.isMergedClasses = merged;
    // Counts are narrowed to int here.
    a.periodsCount = static_cast<int>(periods);
    a.duration = static_cast<int>(duration);
    // Every lesson built here asks for the normal room type.
    a.requiredRoomType = QStringLiteral("normal");
    a.specificRoomId = m_specificRoomId;
    a.partnerTeacherId = m_partnerTeacherId;
    a.partnerLessonIndices = std::move(partnerIndices);
    a.scheduleVersion = m_lesson ? m_lesson->scheduleVersion : 1;  // the save puts new lessons in the active one
    return Lesson(a);
}

LessonsToSave LessonDialogState::lessonsToSave() const {
    LessonsToSave out;
    const bool merged = isMergedSave();
    // For a new lesson, merged classes make one lesson for all of them using m_periodsCount and
    // m_duration. Otherwise each class gets its own lessons: in mixed mode up to one single and
    // one double lesson per class, each with its own segment of partner flags.
    if (!isEdit()) {
        if (merged) {
            out.added.append(
                _newLesson(m_selectedClassIds, true, m_periodsCount, m_duration, _partnerIndicesForSingleLesson()));
            return out;
        }
        for (const QString& classId : m_selectedClassIds) {
            if (m_mixedMode) {
                if (m_singleCount >= 1)
                    out.added.append(_newLesson({classId}, false, m_singleCount, 1,
                                                _partnerIndicesForSegment(0, m_singleCount)));
                if (m_doubleCount >= 1)
                    out.added.append(_newLesson({classId}, false, m_doubleCount, 2,
                                                _partnerIndicesForSegment(m_singleCount, m_doubleCount)));
            } else {
                out.added.append(_newLesson({classId}, false, m_periodsCount, m_duration,
                                            _partnerIndicesForSegment(0, m_periodsCount)));
            }
        }
        return out;
    }

    const bool placed = m_actualSlots && !m_actualSlots->isEmpty();
    Lesson kept = *m_lesson;  // id, display order, version and required room type stay
    kept.subjectId = m_selectedSubjectId.value_or(QString());
    kept.teacherId = m_selectedTeacherId;
    kept.specificRoomId = m_specificRoomId;
    kept.partnerTeacherId = m_partnerTeacherId;
    // keptBlocks sets the kept lesson's counts and weekly total; 3 periods of duration 2 give
    // weeklyLessons 6. When the lesson is placed, the partner indices come from the chips and the
    // passed ones are ignored.
    const auto keptBlocks = [&](long long periods, long long duration, std::optional<QList<int>> unplacedIndices) {
        kept.periodsCount = static_cast<int>(periods);
        kept.duration = static_cast<int>(duration);
        kept.weeklyLessons = kept.periodsCount * kept.duration;
        kept.partnerLessonIndices = placed ? _partnerIndicesFromActualSlots() : std::move(unplacedIndices);
    };

    if (merged) {
        kept.classIds = m_selectedClassIds;
        kept.isMergedClasses = true;
        keptBlocks(m_periodsCount, m_duration,
                   m_duration == 1 ? _partnerIndicesForSingleLesson() : _partnerIndicesForDoubleLesson());
    } else {
        // An unmerged edit keeps the lesson for the first selected class only.
        kept.classIds = QStringList{m_selectedClassIds.first()};
        kept.isMergedClasses = false;
        // The kept lesson keeps the part that matches its stored duration. The other part is added
        // as new lessons for every selected class, the first one included.
        if (m_mixedMode && m_lesson->duration == 1) {
            keptBlocks(m_singleCount, 1, _partnerIndicesForSingleLesson());
            if (m_doubleCount >= 1)
                for (const QString& classId : m_selectedClassIds)
                    out.added.append(_newLesson({classId}, false, m_doubleCount, 2,
                                                _partnerIndicesForSegment(m_singleCount, m_doubleCount)));
        } else if (m_mixedMode) {
            keptBlocks(m_doubleCount, 2, _partnerIndicesForDoubleLesson());
            if (m_singleCount >= 1)
                for (const QString& classId : m_selectedClassIds)
                    out.added.append(
                        _newLesson({classId}, false, m_singleCount, 1, _partnerIndicesForSegment(0, m_singleCount)));
        } else {
            keptBlocks(m_periodsCount, m_duration, _partnerIndicesForSingleLesson());
            // Starting at 1 skips the first class, which the kept lesson covers.
            for (qsizetype i = 1; i < m_selectedClassIds.size(); ++i)
                out.added.append(_newLesson({m_selectedClassIds[i]}, false, m_periodsCount, m_duration,
                                            _partnerIndicesForSegment(0, m_periodsCount)));
        }
    }
    // Without the placed slots the chips could not be offered: the stored choice of blocks stays.
    if (m_slotsReadFailed && m_partnerTeacherId) {
        // Marks that the kept lesson carries the stored indices rather than recomputed ones.
        out.keepStoredPartnerIndices = true;
        kept.partnerLessonIndices = m_lesson->partnerLessonIndices;
    }
    out.kept = std::move(kept);
    return out;
}
