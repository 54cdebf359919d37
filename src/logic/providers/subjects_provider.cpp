#include "logic/providers/subjects_provider.h"

#include "logic/providers/order_writes.h"

namespace {

const QString schoolTable = QStringLiteral("subjects");
const QString fixedTable = QStringLiteral("subjects_fixed");

// The subject operations both providers share, on their own table and list.

QCoro::Task<bool> updateSubjectIn(DatabaseService db, QString table, QList<SubjectModel>& list, QString id,
                                  QString color, QString name) {
    co_await db.updateRowById(table, id,
                              rowOf("name", name.toStdString(), "default_color", color.toStdString()));
    for (SubjectModel& s : list) {
        if (s.id == id) {
            s.name = name;
            s.defaultColor = color;
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> updateSubjectImageIn(DatabaseService db, QString table, QList<SubjectModel>& list, QString id,
                                       std::optional<QString> imageUrl) {
    // Built before the await: GCC 12 destroys a conditional's temporaries inside it twice.
    Json address = nullptr;
    if (imageUrl)
        address = imageUrl->toStdString();
    const Json row = rowOf("image_url", std::move(address));
    co_await db.updateRowById(table, id, row);
    for (SubjectModel& s : list) {
        if (s.id == id) {
            s.imageUrl = imageUrl;
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<> saveOrderIn(DatabaseService db, QString table, QString schoolId, QList<SubjectModel>& list) {
    QList<QPair<QString, int>> orders;
    for (qsizetype i = 0; i < list.size(); ++i)
        orders.append(qMakePair(list.at(i).id, static_cast<int>(i)));
    // One transaction: the shown order is stored whole or not at all, and a failure reaches the screen.
    const bool written = co_await OrderWrites::of(table).write(db, table, schoolId, orders);
    if (!written)
        co_return;  // a later move's order is stored instead
    for (const auto& [id, order] : orders)
        for (SubjectModel& s : list)
            if (s.id == id)
                s.displayOrder = order;
}

}  // namespace

SubjectsProvider::SubjectsProvider(BackendClient* client, QObject* parent) : SchoolProvider(client, parent) {}

QCoro::Task<> SubjectsProvider::fetchSubjects(QString schoolId) {
    co_await _load(schoolId, false);
}

QCoro::Task<> SubjectsProvider::fetchSubjectsStrict(QString schoolId) {
    co_await _load(schoolId, true);
}

QCoro::Task<SchoolProvider::ListsRead> SubjectsProvider::_readLists(QString schoolId, bool,
                                                                    std::shared_ptr<LoadRun> run) {
    QList<SubjectModel> subjects = co_await _db().fetchSubjectRows(schoolTable, schoolId);
    if (_isCurrent(run))
        _subjects = std::move(subjects);
    co_return {};
}

QCoro::Task<> SubjectsProvider::addSubject(SubjectModel subject, QString schoolId) {
    Json row = subject.toJson();
    row["school_id"] = schoolId.toStdString();
    row["display_order"] = _subjects.size();
    const SubjectModel stored = co_await _db().insertSubject(schoolTable, row);
    if (_holdsSchool(schoolId)) {
        _subjects.append(stored);
        safeNotifyListeners();
    }
}

QCoro::Task<> SubjectsProvider::updateSubject(QString id, QString color, QString name) {
    // A named task: GCC 12 mishandles a temporary task awaited inside a condition.
    QCoro::Task<bool> writing = updateSubjectIn(_db(), schoolTable, _subjects, id, color, name);
    const bool written = co_await writing;
    if (written)
        safeNotifyListeners();
}

QCoro::Task<> SubjectsProvider::updateSubjectImage(QString id, std::optional<QString> imageUrl) {
    // A named task: GCC 12 mishandles a temporary task awaited inside a condition.
    QCoro::Task<bool> writing = updateSubjectImageIn(_db(), schoolTable, _subjects, id, imageUrl);
    const bool written = co_await writing;
    if (written)
        safeNotifyListeners();
}

QCoro::Task<> SubjectsProvider::deleteSubject(QString id) {
    try {
        co_await _db().deleteSubjectCascade(schoolTable, id, _schoolId);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting subject: ") + errorText(e));
        throw;
    }
    _subjects.removeIf([&](const SubjectModel& s) { return s.id == id; });
    safeNotifyListeners();
}

QCoro::Task<> SubjectsProvider::saveOrder() {
    co_await saveOrderIn(_db(), schoolTable, _schoolId.value_or(QString()), _subjects);
    safeNotifyListeners();
}

SubjectsFixedProvider::SubjectsFixedProvider(BackendClient* client, QObject* parent) : Provider(client, parent) {}

QCoro::Task<> SubjectsFixedProvider::fetchSubjects() {
    const bool written = co_await _joinRunningLoad(QString(), false);
    if (written)
        co_return;
    const std::shared_ptr<LoadRun> run = _beginLoad(QString());
    safeNotifyListeners();
    logDiagnostic(QStringLiteral("🔍 [SubjectsFixedProvider] جاري جلب المواد من subjects_fixed..."));
    std::exception_ptr failure;
    try {
        const QList<SubjectModel> subjects = co_await _db().fetchSubjectRows(fixedTable, std::nullopt);
        _subjects = subjects;
        logDiagnostic(QStringLiteral("✅ [SubjectsFixedProvider] تم جلب %1 مادة بنجاح").arg(_subjects.size()));
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("❌ [SubjectsFixedProvider] خطأ في جلب المواد: ") + errorText(e));
        _subjects.clear();
        failure = std::current_exception();
    }
    _endLoad(run, failure);
    safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::addSubject(SubjectModel subject) {
    Json row = subject.toJson();
    row["display_order"] = _subjects.size();
    _subjects.append(co_await _db().insertSubject(fixedTable, row));
    safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::updateSubject(QString id, QString color, QString name) {
    // A named task: GCC 12 mishandles a temporary task awaited inside a condition.
    QCoro::Task<bool> writing = updateSubjectIn(_db(), fixedTable, _subjects, id, color, name);
    const bool written = co_await writing;
    if (written)
        safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::updateSubjectImage(QString id, std::optional<QString> imageUrl) {
    // A named task: GCC 12 mishandles a temporary task awaited inside a condition.
    QCoro::Task<bool> writing = updateSubjectImageIn(_db(), fixedTable, _subjects, id, imageUrl);
    const bool written = co_await writing;
    if (written)
        safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::deleteSubject(QString id) {
    try {
        co_await _db().deleteSubjectCascade(fixedTable, id);
    } catch (const std::exception& e) {
        logDiagnostic(QStringLiteral("Error deleting subject from subjects_fixed: ") + errorText(e));
        throw;
    }
    _subjects.removeIf([&](const SubjectModel& s) { return s.id == id; });
    safeNotifyListeners();
}

QCoro::Task<> SubjectsFixedProvider::saveOrder() {
    co_await saveOrderIn(_db(), fixedTable, QString(), _subjects);
    safeNotifyListeners();
}
