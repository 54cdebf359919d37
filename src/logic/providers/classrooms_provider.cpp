/*
 * Keeps one school's classroom list in memory and follows the same pattern as the class list:
 * loads go through SchoolProvider::_load, and edits are mirrored locally after each write returns.
 * Each edit guards itself with a QPointer. The delete path differs from the others: it never
 * throws. Instead, every failure is turned into a message for the user by deleteClassroomMessage.
 * Order saves share a process-wide queue and do not change the held records.
 */
#include "logic/providers/classrooms_provider.h"

#include "logic/providers/order_writes.h"
#include "platform/backend_error.h"

#include <QPointer>

namespace {

// The classroom list's order writes, one at a time.
const OrderWrites& classroomOrders() {
    // This is one queue for every ClassroomsProvider in the process, created on first use.
    static const OrderWrites queue;
    return queue;
}

}  // namespace

ClassroomsProvider::ClassroomsProvider(const ResourcesRepository& resources, QObject* parent)
    : SchoolProvider(parent), m_resources(resources) {}

QCoro::Task<> ClassroomsProvider::fetchClassrooms(QString schoolId) {
    co_await _load(schoolId, true);
}

QCoro::Task<SchoolProvider::ListsRead> ClassroomsProvider::_readLists(QString schoolId, bool,
                                                                      std::shared_ptr<LoadRun> run) {
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    QList<ClassroomModel> classrooms = co_await db.fetchClassroomRows(schoolId);
    // Rows from a superseded load or a destroyed provider are dropped.
    if (self && _isCurrent(run))
        m_classrooms = std::move(classrooms);
    co_return {};
}

QCoro::Task<> ClassroomsProvider::addClassroom(ClassroomModel classroom, QString schoolId) {
    Json row = classroom.toJson();
    row["school_id"] = schoolId.toStdString();
    // The new room goes last: two rooms held gives 2.
    row["display_order"] = m_classrooms.size();
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    const ClassroomModel stored = co_await db.insertClassroom(row);
    // A school switch during the insert leaves the row stored but unlisted here.
    if (self && _holdsSchool(schoolId)) {
        m_classrooms.append(stored);
        safeNotifyListeners();
    }
}

QCoro::Task<> ClassroomsProvider::updateClassroomName(QString id, QString name, std::optional<QString> loadedName) {
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    co_await db.updateClassroomName(id, name, loadedName);
    if (!self)
        co_return;
    for (ClassroomModel& c : m_classrooms) {
        if (c.id == id) {
            c.name = name;
            safeNotifyListeners();
            co_return;
        }
    }
}

QCoro::Task<> ClassroomsProvider::updateClassroomConstraints(QString id, int maxConcurrentLessons,
                                                            std::optional<int> loadedMax) {
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    // The held maximum changes only after this returns. Per the header, loadedMax limits the write
    // to when the stored value still matches.
    co_await db.updateClassroomMaxConcurrentLessons(id, maxConcurrentLessons, loadedMax);
    if (!self)
        co_return;
    for (ClassroomModel& c : m_classrooms) {
        if (c.id == id) {
            c.maxConcurrentLessons = maxConcurrentLessons;
            safeNotifyListeners();
            co_return;
        }
    }
}

QCoro::Task<std::optional<QString>> ClassroomsProvider::deleteClassroom(QString id, QString schoolId) {
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    // The failure is captured and handled after the try, because a coroutine cannot co_await or
    // co_return from inside a catch handler.
    std::exception_ptr failure;
    try {
        co_await db.deleteClassroomCascade(id, schoolId);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // On failure the list is left unchanged, and the user's message is returned instead of an
    // exception.
    if (failure)
        co_return deleteClassroomMessage(failure);
    // The delete already succeeded; only the local list is gone, so success is still reported.
    if (!self)
        co_return std::nullopt;
    m_classrooms.removeIf([&](const ClassroomModel& c) { return c.id == id; });
    safeNotifyListeners();
    co_return std::nullopt;
}

// Rethrows the stored exception to dispatch on its type. A BackendError with a nonzero status is
// logged with its code and mapped to a message. Any other exception, or a status of 0, is logged
// and falls through to the generic retry message at the end.
QString ClassroomsProvider::deleteClassroomMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        // An answer of the backend; no answer at all (status 0) is told as any other failure below.
        if (e.status() != 0) {
            logDiagnostic(QStringLiteral("deleteClassroom PostgrestException: ") + e.message() +
                          QStringLiteral(" code=") + e.code());
            // The message is lower-cased so the substring tests match regardless of letter case.
            const QString message = e.message().toLower();
            // Code 23503, or a message mentioning a foreign key, gives the linked-data message.
            if (e.code() == QLatin1String("23503") || message.contains(QLatin1String("foreign key")))
                return QStringLiteral("لا يمكن حذف القاعة: لا تزال مرتبطة ببيانات لا يمكن إزالتها تلقائياً.");
            // Code 42501, or a message mentioning permission or policy, gives the no-permission
            // message.
            if (e.code() == QLatin1String("42501") || message.contains(QLatin1String("permission")) ||
                message.contains(QLatin1String("policy")))
                return QStringLiteral("لا تملك صلاحية حذف هذه القاعة.");
            // Only a non-empty message gets the prefixed form, which appends the error's text().
            if (!e.message().isEmpty())
                return QStringLiteral("تعذّر الحذف: ") + e.text();
            return QStringLiteral("تعذّر حذف القاعة.");
        }
        logDiagnostic(QStringLiteral("deleteClassroom: ") + e.text());
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("deleteClassroom: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logDiagnostic(QStringLiteral("deleteClassroom: unknown error"));
    }
    // This is reached for status 0, for non-backend exceptions and for unknown throws.
    return QStringLiteral("تعذّر حذف القاعة. حاول مرة أخرى.");
}

QCoro::Task<> ClassroomsProvider::saveOrder() {
    const QPointer<ClassroomsProvider> self(this);
    const ResourcesRepository db = m_resources;
    // The records keep no display order: only the rows change, in one transaction; a failure reaches the
    // screen.
    QList<QPair<QString, int>> orders;
    for (qsizetype i = 0; i < m_classrooms.size(); ++i)
        orders.append(qMakePair(m_classrooms.at(i).id, static_cast<int>(i)));
    const std::function<QCoro::Task<>()> store = [db, school = m_schoolId.value_or(QString()), orders] {
        return db.setClassroomDisplayOrders(school, orders);
    };
    const bool written = co_await classroomOrders().write(store);
    // No held record carries a display order, so only listeners learn of a successful write. A
    // superseded write notifies no one.
    if (self && written)
        safeNotifyListeners();
}
