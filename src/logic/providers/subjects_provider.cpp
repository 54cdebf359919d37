/*
 * Loads and edits two subject lists through the resources repository: a school's
 * (SubjectsProvider, loading through the shared school load) and the catalogue common to all
 * schools (SubjectsFixedProvider, running its own LoadRun). Both share the helpers below: each
 * write starts as its own task over a copied repository, and a mirror coroutine awaits it and
 * then, only if the provider still lives, applies the same change to the held list and notifies.
 * Order saves for one list go through one OrderWrites, shared by every caller.
 */
#include "logic/providers/subjects_provider.h"

#include "logic/providers/order_writes.h"

#include <QPointer>

#include <functional>

namespace {

constexpr SubjectList schoolList = SubjectList::School;
constexpr SubjectList catalogueList = SubjectList::Catalogue;

// The subject operations both providers share, on their own list. The writes read nothing of the provider
// after their await; the provider mirrors a write into its list only while it still lives.

QCoro::Task<> writeSubjectName(ResourcesRepository db, SubjectList list, QString id, QString color, QString name,
                               std::optional<SubjectModel> loaded) {
    co_await db.updateSubjectNameAndColor(list, id, name, color, loaded);
}

// The held subject takes what the write wrote: with `loaded`, only what differed from it.
std::function<void(SubjectModel&)> subjectNameChange(QString name, QString color, std::optional<SubjectModel> loaded) {
    // Example: loaded name "Math" and colour "#FF0000"; a call with "Math" and "#ff0000" changes
    // neither field, as the colour compare ignores case. Without loaded both fields are
    // overwritten.
    return [name, color, loaded](SubjectModel& s) {
        if (!loaded || name != loaded->name)
            s.name = name;
        if (!loaded || color.compare(loaded->defaultColor, Qt::CaseInsensitive) != 0)
            s.defaultColor = color;
    };
}

QCoro::Task<> writeSubjectImage(ResourcesRepository db, SubjectList list, QString id, std::optional<QString> imageUrl) {
    co_await db.updateSubjectImage(list, id, imageUrl);
}

QCoro::Task<> deleteSubjectRow(ResourcesRepository db, SubjectList list, QString id, std::optional<QString> schoolId) {
    co_await db.deleteSubjectCascade(list, id, schoolId);
}

// Each list's order writes, one at a time.
const OrderWrites& orderWritesOf(SubjectList list) {
    // Function-local statics, built on first call: every save of one list, from either provider,
    // goes through the same instance.
    static const OrderWrites school;
    static const OrderWrites catalogue;
    return list == SubjectList::Catalogue ? catalogue : school;
}

// Applies `change` to the subject `id` of `list`; false when the list does not hold it.
template <class Change>
bool changeSubject(QList<SubjectModel>& list, const QString& id, Change change) {
    for (SubjectModel& s : list) {
        if (s.id == id) {
            change(s);
            return true;
        }
    }
    return false;
}

QList<QPair<QString, int>> ordersOf(const QList<SubjectModel>& list) {
    QList<QPair<QString, int>> orders;
    // Positions become display orders: a list shown as [b, a] yields (b, 0), (a, 1).
    for (qsizetype i = 0; i < list.size(); ++i)
        orders.append(qMakePair(list.at(i).id, static_cast<int>(i)));
    return orders;
}

// One transaction: the shown order is stored whole or not at all, and a failure reaches the screen. False
// when a later move's order is stored instead.
QCoro::Task<bool> writeOrder(ResourcesRepository db, SubjectList list, QString schoolId,
                             QList<QPair<QString, int>> orders) {
    // The lambda holds copies of the repository, list, school and orders, so it does not depend on
    // this frame whenever OrderWrites calls it.
    const std::function<QCoro::Task<>()> store = [db, list, schoolId, orders] {
        return db.setSubjectDisplayOrders(list, schoolId, orders);
    };
    const bool written = co_await orderWritesOf(list).write(store);
    co_return written;
}

void applyOrders(QList<SubjectModel>& list, const QList<QPair<QString, int>>& orders) {
    // n orders against m subjects cost n×m comparisons; an id no longer held is passed over.
    for (const auto& [id, order] : orders)
        for (SubjectModel& s : list)
            if (s.id == id)
                s.displayOrder = order;
}

// The provider's side of each write, once it is done: nothing while the provider (`alive`) is gone, else its
// list mirrors what was written and `notify` tells the listeners.

// A write of the subject `id`, mirrored with `change`.
template <class Change, class Notify>
QCoro::Task<> mirrorEdit(QPointer<QObject> alive, QCoro::Task<> writing, QList<SubjectModel>& list, QString id,
                         Change change, Notify notify) {
    // The list is held by reference across the await; it is touched only after alive shows the
    // provider that owns it still exists. A failed write throws out of this await and the list
    // stays as it was.
    co_await writing;
    // Nothing is notified when the subject has left the list meanwhile.
    if (alive && changeSubject(list, id, change))
        notify();
}

// The deletion of the subject `id`; a failure is logged after `failureLine` and thrown.
template <class Notify>
QCoro::Task<> mirrorDeletion(QPointer<QObject> alive, QCoro::Task<> deleting, QString failureLine,
                             QList<SubjectModel>& list, QString id, Notify notify) {
    try {
        co_await deleting;
    } catch (const std::exception& e) {
        // The failure is logged here and rethrown, so the caller still sees it and the list keeps
        // the subject.
        logDiagnostic(failureLine + errorText(e));
        throw;
    }
    if (!alive)
        co_return;
    // The list is filtered and notified even when it no longer held the id.
    list.removeIf([&](const SubjectModel& s) { return s.id == id; });
    notify();
}

// The list's order stored as display_order (the listeners are told even when a later order won).
template <class Notify>
QCoro::Task<> saveListOrder(QPointer<QObject> alive, ResourcesRepository db, SubjectList which, QString schoolId,
                            QList<SubjectModel>& list, Notify notify) {
    // The orders are taken from the list as it stands before the await, so moves made while the
    // write runs are not part of it.
    const QList<QPair<QString, int>> orders = ordersOf(list);
    QCoro::Task<bool> writing = writeOrder(db, which, schoolId, orders);
    const bool written = co_await writing;
    if (!alive)
        co_return;
    // When another save's order was stored instead, displayOrder keeps its earlier values.
    if (written)
        applyOrders(list, orders);
    notify();
}

}  // namespace

