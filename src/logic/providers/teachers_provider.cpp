/*
 * Keeps a school's teachers and their weekly period quotas in memory. The list is filled through
 * SchoolProvider's load, which calls _readLists, and is changed by adds, edits, deletes and order
 * writes that go through the repositories and are mirrored into m_teachers before listeners are
 * notified. The active schedule version decides where availability and the timetable lock live: in
 * versions 2 and 3 they are in per-version override rows, otherwise in the teacher row. Coroutines
 * copy the repositories before suspending, and use a QPointer where they touch the provider
 * afterwards. Duplicate phones are caught in memory first, and backend unique violations are
 * mapped to one message.
 */
#include "logic/providers/teachers_provider.h"

#include "logic/providers/order_writes.h"
#include "platform/backend_error.h"
#include "utils/teacher_pin_hash.h"

#include <QPointer>

#include <algorithm>

namespace {

// The teacher list's order writes, one at a time.
const OrderWrites& teacherOrders() {
    // A function-local static, so every provider shares one queue, built on first use.
    static const OrderWrites queue;
    return queue;
}

// What an edit in version 2 or 3 writes to the teachers row: everything but version 1's availability.
const char* const sharedRowColumns[] = {"subjects_id", "is_department_head", "department_head_subject_ids",
                                        "name", "color", "phone", "notes", "target_periods_per_week",
                                        "max_periods_per_day"};

}  // namespace

TeachersProvider::TeachersProvider(const TeachersRepository& teachers, const SchoolRepository& school,
                                   const LessonsRepository& lessons, QObject* parent)
    : SchoolProvider(parent), m_teacherRows(teachers), m_school(school), m_lessons(lessons) {}

// Both lists are cleared together, so quotas never outlive the teachers they were counted for.
void TeachersProvider::_clearLists() {
    m_teachers.clear();
    m_quotas.clear();
}

QCoro::Task<> TeachersProvider::fetchTeachers(QString schoolId) {
    co_await _load(schoolId, false);
}

// The strict flag only reaches _load. _readLists ignores it and reports an override failure in
// ListsRead, so the strict handling is left to the load.
QCoro::Task<> TeachersProvider::fetchTeachersStrict(QString schoolId) {
    co_await _load(schoolId, true);
}

QCoro::Task<SchoolProvider::ListsRead> TeachersProvider::_readLists(QString schoolId, bool,
                                                                    std::shared_ptr<LoadRun> run) {
    // Taken before the first co_await, because the provider may be destroyed while suspended. The
    // copied repositories stay usable after that.
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    const SchoolRepository schools = m_school;
    const LessonsRepository lessonRows = m_lessons;
    std::exception_ptr overridesFailure;
    // Kept outside the try, so a failed teacher read leaves the load with its own exception. Only
    // override failures are held back.
    QList<Teacher> teachers = co_await db.fetchTeacherRows(schoolId);

    // Versions 2 and 3 keep each teacher's availability and lock in an override row; a teacher
    // without one has none in that version.
    try {
        const int version = co_await schools.fetchActiveScheduleVersion(schoolId);
        if (version == 2 || version == 3) {
            const TeacherScheduleOverrides overrides =
                co_await db.fetchTeacherScheduleOverridesStrict(schoolId, version);
            QList<Teacher> applied;
            applied.reserve(teachers.size());
            for (const Teacher& t : teachers) {
                const TeacherScheduleOverride o = overrides.value(t.id);
                applied.append(t.copyWithUnavailability(Teacher::parseUnavailableSlots(o.unavailableSlots),
                                                        o.isTimetableLocked));
            }
            teachers = std::move(applied);
        }
    } catch (const std::exception&) {
        // The teachers keep their own row's values; a strict caller is told by the load.
        overridesFailure = std::current_exception();
    }
    // An empty ListsRead carries no failure, since nobody is left to report it to.
    if (!self)
        co_return {};
    // A newer load started during the awaits would be overwritten by this older result, so it is
    // dropped.
    if (_isCurrent(run))
        m_teachers = std::move(teachers);

    const QList<Json> loads = co_await lessonRows.fetchLessonLoadRows(schoolId);
    // Checked again because both destruction and a newer load can happen while the lesson rows are
    // read.
    if (self && _isCurrent(run))
        m_quotas = computeQuotas(loads);
    co_return ListsRead{overridesFailure};
}

