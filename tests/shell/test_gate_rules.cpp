#include "platform/backend_error.h"
#include "ui/signin/app_only_admin_auth.h"
#include "ui/signin/student_access_prefix.h"

#include "test_main.h"

#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<QString> failureOf(QCoro::Task<Json> task, Json* row)
{
    try {
        *row = co_await task;
    } catch (const std::exception& e) {
        // The refusal that ends the attempts, in the server's own words.
        co_return serverText(e);
    }
    co_return QString();
}

BackendError prefixTaken(int attempt)
{
    return BackendError(409, QStringLiteral("23505"),
                        QStringLiteral("duplicate key value violates unique constraint \"schools_student_access_prefix_key\""),
                        QStringLiteral("Key (student_access_prefix)=(attempt %1) already exists.").arg(attempt));
}

}  // namespace

class TestGateRules : public QObject {
    Q_OBJECT
private slots:
    void appOnlyAdmin_data();
    void appOnlyAdmin();
    void prefixFormat();
    void prefixAttempts_data();
    void prefixAttempts();
};

void TestGateRules::appOnlyAdmin_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("refused");
    QTest::addRow("boolean true") << QByteArray(R"({"user_metadata":{"app_only_admin":true}})") << true;
    QTest::addRow("boolean false") << QByteArray(R"({"user_metadata":{"app_only_admin":false}})") << false;
    QTest::addRow("text true") << QByteArray(R"({"user_metadata":{"app_only_admin":"true"}})") << true;
    QTest::addRow("text TRUE") << QByteArray(R"({"user_metadata":{"app_only_admin":"TRUE"}})") << true;
    QTest::addRow("text True") << QByteArray(R"({"user_metadata":{"app_only_admin":"True"}})") << true;
    QTest::addRow("text 1") << QByteArray(R"({"user_metadata":{"app_only_admin":"1"}})") << true;
    QTest::addRow("text yes") << QByteArray(R"({"user_metadata":{"app_only_admin":"yes"}})") << false;
    QTest::addRow("number 1") << QByteArray(R"({"user_metadata":{"app_only_admin":1}})") << false;
    QTest::addRow("null") << QByteArray(R"({"user_metadata":{"app_only_admin":null}})") << false;
    QTest::addRow("no key") << QByteArray(R"({"user_metadata":{}})") << false;
    QTest::addRow("no metadata") << QByteArray(R"({"id":"u"})") << false;
    QTest::addRow("no user") << QByteArray("null") << false;
}

void TestGateRules::appOnlyAdmin()
{
    QFETCH(QByteArray, user);
    QFETCH(bool, refused);
    QCOMPARE(isAppOnlyAdminUser(Json::parse(user.toStdString())), refused);
}

void TestGateRules::prefixFormat()
{
    QCOMPARE(formatStudentAccessPrefix(42), QStringLiteral("00042"));
    QCOMPARE(formatStudentAccessPrefix(0), QStringLiteral("00000"));
    QCOMPARE(formatStudentAccessPrefix(99999), QStringLiteral("99999"));
}

void TestGateRules::prefixAttempts_data()
{
    QTest::addColumn<int>("collisions");
    QTest::addColumn<QString>("otherFailure");  // thrown after the collisions, instead of succeeding
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("failure");       // "" for success
    QTest::addRow("first draw free") << 0 << QString() << 1 << QString();
    QTest::addRow("39 taken, then free") << 39 << QString() << 40 << QString();
    QTest::addRow("40 taken") << 40 << QString() << 40 << QStringLiteral("attempt 40");
    QTest::addRow("other failure passes at once") << 0 << QStringLiteral("42501 permission denied") << 1
                                                  << QStringLiteral("permission denied");
    // A second school for the same owner is not cured by another prefix.
    QTest::addRow("owner already has a school") << 0
                                                 << QStringLiteral("duplicate key value violates unique constraint \"schools_owner_id_key\" Key (owner_id)=(x) already exists.")
                                                 << 1 << QStringLiteral("owner_id");
}

void TestGateRules::prefixAttempts()
{
    QFETCH(int, collisions);
    QFETCH(QString, otherFailure);
    QFETCH(int, attempts);
    QFETCH(QString, failure);

    QStringList prefixes;
    int draws = 0;
    auto insert = [&](QString prefix) -> QCoro::Task<Json> {
        prefixes << prefix;
        const int attempt = prefixes.size();
        if (attempt <= collisions)
            throw prefixTaken(attempt);
        if (!otherFailure.isEmpty())
            throw std::runtime_error(otherFailure.toStdString());
        Json row = Json::object();
        row["student_access_prefix"] = prefix.toStdString();
        co_return row;
    };
    Json row;
    const QString error = QCoro::waitFor(
        failureOf(runSchoolInsertWithUniqueStudentPrefix(insert, [&draws] { return 42 + draws++; }), &row));

    QCOMPARE(prefixes.size(), attempts);
    QCOMPARE(prefixes.first(), QStringLiteral("00042"));
    if (failure.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(row["student_access_prefix"], Json(prefixes.last().toStdString()));
    } else {
        QVERIFY2(error.contains(failure), qPrintable(error));
    }
}

TAVRO_TEST_GUILESS_MAIN(TestGateRules)
#include "test_gate_rules.moc"
