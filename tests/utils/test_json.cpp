#include "utils/json.h"

#include "test_main.h"

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void numberText_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("text");
        QTest::addRow("integer") << QByteArray("3") << "3";
        QTest::addRow("negative") << QByteArray("-12") << "-12";
        QTest::addRow("whole fraction") << QByteArray("3.0") << "3";
        QTest::addRow("fraction") << QByteArray("2.5") << "2.5";
        QTest::addRow("large whole") << QByteArray("1e21") << "1000000000000000000000";
        QTest::addRow("small") << QByteArray("0.0001") << "0.0001";
        QTest::addRow("tiny") << QByteArray("1e-7") << "0.0000001";
        QTest::addRow("negative zero") << QByteArray("-0.0") << "0";
    }
    void numberText()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, text);
        QCOMPARE(json::numberText(json::parse(doc)), text);
    }

    void intOf_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("allowFraction");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qlonglong>("value");
        QTest::addRow("integer") << QByteArray("7") << false << true << 7LL;
        QTest::addRow("whole fraction refused") << QByteArray("7.0") << false << false << 0LL;
        QTest::addRow("whole fraction allowed") << QByteArray("7.0") << true << true << 7LL;
        QTest::addRow("fraction never") << QByteArray("7.5") << true << false << 0LL;
        QTest::addRow("string") << QByteArray("\"7\"") << true << false << 0LL;
        QTest::addRow("null") << QByteArray("null") << true << false << 0LL;
    }
    void intOf()
    {
        QFETCH(QByteArray, doc);
        QFETCH(bool, allowFraction);
        QFETCH(bool, present);
        QFETCH(qlonglong, value);
        const auto r = json::intOf(json::parse(doc), allowFraction);
        QCOMPARE(r.has_value(), present);
        if (present)
            QCOMPARE(*r, value);
    }

    void keyOrderAndIntegerKindSurviveRoundTrip()
    {
        const QByteArray doc = R"({"z":1,"a":2.0,"m":{"y":[1,2.5],"b":null}})";
        const Json v = json::parse(doc);
        QCOMPARE(json::dump(v), doc);
        QVERIFY(json::isInteger(v["z"]));
        QVERIFY(json::isFraction(v["a"]));
    }

    void textOfAndMember()
    {
        const Json v = json::parse(R"({"s":"نص","n":4.0,"b":true,"x":null})");
        QCOMPARE(json::textOr(v, "s"), QStringLiteral("نص"));
        QCOMPARE(json::textOr(v, "n"), QStringLiteral("4"));
        QCOMPARE(json::textOr(v, "b"), QStringLiteral("true"));
        QCOMPARE(json::textOr(v, "x", "d"), QStringLiteral("d"));
        QCOMPARE(json::textOr(v, "missing", "d"), QStringLiteral("d"));
        QVERIFY(json::member(Json::array(), "s").is_null());
    }

    void malformedThrowsFormatError()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, json::parse("{\"a\":"));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