// Each row adds periods_count × duration units to teacher_id, where a missing count is 0 and a
// missing duration is 1. For example, 3 periods of duration 2 give 6. A partner with
// partner_lesson_indices [0, 2] gets 2 × 2 = 4; without indices the partner also gets 6.
QHash<QString, int> TeachersProvider::computeQuotas(const QList<Json>& lessonRows) {
    QHash<QString, int> quotas;
    for (const Json& row : lessonRows) {
        const long long periods = json::intOf(json::member(row, "periods_count"), true).value_or(0);
        const long long duration = json::intOf(json::member(row, "duration"), true).value_or(1);
        const int units = static_cast<int>(periods * duration);
        const std::optional<QString> teacherId = json::textOf(json::member(row, "teacher_id"));
        // An empty teacher_id still gets an entry, whereas a partner id must be non-empty.
        if (teacherId)
            quotas[*teacherId] += units;
        const std::optional<QString> partnerId = json::textOf(json::member(row, "partner_teacher_id"));
        if (partnerId && !partnerId->isEmpty()) {
            const Json& indices = json::member(row, "partner_lesson_indices");
            const bool someBlocks = indices.is_array() && !indices.empty();
            quotas[*partnerId] += someBlocks ? static_cast<int>(duration * static_cast<long long>(indices.size()))
                                             : units;
        }
    }
    return quotas;
}

// Only checks the loaded list, so a backend unique violation can still occur and is handled by the
// callers. Numbers shorter than 9 characters after normalizing are never checked. skipTeacherId
// lets an edit keep its own number.
void TeachersProvider::_assertPhoneUniqueInMemory(const std::optional<QString>& phone,
                                                  const std::optional<QString>& skipTeacherId) const {
    const std::optional<QString> normalized = normalizePhoneForTeacherPin(phone);
    if (!normalized || normalized->size() < 9)
        return;
    for (const Teacher& t : m_teachers) {
        if (skipTeacherId && t.id == *skipTeacherId)
            continue;
        // Comparing normalized forms makes two spellings of the same number clash, and the message
        // names the teacher who holds it.
        if (normalizePhoneForTeacherPin(t.phone) == normalized)
            throw std::runtime_error(
                (QStringLiteral("رقم الجوال مسجّل للمعلم «") + t.name + QStringLiteral("»")).toStdString());
    }
}

// Uses the typed BackendError code when there is one. Otherwise it matches the message text for
// that code, the phone constraint's name or the generic duplicate-key phrase.
bool TeachersProvider::_isUniqueViolation(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backend->code() == QLatin1String("23505");
    const QString text = QString::fromUtf8(error.what());
    return text.contains(QLatin1String("23505")) || text.contains(QLatin1String("teachers_phone_normalized_unique")) ||
           text.contains(QLatin1String("duplicate key value violates unique constraint"));
}

// An exception not derived from std::exception is never treated as a unique violation.
bool TeachersProvider::_isUniqueViolation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return _isUniqueViolation(e);
    } catch (...) {
        return false;
    }
}

// One fixed message is used for duplicates found by the backend, while the in-memory check names
// the other teacher.
std::runtime_error TeachersProvider::_phoneDuplicateException() {
    return std::runtime_error(
        QStringLiteral("رقم الجوال مسجّل لمعلم آخر في النظام (لا يُسمح بالتكرار).").toStdString());
}

