#include "logic/plan/lesson_dialog_state.h"

#include "data/models/school.h"
#include "platform/preferences.h"

#include <algorithm>

namespace {

const QStringList& arabicWeekDays() {
    static const QStringList days{QStringLiteral("الأحد"),    QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                                  QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),
                                  QStringLiteral("السبت")};
    return days;
}

QString timesWord(long long n) {
    if (n == 1)
        return QStringLiteral("مرة");
    if (n == 2)
        return QStringLiteral("مرتان");
    return QStringLiteral("مرات");
}

// All taught: null; none: []; otherwise the taught positions.
std::optional<QList<int>> indicesOf(const QList<bool>& taught) {
    QList<int> chosen;
    for (int i = 0; i < taught.size(); ++i)
        if (taught[i])
            chosen.append(i);
    if (chosen.size() == taught.size())
        return std::nullopt;
    return chosen;
}

}  // namespace

LessonDialogState::LessonDialogState(QString schoolId, std::optional<Lesson> lesson, Preferences* prefs)
    : _schoolId(std::move(schoolId)), _lesson(std::move(lesson)), _prefs(prefs), _workDays(School::defaultWorkDays()) {
    if (!_lesson) {
        _loadLastSelections();
        return;
    }
    const Lesson& l = *_lesson;
    _selectedSubjectId = l.subjectId;
    _selectedTeacherId = l.teacherId;
    _partnerTeacherId = l.partnerTeacherId;
    _selectedClassIds = l.classIds;
    _isMergedClasses = l.isMergedClasses;
    _periodsCount = l.periodsCount;
    _duration = l.duration;
    _specificRoomId = l.specificRoomId;
    if (l.duration == 1)
        _singleCount = l.periodsCount;
    else
        _doubleCount = l.periodsCount;
}

// --- Remembered choices

QString LessonDialogState::_lastSubjectKey(const QString& schoolId) {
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
    if (!_prefs || isEdit())
        return;
    const Preferences& p = *_prefs;
    // A key holding another type is a failed read: then nothing at all is applied.
    const auto mismatch = [&p](const QString& key, bool read) { return p.containsKey(key) && !read; };
    const auto subject = p.getString(_lastSubjectKey(_schoolId));
    const auto periods = p.getInt(_lastPeriodsKey(_schoolId));
    const auto mixed = p.getBool(_lastMixedKey(_schoolId));
    const auto single = p.getInt(_lastSingleKey(_schoolId));
    const auto dbl = p.getInt(_lastDoubleKey(_schoolId));
    if (mismatch(_lastSubjectKey(_schoolId), subject.has_value()) ||
        mismatch(_lastPeriodsKey(_schoolId), periods.has_value()) ||
        mismatch(_lastMixedKey(_schoolId), mixed.has_value()) ||
        mismatch(_lastSingleKey(_schoolId), single.has_value()) || mismatch(_lastDoubleKey(_schoolId), dbl.has_value()))
        return;
    if (subject && !subject->isEmpty())
        _selectedSubjectId = *subject;
    if (periods && *periods > 0)
        _periodsCount = *periods;
    if (mixed)
        _mixedMode = *mixed;
    if (single && *single >= 0)
        _singleCount = *single;
    if (dbl && *dbl >= 0)
        _doubleCount = *dbl;
}

void LessonDialogState::_saveLastSelections(std::optional<QString> subjectId, std::optional<long long> periodsCount,
                                            std::optional<bool> mixedMode, std::optional<long long> singleCount,
                                            std::optional<long long> doubleCount) {
    if (!_prefs || isEdit())
        return;
    // Failures to write are ignored: the choices only help the next opening.
    if (subjectId && !subjectId->isEmpty())
        _prefs->setString(_lastSubjectKey(_schoolId), *subjectId);
    if (periodsCount && *periodsCount > 0)
        _prefs->setInt(_lastPeriodsKey(_schoolId), *periodsCount);
    if (mixedMode)
        _prefs->setBool(_lastMixedKey(_schoolId), *mixedMode);
    if (singleCount && *singleCount >= 0)
        _prefs->setInt(_lastSingleKey(_schoolId), *singleCount);
    if (doubleCount && *doubleCount >= 0)
        _prefs->setInt(_lastDoubleKey(_schoolId), *doubleCount);
}

void LessonDialogState::rememberAll() {
    _saveLastSelections(_selectedSubjectId, _periodsCount, _mixedMode, _singleCount, _doubleCount);
}

// --- Choices

void LessonDialogState::setSubject(const QString& subjectId) {
    _selectedSubjectId = subjectId;
    _saveLastSelections(subjectId);
}

void LessonDialogState::setShowAllTeachers(bool on) {
    _showAllTeachers = on;
    _selectedTeacherId.reset();
}

