/*
 * Checks, through Qt Test data-driven slots, the helpers that normalise schedule entity ids,
 * lesson ids and teacher phone numbers, and the teacher PIN hash built from a phone and a PIN.
 * Each *_data slot adds rows of input and expected output, and the slot of the same name fetches
 * them and calls the helper. The id and phone slots call it twice, once with a plain QString and
 * once wrapped in std::optional, so both overloads must agree on every row. The last tests tie the
 * two headers together: a stored hash only matches when the phone was normalised before hashing.
 */
#include "utils/schedule_entity_ids.h"
#include "utils/teacher_pin_hash.h"

#include "test_main.h"

using OptText = std::optional<QString>;

class TestNormalisers : public QObject {
    Q_OBJECT
private slots:
    void entityId_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addRow("trimmed and lower case") << "  AbC-12 " << "abc-12";
        QTest::addRow("spaces only") << "   " << "";
        QTest::addRow("empty") << "" << "";
        QTest::addRow("null") << QString() << "";
        // The entity-id normaliser only trims and lower-cases, so a hyphenless UUID stays
        // hyphenless; the lesson-id normaliser below regroups the same 32 digits with hyphens.
        QTest::addRow("uuid kept hyphenless") << "3F2504E04F8911D39A0C0305E82C3301" << "3f2504e04f8911d39a0c0305e82c3301";
    }
    void entityId()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(normalizeScheduleEntityId(value), expected);
        // A null QString inside an engaged optional must still give "", the same result as the
        // plain overload.
        QCOMPARE(normalizeScheduleEntityId(OptText(value)), expected);
    }

    void lessonId_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Lesson ids are trimmed, lose one outer brace pair, and are lower-cased. If exactly 32
        // hex digits remain, they are rebuilt as 8-4-4-4-12 lower-case groups and any other
        // characters are dropped; otherwise the text is kept as it is.
        const QString uuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        QTest::addRow("braces") << "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}" << uuid;
        QTest::addRow("braces with spaces inside and out") << "  { 3F2504E0-4F89-11D3-9A0C-0305E82C3301 } " << uuid;
        QTest::addRow("no hyphens") << "3F2504E04F8911D39A0C0305E82C3301" << uuid;
        QTest::addRow("already normal") << uuid << uuid;
        QTest::addRow("plain id") << "lesson-7" << "lesson-7";
        QTest::addRow("plain id lower-cased") << " Lesson-7 " << "lesson-7";
        QTest::addRow("empty braces") << "{}" << "";
        QTest::addRow("one brace") << "{" << "{";
        // Only the outermost pair is removed: "{{Lesson}}" becomes "{lesson}". An unmatched "{" is
        // left alone, and "{}" leaves nothing.
        QTest::addRow("one pair of braces only") << "{{Lesson}}" << "{lesson}";
        QTest::addRow("32 digits among other characters")
            << "x3F2504E0_4F89_11D3_9A0C_0305E82C3301y" << uuid;
        // The 'd' in "id:" is itself a hex digit, so there are 33 digits and the text is only
        // lower-cased.
        QTest::addRow("33 digits stay") << "id:3f2504e0-4f89-11d3-9a0c-0305e82c3301"
                                        << "id:3f2504e0-4f89-11d3-9a0c-0305e82c3301";
        QTest::addRow("31 digits stay") << "3F2504E0-4F89-11D3-9A0C-0305E82C330" << "3f2504e0-4f89-11d3-9a0c-0305e82c330";
        QTest::addRow("blank") << "  " << "";
        QTest::addRow("null") << QString() << "";
    }
    void lessonId()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(normalizeLessonIdForSchedule(value), expected);
        QCOMPARE(normalizeLessonIdForSchedule(OptText(value)), expected);
    }

    void nullOptionals()
    {
        // With no value at all, the id normalisers return an empty QString, while the phone
        // normaliser returns an empty optional that callers must check before dereferencing.
        QCOMPARE(normalizeScheduleEntityId(OptText()), QString());
        QCOMPARE(normalizeLessonIdForSchedule(OptText()), QString());
        QCOMPARE(normalizePhoneForTeacherPin(OptText()), OptText());
    }

    void phone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<OptText>("expected");
        // Every character except ASCII digits is removed. A nine- or ten-digit result starting
        // with 0 has that 0 replaced by 966, so 0501234567 becomes 966501234567. Other lengths and
        // prefixes are kept as they are, as the rows below show.
        QTest::addRow("local ten digits") << "0501234567" << OptText("966501234567");
        QTest::addRow("with country code") << "966501234567" << OptText("966501234567");
        QTest::addRow("plus and spaces") << "+966 50 123 4567" << OptText("966501234567");
        QTest::addRow("local with separators") << " 050-123-4567 " << OptText("966501234567");
        QTest::addRow("nine digits from zero") << "050123456" << OptText("96650123456");
        QTest::addRow("eight digits from zero stay") << "05012345" << OptText("05012345");
        QTest::addRow("seven digits from 966 stay") << "9661234" << OptText("9661234");
        QTest::addRow("other digits stay") << "501234567" << OptText("501234567");
        // Arabic-Indic digits are not counted as digits, so nothing is left and the result is
        // empty, as for "abc".
        QTest::addRow("arabic-indic digits dropped") << "٠٥٠١٢٣٤٥٦٧" << OptText();
        QTest::addRow("no digits") << "abc" << OptText();
        QTest::addRow("empty") << "" << OptText();
        QTest::addRow("spaces") << "   " << OptText();
    }
    void phone()
    {
        QFETCH(QString, phone);
        QFETCH(OptText, expected);
        QCOMPARE(normalizePhoneForTeacherPin(phone), expected);
        QCOMPARE(normalizePhoneForTeacherPin(OptText(phone)), expected);
    }

    // Known answers from `printf '%s' '<phone>|<pin>' | sha256sum`.
    void pinHash_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("hash");
        QTest::addRow("normalised phone")
            << "966501234567" << "1234" << "0035a31156b94a597fa3661c658eb198bd43feb252d6114f7cdeec0439193470";
        QTest::addRow("another phone")
            << "966551112222" << "1234" << "7107ab3421d8a168378d47529d39c75d170973cf5c043df44bf2a09688c793e7";
        QTest::addRow("phone not normalised")
            << "0501234567" << "1234" << "b5f51fdc4659ea0d939eeba2bf700e39a3c664e2319ac88d874d4bee93688fef";
        QTest::addRow("six-digit pin")
            << "966501234567" << "123456" << "4d001f7ec1e7f14c9be1d12b2473974f5e2d5154c92ccd2dde114248352472be";
    }
    void pinHash()
    {
        QFETCH(QString, phone);
        QFETCH(QString, pin);
        QFETCH(QString, hash);
        QCOMPARE(computeTeacherPinHash(phone, pin), hash);
    }

    void pinHashUsesTheNormalisedPhone()
    {
        // The dereference relies on this input having digits. The stored hash equals the one for
        // the international form and differs from the one for the raw local form, so any check
        // that hashes an un-normalised phone would not match.
        const QString stored = computeTeacherPinHash(*normalizePhoneForTeacherPin("050 123 4567"), QStringLiteral("1234"));
        QCOMPARE(stored, computeTeacherPinHash(QStringLiteral("966501234567"), QStringLiteral("1234")));
        QVERIFY(stored != computeTeacherPinHash(QStringLiteral("0501234567"), QStringLiteral("1234")));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestNormalisers)
#include "test_models_normalisers.moc"