SubjectsProvider::SubjectsProvider(const ResourcesRepository& resources, QObject* parent)
    : SchoolProvider(parent), m_resources(resources) {}

QCoro::Task<> SubjectsProvider::fetchSubjects(QString schoolId) {
    co_await _load(schoolId, false);
}

QCoro::Task<> SubjectsProvider::fetchSubjectsStrict(QString schoolId) {
    co_await _load(schoolId, true);
}

// A read failure is not caught here; it leaves this coroutine for _load. Rows are stored only
// while the provider lives and run is still its load, so a reset during the read drops them.
QCoro::Task<SchoolProvider::ListsRead> SubjectsProvider::_readLists(QString schoolId, bool,
                                                                    std::shared_ptr<LoadRun> run) {
    const QPointer<SubjectsProvider> self(this);
    const ResourcesRepository db = m_resources;
    QList<SubjectModel> subjects = co_await db.fetchSubjectRows(schoolList, schoolId);
    if (self && _isCurrent(run))
        m_subjects = std::move(subjects);
    co_return {};
}

QCoro::Task<> SubjectsProvider::addSubject(SubjectModel subject, QString schoolId) {
    const QPointer<SubjectsProvider> self(this);
    const ResourcesRepository db = m_resources;
    Json row = subject.toJson();
    row["school_id"] = schoolId.toStdString();
    // The new subject goes to the end: with 5 subjects held, its display_order is 5. The count is
    // taken before the await.
    row["display_order"] = m_subjects.size();
    const SubjectModel stored = co_await db.insertSubject(schoolList, row);
    // A school change during the insert keeps the new row out of the other school's list.
    if (self && _holdsSchool(schoolId)) {
        m_subjects.append(stored);
        safeNotifyListeners();
    }
}