void LessonDialogState::setTeacher(std::optional<QString> teacherId) {
    if (teacherId && teacherId == _partnerTeacherId)
        _partnerTeacherId.reset();
    _selectedTeacherId = std::move(teacherId);
}

void LessonDialogState::setPartner(std::optional<QString> teacherId) {
    _partnerTeacherId = std::move(teacherId);
    _updatePartnerTakesLessonIndexLength();
}

void LessonDialogState::setClassSelected(const QString& classId, bool selected) {
    if (selected) {
        if (!_selectedClassIds.contains(classId))
            _selectedClassIds.append(classId);
        return;
    }
    _selectedClassIds.removeAll(classId);
    if (_selectedClassIds.size() < 2)
        _isMergedClasses = false;
}

void LessonDialogState::setMergedClasses(bool on) {
    if (on && !mergedBoxEnabled())
        return;
    _isMergedClasses = on;
}

void LessonDialogState::setMixedMode(bool on) {
    _mixedMode = on;
    if (on && _duration == 1 && _singleCount == 0)
        _singleCount = _periodsCount;
    else if (on && _duration == 2 && _doubleCount == 0)
        _doubleCount = _periodsCount;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, _mixedMode);
}

void LessonDialogState::stepPeriodsCount(int delta) {
    if (delta < 0 && !canDecrementPeriods())
        return;
    _periodsCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, _periodsCount);
}

void LessonDialogState::stepSingleCount(int delta) {
    if (delta < 0 && !canDecrementSingle())
        return;
    _singleCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, std::nullopt, _singleCount);
}

void LessonDialogState::stepDoubleCount(int delta) {
    if (delta < 0 && !canDecrementDouble())
        return;
    _doubleCount += delta;
    _updatePartnerTakesLessonIndexLength();
    _saveLastSelections(std::nullopt, std::nullopt, std::nullopt, std::nullopt, _doubleCount);
}

bool LessonDialogState::teachesSubject(const Teacher& teacher, const QString& subjectId) {
    return teacher.subjectsId == subjectId || teacher.subjectIds.contains(subjectId);
}

QList<Teacher> LessonDialogState::eligibleTeachers(const QList<Teacher>& teachers) const {
    if (_showAllTeachers)
        return teachers;
    QList<Teacher> eligible;
    if (!_selectedSubjectId)
        return eligible;
    for (const Teacher& t : teachers)
        if (teachesSubject(t, *_selectedSubjectId))
            eligible.append(t);
    return eligible;
}

QList<Teacher> LessonDialogState::partnerCandidates(const QList<Teacher>& teachers) const {
    QList<Teacher> candidates = eligibleTeachers(teachers);
    if (_selectedTeacherId)
        candidates.removeIf([this](const Teacher& t) { return t.id == *_selectedTeacherId; });
    return candidates;
}

// --- Summary

long long LessonDialogState::totalPeriods() const {
    return _mixedMode ? _singleCount + 2 * _doubleCount : _periodsCount * _duration;
}

QString LessonDialogState::unitOf(long long n) {
    if (n == 1)
        return QStringLiteral("فترة");
    if (n == 2)
        return QStringLiteral("فترتان");
    return QStringLiteral("فترات");
}

QString LessonDialogState::breakdownText() const {
    const long long total = totalPeriods();
    if (_mixedMode)
        return QStringLiteral("(%1 مفردة + %2 مزدوجة × 2 = %3 %4)")
            .arg(_singleCount)
            .arg(_doubleCount)
            .arg(total)
            .arg(unitOf(total));
    return QStringLiteral("(%1 %2 × %3 %4 = %5 %6)")
        .arg(_periodsCount)
        .arg(timesWord(_periodsCount))
        .arg(_duration)
        .arg(_duration == 1 ? QStringLiteral("فترة") : QStringLiteral("فترتان"))
        .arg(total)
        .arg(unitOf(total));
}

// --- Drop-downs

QList<LessonDialogChoice> LessonDialogState::_subjectDropdownItems(const QList<SubjectModel>& subjects,
                                                                   const std::optional<QString>& chosen) {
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
    return QStringLiteral("فصل عادي");
}

QList<LessonDialogChoice> LessonDialogState::_roomDropdownItems(const QList<ClassroomModel>& rooms,
                                                                const std::optional<QString>& chosen) {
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
    return std::max(1, _lesson ? _lesson->duration : 1);
}

int LessonDialogState::_placedBlockCount() const {
    if (!_actualSlots)
        return 0;
    const int d = _storedDuration();
    return static_cast<int>((_actualSlots->size() + d - 1) / d);
}