QCoro::Task<> TeachersProvider::addTeacher(Teacher teacher, QString schoolId) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    Json row = teacher.toJson();
    row["school_id"] = schoolId.toStdString();
    // The new teacher goes last: with 5 teachers loaded, it gets display_order 5.
    row["display_order"] = m_teachers.size();
    std::exception_ptr failure;
    // Runs at most twice: first with display_order, then once without it.
    for (bool retry = false;; retry = true) {
        try {
            _assertPhoneUniqueInMemory(teacher.phone, std::nullopt);
            // Under versions 2 and 3 availability is read from the version's override only: the row and the
            // override holding the new teacher's unavailable periods are stored together, or neither.
            const Teacher stored = co_await db.insertTeacherWithOverride(schoolId, row);
            // Appended only if the provider still holds this school; otherwise the stored teacher
            // belongs to a list that is no longer shown.
            if (self && _holdsSchool(schoolId)) {
                m_teachers.append(stored);
                safeNotifyListeners();
            }
            co_return;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // Checked before the retry decision, so a duplicate phone is never retried.
        if (_isUniqueViolation(failure))
            throw _phoneDuplicateException();
        if (retry || !serverText(failure).contains(QLatin1String("display_order"))) {
            logDiagnostic((retry ? QStringLiteral("Error adding teacher (retry): ") : QStringLiteral("Error adding teacher: ")) +
                          errorText(failure));
            std::rethrow_exception(failure);
        }
        // With the provider gone there is no list to add to, so the first failure is reported
        // instead of retrying.
        if (!self)
            std::rethrow_exception(failure);
        // A backend without the column: try once more without it.
        row.erase("display_order");
    }
}

QCoro::Task<> TeachersProvider::updateTeacher(Teacher teacher, QString schoolId) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    const SchoolRepository schools = m_school;
    std::exception_ptr failure;
    try {
        _assertPhoneUniqueInMemory(teacher.phone, teacher.id);
        // Read strictly: a failed read must not send version 2's availability into version 1's columns.
        const int version = co_await schools.fetchActiveScheduleVersion(schoolId);
        Json full = teacher.toJson();
        if (version == 2 || version == 3) {
            // A missing or non-object value becomes an empty object, so the override stores no
            // unavailable periods rather than null.
            Json unavailable = full["unavailable_slots"];
            if (!unavailable.is_object())
                unavailable = Json::object();
            co_await db.upsertTeacherScheduleOverride(schoolId, teacher.id, version, unavailable,
                                                      teacher.isTimetableLocked);
            // The row's own availability and lock belong to version 1 and stay untouched.
            Json values = Json::object();
            for (const char* key : sharedRowColumns)
                values[key] = full[key];
            // login_pin is only sent when toJson produced it.
            if (full.contains("login_pin"))
                values["login_pin"] = full["login_pin"];
            co_await db.updateTeacherRow(teacher.id, values);
        } else {
            // The id is the key of the update and is not written as a value.
            full.erase("id");
            co_await db.updateTeacherRow(teacher.id, full);
        }
        // _mirrorUpdate replaces a teacher only if its id is in the loaded list, so a teacher from
        // another school changes nothing.
        if (self)
            _mirrorUpdate(std::move(teacher));
        co_return;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (_isUniqueViolation(failure))
        throw _phoneDuplicateException();
    logDiagnostic(QStringLiteral("Error updating teacher: ") + errorText(failure));
    std::rethrow_exception(failure);
}

// The version is read first, so the row comes back with that version's availability. That version
// is returned too, and can be passed to updateTeacherFields so it skips its own read. A null row
// throws RowNotChangedError.
QCoro::Task<TeachersProvider::StoredTeacher> TeachersProvider::fetchStoredTeacher(QString schoolId, QString teacherId) {
    const TeachersRepository db = m_teacherRows;
    const SchoolRepository schools = m_school;
    StoredTeacher stored;
    stored.version = co_await schools.fetchActiveScheduleVersion(schoolId);
    stored.row = co_await db.fetchTeacherRowStrict(schoolId, teacherId, stored.version);
    if (stored.row.is_null())
        throw RowNotChangedError();
    stored.teacher = Teacher::fromJson(stored.row);
    co_return stored;
}

QCoro::Task<CheckedRowWrite> TeachersProvider::updateTeacherFields(QString schoolId, QString teacherId, Json expected,
                                                                   Json values, std::optional<int> version) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    const SchoolRepository schools = m_school;
    std::exception_ptr failure;
    try {
        if (values.contains("phone"))
            _assertPhoneUniqueInMemory(json::textOf(values["phone"]), teacherId);
        const int v = version ? *version : co_await schools.fetchActiveScheduleVersion(schoolId);
        // The write compares against expected and reports a status instead of overwriting blindly.
        const CheckedRowWrite written = co_await db.updateTeacherFields(schoolId, teacherId, v, expected, values);
        // Missing becomes RowNotChangedError. Any other status that is not Updated is returned
        // unchanged and is not mirrored.
        if (written.status == CheckedRowWrite::Status::Missing)
            throw RowNotChangedError();
        if (self && written.status == CheckedRowWrite::Status::Updated && _holdsSchool(schoolId))
            _mirrorUpdate(Teacher::fromJson(written.row));
        co_return written;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (_isUniqueViolation(failure))
        throw _phoneDuplicateException();
    logDiagnostic(QStringLiteral("Error updating teacher: ") + errorText(failure));
    std::rethrow_exception(failure);
}