QCoro::Task<> SubjectsProvider::updateSubject(QString id, QString color, QString name, std::optional<SubjectModel> loaded) {
    // Not a coroutine itself: it hands the write task to mirrorEdit, with this as the alive
    // pointer and m_subjects as the list.
    return mirrorEdit(this, writeSubjectName(m_resources, schoolList, id, color, name, loaded), m_subjects, id,
                      subjectNameChange(name, color, loaded), [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsProvider::updateSubjectImage(QString id, std::optional<QString> imageUrl) {
    return mirrorEdit(this, writeSubjectImage(m_resources, schoolList, id, imageUrl), m_subjects, id,
                      [imageUrl](SubjectModel& s) { s.imageUrl = imageUrl; }, [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsProvider::deleteSubject(QString id) {
    // The school held at call time goes to the cascading delete; with none held it is nullopt.
    return mirrorDeletion(this, deleteSubjectRow(m_resources, schoolList, id, m_schoolId),
                          QStringLiteral("Error deleting subject: "), m_subjects, id, [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsProvider::saveOrder() {
    // With no school held, an empty id goes to the order write.
    return saveListOrder(this, m_resources, schoolList, m_schoolId.value_or(QString()), m_subjects,
                         [this] { safeNotifyListeners(); });
}

SubjectsFixedProvider::SubjectsFixedProvider(const ResourcesRepository& resources, QObject* parent)
    : Provider(parent), m_resources(resources) {}

QCoro::Task<> SubjectsFixedProvider::fetchSubjects() {
    const QPointer<SubjectsFixedProvider> self(this);
    const ResourcesRepository db = m_resources;
    // The catalogue belongs to no school, so it joins under the empty key; true means a load has
    // just ended with its result kept and serves this call.
    const bool written = co_await _joinRunningLoad(QString(), false);
    if (written || !self)
        co_return;
    const std::shared_ptr<LoadRun> run = _beginLoad(QString());
    // Listeners are notified while the run is open, so they see isLoading() true.
    safeNotifyListeners();
    logDiagnostic(QStringLiteral("🔍 [SubjectsFixedProvider] جاري جلب المواد من subjects_fixed..."));
    std::exception_ptr failure;
    QList<SubjectModel> subjects;
    try {
        // nullopt: the catalogue read is not scoped to a school.
        subjects = co_await db.fetchSubjectRows(catalogueList, std::nullopt);
        logDiagnostic(QStringLiteral("✅ [SubjectsFixedProvider] تم جلب %1 مادة بنجاح").arg(subjects.size()));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ [SubjectsFixedProvider] خطأ في جلب المواد: ") + errorText(e));
        failure = std::current_exception();
    }
    if (!self) {
        // Whoever waits on this load is released; nothing of the provider is touched.
        run->done = true;
        emit run->finished();
        co_return;
    }
    // Stored without an _isCurrent check; on a failure subjects is still empty, and _endLoad gets
    // the failure alongside the run.
    m_subjects = std::move(subjects);
    _endLoad(run, failure);
    safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::addSubject(SubjectModel subject) {
    const QPointer<SubjectsFixedProvider> self(this);
    const ResourcesRepository db = m_resources;
    Json row = subject.toJson();
    // Same end-of-list display order as for a school's subjects; no school check, as the catalogue
    // has none.
    row["display_order"] = m_subjects.size();
    const SubjectModel stored = co_await db.insertSubject(catalogueList, row);
    if (!self)
        co_return;
    m_subjects.append(stored);
    safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::updateSubject(QString id, QString color, QString name, std::optional<SubjectModel> loaded) {
    return mirrorEdit(this, writeSubjectName(m_resources, catalogueList, id, color, name, loaded), m_subjects, id,
                      subjectNameChange(name, color, loaded), [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsFixedProvider::updateSubjectImage(QString id, std::optional<QString> imageUrl) {
    return mirrorEdit(this, writeSubjectImage(m_resources, catalogueList, id, imageUrl), m_subjects, id,
                      [imageUrl](SubjectModel& s) { s.imageUrl = imageUrl; }, [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsFixedProvider::deleteSubject(QString id) {
    // nullopt: the cascade is not scoped to a school.
    return mirrorDeletion(this, deleteSubjectRow(m_resources, catalogueList, id, std::nullopt),
                          QStringLiteral("Error deleting subject from subjects_fixed: "), m_subjects, id,
                          [this] { safeNotifyListeners(); });
}

QCoro::Task<> SubjectsFixedProvider::saveOrder() {
    // The catalogue's order write goes under an empty school id.
    return saveListOrder(this, m_resources, catalogueList, QString(), m_subjects, [this] { safeNotifyListeners(); });
}