LessonDialogState::PartnerSection LessonDialogState::partnerSection() const {
    if (!isEdit())
        return PartnerSection::AddNote;
    if (_loadingActualSlots)
        return PartnerSection::Loading;
    if (!_actualSlots || _actualSlots->isEmpty())
        return PartnerSection::NotPlaced;
    return PartnerSection::Chips;
}

void LessonDialogState::setActualSlots(const QList<QPair<int, int>>& cells) {
    _actualSlots = cells;
    std::sort(_actualSlots->begin(), _actualSlots->end());
    _loadingActualSlots = false;
    _slotsReadFailed = false;
    const int blocks = _placedBlockCount();
    const std::optional<QList<int>> stored = _lesson ? _lesson->partnerLessonIndices : std::nullopt;
    _partnerTakesLessonIndex.clear();
    for (int b = 0; b < blocks; ++b)
        _partnerTakesLessonIndex.append(!stored || stored->contains(b));
}

void LessonDialogState::actualSlotsFailed() {
    _actualSlots = QList<QPair<int, int>>{};
    _loadingActualSlots = false;
    _slotsReadFailed = true;
}

void LessonDialogState::_updatePartnerTakesLessonIndexLength() {
    if (_actualSlots)
        return;
    const long long count = std::clamp<long long>(_mixedMode ? _singleCount + _doubleCount : _periodsCount, 1, 999);
    while (_partnerTakesLessonIndex.size() < count)
        _partnerTakesLessonIndex.append(true);
    if (_partnerTakesLessonIndex.size() > count)
        _partnerTakesLessonIndex.resize(count);
}

QString LessonDialogState::periodName(int periodIndex) {
    static const QStringList names{QStringLiteral("الأولى"),  QStringLiteral("الثانية"), QStringLiteral("الثالثة"),
                                   QStringLiteral("الرابعة"), QStringLiteral("الخامسة"), QStringLiteral("السادسة"),
                                   QStringLiteral("السابعة"), QStringLiteral("الثامنة"), QStringLiteral("التاسعة"),
                                   QStringLiteral("العاشرة")};
    if (periodIndex >= 0 && periodIndex < names.size())
        return names[periodIndex];
    return QString::number(periodIndex + 1);
}

QStringList LessonDialogState::partnerChipLabels() const {
    QStringList labels;
    const int blocks = _placedBlockCount();
    const int d = _storedDuration();
    for (int b = 0; b < blocks; ++b) {
        const auto& [day, period] = _actualSlots->at(b * d);
        const QString dayName =
            day >= 0 && day < _workDays.size() ? _workDays[day] : QStringLiteral("يوم ") + QString::number(day + 1);
        labels.append(dayName + QStringLiteral(" - الحصة ") + periodName(period));
    }
    return labels;
}