void TeachersProvider::_mirrorUpdate(Teacher teacher) {
    for (Teacher& loaded : m_teachers) {
        if (loaded.id != teacher.id)
            continue;
        // An edit that carries no order keeps the teacher's current place in the list.
        if (!teacher.displayOrder && loaded.displayOrder)
            teacher.displayOrder = loaded.displayOrder;
        loaded = std::move(teacher);
        // Stops at the first match. An id that isn't loaded causes no notification.
        safeNotifyListeners();
        return;
    }
}

QCoro::Task<> TeachersProvider::deleteTeacher(QString teacherId, QString schoolId) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    try {
        // The local list changes only after the backend delete succeeded, and a failure is logged
        // and rethrown as is.
        co_await db.deleteTeacherCascade(teacherId, schoolId);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting teacher: ") + errorText(e));
        throw;
    }
    if (!self)
        co_return;
    m_teachers.removeIf([&](const Teacher& t) { return t.id == teacherId; });
    safeNotifyListeners();
}

QCoro::Task<> TeachersProvider::saveOrder() {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    QList<QPair<QString, int>> orders;
    // Positions become orders: [A, B, C] is stored as A:0, B:1, C:2.
    for (qsizetype i = 0; i < m_teachers.size(); ++i)
        orders.append(qMakePair(m_teachers.at(i).id, static_cast<int>(i)));
    // The lambda captures copies, so it can run later in the shared queue after the list or the
    // provider has changed. With no school held, it is given an empty id.
    const std::function<QCoro::Task<>()> store = [db, school = m_schoolId.value_or(QString()), orders] {
        return db.setTeacherDisplayOrders(school, orders);
    };
    bool written = false;
    try {
        // One transaction: the shown order is stored whole or not at all.
        written = co_await teacherOrders().write(store);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Warning: Could not update display_order: ") + errorText(e));
        // Listeners are told even on failure, so the screen redraws from the list it holds.
        if (self)
            safeNotifyListeners();
        throw;  // the screen shows it: its order is not stored
    }
    if (!self || !written)
        co_return;  // a later move's order is stored instead
    // The screen may have moved a teacher meanwhile: find each again by id.
    for (const auto& [id, order] : orders)
        for (Teacher& t : m_teachers)
            if (t.id == id)
                t.displayOrder = order;
    safeNotifyListeners();
}

// Returns false when the write threw or the provider is gone. A write skipped by the queue still
// returns true, because only a thrown error counts as a failure.
QCoro::Task<bool> TeachersProvider::updateDisplayOrders(OrderedMap<QString, int> orders) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    int failures = 0;
    QList<QPair<QString, int>> pairs;
    for (const auto& [id, order] : orders)
        pairs.append(qMakePair(id, order));
    const std::function<QCoro::Task<>()> store = [db, school = m_schoolId.value_or(QString()), pairs] {
        return db.setTeacherDisplayOrders(school, pairs);
    };
    try {
        // One transaction: all the orders or none.
        const bool written = co_await teacherOrders().write(store);
        // With the provider gone, the queue's answer is returned without touching the list.
        if (!self)
            co_return written;
        if (written)
            for (const auto& [id, order] : pairs)
                for (Teacher& t : m_teachers)
                    if (t.id == id)
                        t.displayOrder = order;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Warning: Could not update display_order: ") + errorText(e));
        ++failures;
    }
    if (!self)
        co_return false;
    // Sorts even after a failure or a skipped write, so the list matches whatever orders it holds.
    // A teacher with no order sorts as 0, and ties keep their current relative order.
    std::stable_sort(m_teachers.begin(), m_teachers.end(), [](const Teacher& a, const Teacher& b) {
        return a.displayOrder.value_or(0) < b.displayOrder.value_or(0);
    });
    safeNotifyListeners();
    co_return failures == 0;
}
