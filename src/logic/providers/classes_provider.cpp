/*
 * Keeps one school's class list in memory and mirrors each backend write into it once the write
 * returns, notifying listeners. Loads go through SchoolProvider::_load, which calls _readLists.
 * Every edit copies the repository and holds a QPointer to itself, so a provider destroyed during
 * an await is never touched afterwards. Order saves pass through one process-wide OrderWrites
 * queue.
 */
#include "logic/providers/classes_provider.h"

#include "logic/providers/order_writes.h"

#include "platform/backend_error.h"

#include <QPointer>

namespace {

// The class list's order writes, one at a time.
const OrderWrites& classOrders() {
    // A function-local static is created on first use, and every ClassesProvider in the process
    // shares this one queue.
    static const OrderWrites queue;
    return queue;
}

}  // namespace

ClassesProvider::ClassesProvider(const ResourcesRepository& resources, QObject* parent)
    : SchoolProvider(parent), m_resources(resources) {}

QCoro::Task<> ClassesProvider::fetchClasses(QString schoolId) {
    co_await _load(schoolId, true);
}

QCoro::Task<SchoolProvider::ListsRead> ClassesProvider::_readLists(QString schoolId, bool,
                                                                   std::shared_ptr<LoadRun> run) {
    const QPointer<ClassesProvider> self(this);
    const ResourcesRepository db = m_resources;
    QList<ClassModel> classes = co_await db.fetchClassRows(schoolId);
    // The QPointer check skips a destroyed provider, and _isCurrent drops rows from a load that a
    // reset or newer load replaced, so stale rows never overwrite newer ones.
    if (self && _isCurrent(run))
        m_classes = std::move(classes);
    // No failure is reported here; an exception from the fetch propagates to _load instead.
    co_return {};
}

QCoro::Task<> ClassesProvider::addClass(ClassModel classModel, QString schoolId) {
    Json row = classModel.toJson();
    row["school_id"] = schoolId.toStdString();
    // The new class sorts last. With three classes held it gets 3; with an unloaded, empty list it
    // gets 0.
    row["display_order"] = m_classes.size();
    const QPointer<ClassesProvider> self(this);
    const ResourcesRepository db = m_resources;
    const ClassModel stored = co_await db.insertClass(row);
    // If the provider switched schools during the insert, the row stays stored but is not appended
    // to the other school's list.
    if (self && _holdsSchool(schoolId)) {
        m_classes.append(stored);
        safeNotifyListeners();
    }
}

QCoro::Task<> ClassesProvider::updateClassName(QString id, QString name, std::optional<QString> loadedName) {
    const QPointer<ClassesProvider> self(this);
    const ResourcesRepository db = m_resources;
    co_await db.updateClassName(id, name, loadedName);
    // A write failure throws before this point, so the list changes only after a successful write.
    // An id not held leaves it untouched and unannounced.
    if (!self)
        co_return;
    for (ClassModel& c : m_classes) {
        if (c.id == id) {
            // The display order stays, so lists sorted by it keep the class in its place.
            c.name = name;
            safeNotifyListeners();
            co_return;
        }
    }
}

QCoro::Task<std::optional<ResourcesRepository::ClassUse>> ClassesProvider::classUse(QString id) {
    const ResourcesRepository db = m_resources;
    // With no school loaded, the count is requested for an empty school id.
    const QString schoolId = m_schoolId.value_or(QString());
    // A failure is logged and becomes none, so the caller sees an unreadable count rather than an
    // exception.
    try {
        const ResourcesRepository::ClassUse use = co_await db.countClassUse(schoolId, id);
        co_return use;
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error counting the lessons of a class: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> ClassesProvider::deleteClass(QString id) {
    const QPointer<ClassesProvider> self(this);
    const ResourcesRepository db = m_resources;
    co_await db.deleteClass(id);
    if (!self)
        co_return;
    m_classes.removeIf([&](const ClassModel& c) { return c.id == id; });
    safeNotifyListeners();
}

QCoro::Task<> ClassesProvider::saveOrder() {
    const QPointer<ClassesProvider> self(this);
    const ResourcesRepository db = m_resources;
    QList<QPair<QString, int>> orders;
    // The list position becomes the order: a list [B, A] yields (B, 0) and (A, 1).
    for (qsizetype i = 0; i < m_classes.size(); ++i)
        orders.append(qMakePair(m_classes.at(i).id, static_cast<int>(i)));
    // One transaction: the shown order is stored whole or not at all, and a failure reaches the screen.
    const std::function<QCoro::Task<>()> store = [db, school = m_schoolId.value_or(QString()), orders] {
        // The lambda captures copies, so a queued write stores the list exactly as it stood when
        // saveOrder was called.
        return db.setClassDisplayOrders(school, orders);
    };
    // This waits for any running order write. It yields false when a newer saveOrder replaced this
    // one, and it throws if the store fails.
    const bool written = co_await classOrders().write(store);
    if (!self || !written)
        co_return;  // a later move's order is stored instead
    // The held display orders change only after the write succeeded.
    for (const auto& [id, order] : orders)
        for (ClassModel& c : m_classes)
            if (c.id == id)
                c.displayOrder = order;
    safeNotifyListeners();
}
