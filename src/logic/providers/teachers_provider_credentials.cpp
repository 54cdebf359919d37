// The teacher-app credentials of the loaded teachers: login PINs and login numbers, drawn by the rules
// of logic/access/teacher_credentials and written through the provider. The PIN hash the teacher app
// checks is made by the server from the number and PIN the row holds after each write, never here from
// the loaded copy, which another machine may have changed since.
#include "logic/providers/teachers_provider.h"

#include "utils/latin_digits.h"
#include "utils/teacher_pin_hash.h"

#include <QPointer>
#include <QSet>

namespace {

constexpr int kMaxNumberDraws = 25000;

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

std::runtime_error teacherNotFound() {
    return failure(QStringLiteral("المعلم غير موجود"));
}

// The normalised number when it is a valid login number (at least 9 digits).
std::optional<QString> validLoginNumber(const std::optional<QString>& phone) {
    std::optional<QString> normalized = normalizePhoneForTeacherPin(phone);
    if (!normalized || normalized->size() < 9)
        return std::nullopt;
    return normalized;
}

Json text(const QString& value) {
    return value.toStdString();
}

// One write of a run over many teachers: its failure stops the run, and tells how many teachers were given
// theirs before and whose write failed.
QCoro::Task<> stoppedAt(QCoro::Task<> write, int stored, QString teacherName) {
    std::optional<QString> why;
    try {
        co_await std::move(write);
    } catch (const std::exception& e) {
        why = errorText(e);
    }
    if (why)
        throw CredentialRunStopped(stored, teacherName, *why);
}

}  // namespace

void TeachersProvider::setCredentialDigitSource(CredentialDigitSource source) {
    m_digits = source ? std::move(source) : systemCredentialDigitSource();
}

Teacher* TeachersProvider::_loadedTeacher(const QString& teacherId) {
    for (Teacher& t : m_teachers)
        if (t.id == teacherId)
            return &t;
    return nullptr;
}