void LessonDialogState::setPartnerChip(int block, bool taught) {
    if (block < 0)
        return;
    while (_partnerTakesLessonIndex.size() <= block)
        _partnerTakesLessonIndex.append(true);
    _partnerTakesLessonIndex[block] = taught;
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForSegment(long long start, long long count) const {
    if (!_partnerTeacherId)
        return std::nullopt;
    QList<bool> taught;
    for (long long i = 0; i < count; ++i) {
        const long long at = start + i;
        taught.append(at >= _partnerTakesLessonIndex.size() || _partnerTakesLessonIndex[at]);
    }
    return indicesOf(taught);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForSingleLesson() const {
    return _partnerIndicesForSegment(0, _mixedMode ? _singleCount : _periodsCount);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesForDoubleLesson() const {
    return _partnerIndicesForSegment(_singleCount, _doubleCount);
}

std::optional<QList<int>> LessonDialogState::_partnerIndicesFromActualSlots() const {
    if (!_partnerTeacherId || !_actualSlots || _actualSlots->isEmpty())
        return std::nullopt;
    QList<bool> taught;
    const int blocks = _placedBlockCount();
    for (int b = 0; b < blocks; ++b)
        taught.append(b >= _partnerTakesLessonIndex.size() || _partnerTakesLessonIndex[b]);
    return indicesOf(taught);
}

// --- Save

std::optional<QString> LessonDialogState::validate() const {
    if (!_selectedSubjectId || _selectedSubjectId->isEmpty() || !_selectedTeacherId || _selectedClassIds.isEmpty())
        return QStringLiteral("الرجاء اختيار المادة والفصل");
    if (_mixedMode && _singleCount <= 0 && _doubleCount <= 0)
        return QStringLiteral("الرجاء تحديد حصص مفردة أو مزدوجة");
    if (isEdit() && _mixedMode) {
        // Any stored duration other than 1 keeps the lesson as the double one, so it needs double blocks.
        if (_lesson->duration == 1 && _singleCount <= 0)
            return QStringLiteral("الرجاء تحديد عدد الحصص المفردة");
        if (_lesson->duration != 1 && _doubleCount <= 0)
            return QStringLiteral("الرجاء تحديد عدد الحصص المزدوجة");
    }
    return std::nullopt;
}

Lesson LessonDialogState::_newLesson(QStringList classIds, bool merged, long long periods, long long duration,
                                     std::optional<QList<int>> partnerIndices) const {
    LessonArgs a;
    a.subjectId = _selectedSubjectId.value_or(QString());
    a.teacherId = _selectedTeacherId;
    a.classIds = std::move(classIds);
    a.isMergedClasses = merged;
    a.periodsCount = static_cast<int>(periods);
    a.duration = static_cast<int>(duration);
    a.requiredRoomType = QStringLiteral("normal");
    a.specificRoomId = _specificRoomId;
    a.partnerTeacherId = _partnerTeacherId;
    a.partnerLessonIndices = std::move(partnerIndices);
    a.scheduleVersion = _lesson ? _lesson->scheduleVersion : 1;  // the save puts new lessons in the active one
    return Lesson(a);
}

LessonsToSave LessonDialogState::lessonsToSave() const {
    LessonsToSave out;
    const bool merged = isMergedSave();
    if (!isEdit()) {
        if (merged) {
            out.added.append(
                _newLesson(_selectedClassIds, true, _periodsCount, _duration, _partnerIndicesForSingleLesson()));
            return out;
        }
        for (const QString& classId : _selectedClassIds) {
            if (_mixedMode) {
                if (_singleCount >= 1)
                    out.added.append(_newLesson({classId}, false, _singleCount, 1,
                                                _partnerIndicesForSegment(0, _singleCount)));
                if (_doubleCount >= 1)
                    out.added.append(_newLesson({classId}, false, _doubleCount, 2,
                                                _partnerIndicesForSegment(_singleCount, _doubleCount)));
            } else {
                out.added.append(_newLesson({classId}, false, _periodsCount, _duration,
                                            _partnerIndicesForSegment(0, _periodsCount)));
            }
        }
        return out;
    }

    const bool placed = _actualSlots && !_actualSlots->isEmpty();
    Lesson kept = *_lesson;  // id, display order, version and required room type stay
    kept.subjectId = _selectedSubjectId.value_or(QString());
    kept.teacherId = _selectedTeacherId;
    kept.specificRoomId = _specificRoomId;
    kept.partnerTeacherId = _partnerTeacherId;
    const auto keptBlocks = [&](long long periods, long long duration, std::optional<QList<int>> unplacedIndices) {
        kept.periodsCount = static_cast<int>(periods);
        kept.duration = static_cast<int>(duration);
        kept.weeklyLessons = kept.periodsCount * kept.duration;
        kept.partnerLessonIndices = placed ? _partnerIndicesFromActualSlots() : std::move(unplacedIndices);
    };

    if (merged) {
        kept.classIds = _selectedClassIds;
        kept.isMergedClasses = true;
        keptBlocks(_periodsCount, _duration,
                   _duration == 1 ? _partnerIndicesForSingleLesson() : _partnerIndicesForDoubleLesson());
    } else {
        kept.classIds = QStringList{_selectedClassIds.first()};
        kept.isMergedClasses = false;
        if (_mixedMode && _lesson->duration == 1) {
            keptBlocks(_singleCount, 1, _partnerIndicesForSingleLesson());
            if (_doubleCount >= 1)
                for (const QString& classId : _selectedClassIds)
                    out.added.append(_newLesson({classId}, false, _doubleCount, 2,
                                                _partnerIndicesForSegment(_singleCount, _doubleCount)));
        } else if (_mixedMode) {
            keptBlocks(_doubleCount, 2, _partnerIndicesForDoubleLesson());
            if (_singleCount >= 1)
                for (const QString& classId : _selectedClassIds)
                    out.added.append(
                        _newLesson({classId}, false, _singleCount, 1, _partnerIndicesForSegment(0, _singleCount)));
        } else {
            keptBlocks(_periodsCount, _duration, _partnerIndicesForSingleLesson());
            for (qsizetype i = 1; i < _selectedClassIds.size(); ++i)
                out.added.append(_newLesson({_selectedClassIds[i]}, false, _periodsCount, _duration,
                                            _partnerIndicesForSegment(0, _periodsCount)));
        }
    }
    // Without the placed slots the chips could not be offered: the stored choice of blocks stays.
    if (_slotsReadFailed && _partnerTeacherId) {
        out.keepStoredPartnerIndices = true;
        kept.partnerLessonIndices = _lesson->partnerLessonIndices;
    }
    out.kept = std::move(kept);
    return out;
}
