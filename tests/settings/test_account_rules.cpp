// The account dialogs' checks and the display rules of the owner's messages, without widgets.
#include "logic/settings/account_rules.h"

#include <QDateTime>
#include "test_main.h"

class TestAccountRules : public QObject {
    Q_OBJECT
private slots:
    void passwordChecks_data();
    void passwordChecks();
    void emailChecks();
    void verifyFailureText();
    void answeredAndTimestamps();
};

void TestAccountRules::passwordChecks_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    const QString code = QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام");
    QTest::newRow("five") << "12345" << "secret1" << "secret1" << code;
    QTest::newRow("seven") << "1234567" << "secret1" << "secret1" << code;
    QTest::newRow("spaces around a six") << " 123456 " << "secret1" << "secret1" << QString();
    QTest::newRow("short with spaces") << "123456" << "  12345  " << "  12345  "
                                       << QStringLiteral("كلمة المرور يجب أن تكون 6 أحرف على الأقل");
    QTest::newRow("mismatch") << "123456" << "secret1" << "secret2" << QStringLiteral("كلمات المرور غير متطابقة");
    QTest::newRow("differ only in spaces") << "123456" << " secret1" << "secret1  " << QString();
}

void TestAccountRules::passwordChecks() {
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QCOMPARE(account::passwordChangeCheck(code, password, confirmation).value_or(QString()), message);
}

void TestAccountRules::emailChecks() {
    QCOMPARE(*account::emailChangeCheck(QStringLiteral("12345"), QStringLiteral("a@b.c")),
             QStringLiteral("رمز التحقق يجب أن يكون 6 أرقام"));
    QCOMPARE(*account::emailChangeCheck(QStringLiteral("123456"), QStringLiteral("   ")),
             QStringLiteral("الرجاء إدخال البريد الإلكتروني الجديد"));
    QVERIFY(!account::emailChangeCheck(QStringLiteral("123456"), QStringLiteral(" a@b.c ")));
}

void TestAccountRules::verifyFailureText() {
    const QString expired = account::emailVerifyFailureText(QStringLiteral("Token has expired or is invalid"));
    QCOMPARE(expired.split(QLatin1Char('\n')).size(), 4);
    QVERIFY(expired.startsWith(QStringLiteral("رمز التحقق غير صحيح أو منتهي الصلاحية.")));
    QCOMPARE(account::emailVerifyFailureText(QStringLiteral("Email VERIFICATION failed")), expired);
    QCOMPARE(account::emailVerifyFailureText(QStringLiteral("rate limited")), QStringLiteral("فشل التحقق: rate limited"));
}

void TestAccountRules::answeredAndTimestamps() {
    QVERIFY(!account::isAnswered(Json{{"reply", ""}}));
    QVERIFY(account::isAnswered(Json{{"reply", "   "}}));
    QVERIFY(!account::isAnswered(Json{{"reply", nullptr}}));
    QVERIFY(!account::isAnswered(Json::object()));

    QCOMPARE(account::timestampText(nullptr), QStringLiteral("غير محدد"));
    QCOMPARE(account::timestampText(Json("yesterday")), QStringLiteral("yesterday"));
    // The backend's form, with microseconds and an offset, shown in local time with Western digits.
    const QDateTime at(QDate(2026, 3, 8), QTime(9, 5, 40), Qt::UTC);
    QCOMPARE(account::timestampText(Json("2026-03-08T09:05:40.286347+00:00")),
             at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QCOMPARE(account::timestampText(Json("2026-03-08T09:05:40Z")),
             at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

TAVRO_TEST_GUILESS_MAIN(TestAccountRules)
#include "test_account_rules.moc"
