#include "utils/arabic_count.h"

#include "test_main.h"

// Counted nouns: one and two stand alone, 3 to 10 take the plural, 11 to 99 the singular, and past a
// hundred the last two digits decide.
class TestArabicCount : public QObject {
    Q_OBJECT
private slots:
    void forms_data() {
        QTest::addColumn<long long>("n");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("object");
        QTest::addRow("0") << 0LL << "0 فترة" << "0 فترة";
        QTest::addRow("1") << 1LL << "فترة واحدة" << "فترة واحدة";
        QTest::addRow("2") << 2LL << "فترتان" << "فترتين";
        QTest::addRow("3") << 3LL << "3 فترات" << "3 فترات";
        QTest::addRow("10") << 10LL << "10 فترات" << "10 فترات";
        QTest::addRow("11") << 11LL << "11 فترة" << "11 فترة";
        QTest::addRow("99") << 99LL << "99 فترة" << "99 فترة";
        QTest::addRow("100") << 100LL << "100 فترة" << "100 فترة";
        QTest::addRow("102") << 102LL << "102 فترة" << "102 فترة";
        QTest::addRow("103") << 103LL << "103 فترات" << "103 فترات";
        QTest::addRow("111") << 111LL << "111 فترة" << "111 فترة";
        QTest::addRow("1005") << 1005LL << "1005 فترات" << "1005 فترات";
    }
    void forms() {
        QFETCH(long long, n);
        QFETCH(QString, subject);
        QFETCH(QString, object);
        QCOMPARE(arabiccount::count(n, arabiccount::period()), subject);
        QCOMPARE(arabiccount::count(n, arabiccount::period(), arabiccount::Case::Object), object);
    }

    // A noun with an adjective agrees with the count in every form.
    void phrase() {
        QCOMPARE(arabiccount::count(1, arabiccount::missingPeriod()), QStringLiteral("فترة ناقصة واحدة"));
        QCOMPARE(arabiccount::count(2, arabiccount::missingPeriod()), QStringLiteral("فترتان ناقصتان"));
        QCOMPARE(arabiccount::count(8, arabiccount::planLine()), QStringLiteral("8 أسطر خطة"));
        QCOMPARE(arabiccount::count(12, arabiccount::planLine()), QStringLiteral("12 سطر خطة"));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestArabicCount)
#include "test_arabic_count.moc"