QCoro::Task<> TeachersProvider::_writeCredentials(QString schoolId, QString teacherId, Json values,
                                                  std::optional<Json> loaded) {
    const TeachersRepository db = m_teacherRows;
    std::exception_ptr error;
    try {
        if (loaded)
            co_await db.updateTeacherCredentialsChecked(teacherId, values, *loaded);
        else
            co_await db.updateTeacherCredentials(schoolId, teacherId, values);
    } catch (const RowNotChangedError&) {
        // A teacher deleted meanwhile.
        throw teacherNotFound();
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    if (error) {
        if (_isUniqueViolation(error))
            throw _phoneDuplicateException();
        std::rethrow_exception(error);
    }
}

// The credential writes check `self` after each await: the provider may be gone by then.

QCoro::Task<QString> TeachersProvider::generateRandomLoginPinForTeacher(QString schoolId, QString teacherId) {
    const QPointer<TeachersProvider> self(this);
    const Teacher* teacher = _loadedTeacher(teacherId);
    if (!teacher)
        throw teacherNotFound();
    const std::optional<QString> number = validLoginNumber(teacher->phone);
    if (!number)
        throw failure(QStringLiteral("رقم الهاتف غير صالح — أضف مفتاح الدولة للمعلم أولاً"));
    const QString pin = drawLoginPin(m_digits);
    Json values = Json::object();
    values["login_pin"] = text(pin);
    co_await _writeCredentials(schoolId, teacherId, values);
    if (!self)
        co_return pin;
    if (Teacher* loaded = _loadedTeacher(teacherId))
        loaded->loginPin = pin;
    safeNotifyListeners();
    co_return pin;
}

QCoro::Task<BulkPinGenerationResult> TeachersProvider::bulkGenerateRandomPins(QString schoolId) {
    const QPointer<TeachersProvider> self(this);
    const QList<Teacher> walk = m_teachers;
    BulkPinGenerationResult result;
    std::exception_ptr error;
    try {
        for (const Teacher& teacher : walk) {
            const std::optional<QString> number = validLoginNumber(teacher.phone);
            if (!number) {
                result.skippedNames.append(teacher.name);
                continue;
            }
            const QString pin = drawLoginPin(m_digits);
            Json values = Json::object();
            values["login_pin"] = text(pin);
            QCoro::Task<> write = _writeCredentials(schoolId, teacher.id, values);
            co_await stoppedAt(std::move(write), result.updatedCount, teacher.name);
            if (!self)
                co_return result;
            if (Teacher* loaded = _loadedTeacher(teacher.id))
                loaded->loginPin = pin;
            ++result.updatedCount;
        }
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    // The loaded list already holds the values written before a failure: listeners see them.
    safeNotifyListeners();
    if (error)
        std::rethrow_exception(error);
    result.skippedCount = int(result.skippedNames.size());
    co_return result;
}

QCoro::Task<BulkPhoneGenerationResult> TeachersProvider::bulkAssignRandom12DigitPhones(QString schoolId,
                                                                                        bool replaceAll) {
    const QPointer<TeachersProvider> self(this);
    const TeachersRepository db = m_teacherRows;
    const QStringList phones = co_await db.fetchTeacherPhones(schoolId);
    if (!self)
        co_return {};
    QSet<QString> taken;
    for (const QString& phone : phones) {
        if (const std::optional<QString> normalized = normalizePhoneForTeacherPin(phone); normalized && !normalized->isEmpty())
            taken.insert(*normalized);
    }

    const QList<Teacher> walk = m_teachers;
    BulkPhoneGenerationResult result;
    std::exception_ptr error;
    try {
        for (const Teacher& teacher : walk) {
            if (replaceAll) {
                if (const std::optional<QString> own = normalizePhoneForTeacherPin(teacher.phone))
                    taken.remove(*own);
            } else if (validLoginNumber(teacher.phone)) {
                ++result.skippedCount;
                continue;
            }
            QString candidate;
            for (int draws = 0;; ++draws) {
                if (draws == kMaxNumberDraws)
                    throw failure(QStringLiteral("تعذر إيجاد أرقام فريدة كافية — جرّب لاحقاً"));
                candidate = drawLoginNumber(m_digits);
                if (!taken.contains(candidate))
                    break;
            }
            taken.insert(candidate);
            Json values = Json::object();
            values["phone"] = text(candidate);
            QCoro::Task<> write = _writeCredentials(schoolId, teacher.id, values);
            co_await stoppedAt(std::move(write), result.assignedCount, teacher.name);
            if (!self)
                co_return result;
            if (Teacher* loaded = _loadedTeacher(teacher.id))
                loaded->phone = candidate;
            ++result.assignedCount;
        }
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    safeNotifyListeners();
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<> TeachersProvider::updateTeacherPhone(QString schoolId, QString teacherId, QString typed,
                                                   std::optional<Json> storedNumber) {
    const QPointer<TeachersProvider> self(this);
    // A number is stored whole or not at all: never a part of it, and never checked for repeats as a part.
    std::optional<QString> clean;
    if (!typed.trimmed().isEmpty()) {
        QString digits;
        for (const QChar c : latinDigits(typed))
            if (c >= u'0' && c <= u'9')
                digits += c;
        if (digits.size() > kLoginNumberDigitsAtMost)
            throw failure(QStringLiteral("رقم غير صالح — رقم الدخول %1 رقماً على الأكثر").arg(kLoginNumberDigitsAtMost));
        if (!digits.isEmpty())
            clean = digits;
    }
    _assertPhoneUniqueInMemory(clean, teacherId);
    const Teacher* teacher = _loadedTeacher(teacherId);
    if (!teacher)
        throw teacherNotFound();

    Json values = Json::object();
    values["phone"] = clean ? text(*clean) : Json(nullptr);
    const QString pin = teacher->loginPin.value_or(QString());
    if (!clean)
        values["login_pin"] = nullptr;
    else if (isSixDigitPin(pin) && !validLoginNumber(clean))
        throw failure(QStringLiteral("رقم غير صالح — أدخل رقماً كاملاً مع مفتاح الدولة (12 رقماً على الأقل عادةً)"));
    // Against the number as loaded: another machine's number is never written over unsaid.
    Json loaded = Json::object();
    loaded["phone"] = storedNumber ? *storedNumber : (teacher->phone ? text(*teacher->phone) : Json(nullptr));
    co_await _writeCredentials(schoolId, teacherId, values, loaded);
    if (!self)
        co_return;
    if (Teacher* loaded = _loadedTeacher(teacherId)) {
        loaded->phone = clean;
        if (!clean)
            loaded->loginPin.reset();
    }
    safeNotifyListeners();
}
