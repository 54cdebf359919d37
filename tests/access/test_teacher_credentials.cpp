// The teacher-app credentials against tavro-backend: PINs and their hashes, bulk runs with skipped
// teachers, login numbers that never repeat, the hand edit of a number and its effect on the PIN.
#include "backend_test_session.h"
#include "failing_proxy.h"
#include "session_client.h"
#include "logic/access/teacher_credentials.h"
#include "data/services/repositories.h"
#include "logic/providers/teachers_provider.h"
#include "utils/teacher_pin_hash.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include "test_main.h"

namespace test_teacher_credentials {

namespace {

std::string s(const QString& v) {
    return v.toStdString();
}

// Digits from a script, then zeros; the lowest of each range once the script is spent.
CredentialDigitSource scripted(QList<int> digits) {
    auto queue = std::make_shared<QList<int>>(std::move(digits));
    return [queue](int lowest, int highest) {
        if (queue->isEmpty())
            return lowest;
        return std::clamp(queue->takeFirst(), lowest, highest);
    };
}

// Login numbers are unique across every school of the backend, and tests share one: each takes fresh
// ones, "05" and eight random digits (966 5… once normalised).
QString freshNumber() {
    QString number = QStringLiteral("05");
    for (int i = 0; i < 8; ++i)
        number += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    return number;
}

QString normalized(const QString& number) {
    return *normalizePhoneForTeacherPin(number);
}

Json row(const OwnerSession& o, const QString& id) {
    return o.select("teachers", "id=eq." + id).at(0);
}

QString textOf(const Json& r, const char* key) {
    return json::textOf(json::member(r, key)).value_or(QString());
}

template <class T>
QString errorOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

class TestTeacherCredentials : public QObject {
    Q_OBJECT

    const TestBackend m_backend = TestBackend::fromEnv();

private slots:
    // Drawn from the secure source by default: six digits, leading zeros kept; numbers of 12 digits that
    // never start with 0, even when the source offers 0.
    void drawnShapes() {
        const CredentialDigitSource system = systemCredentialDigitSource();
        for (int i = 0; i < 200; ++i) {
            const QString pin = drawLoginPin(system);
            QVERIFY2(isSixDigitPin(pin), qPrintable(pin));
            const QString number = drawLoginNumber(system);
            QVERIFY2(number.size() == 12 && number.at(0) != u'0', qPrintable(number));
        }
        QCOMPARE(drawLoginPin(scripted({0, 0, 7})), QStringLiteral("007000"));
        QCOMPARE(drawLoginNumber(scripted({0})), QStringLiteral("100000000000"));
        QVERIFY(!isSixDigitPin(QStringLiteral("12345")));
        QVERIFY(!isSixDigitPin(QStringLiteral("١٢٣٤٥٦")));
    }

    // One PIN: the hash is taken over the normalised number (966…), not the stored "05…"; a teacher with
    // a number too short is refused; a teacher deleted meanwhile is "not found", not a silent success.
    void singlePin() {
        const OwnerSession o(m_backend);
        const QString number = freshNumber();
        const QString a = o.teacher("أحمد", Json{{"phone", s(number)}});
        const QString b = o.teacher("باسم", Json{{"phone", "12345678"}});
        const QString c = o.teacher("جمال", Json{{"phone", s(normalized(freshNumber()))}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        p.setCredentialDigitSource(scripted({0, 1, 2, 3, 4, 5}));
        runTask(p.fetchTeachers(o.schoolId()));
        QSignalSpy changed(&p, &TeachersProvider::changed);

        const QString pin = runTask(p.generateRandomLoginPinForTeacher(o.schoolId(), a));
        QCOMPARE(pin, QStringLiteral("012345"));
        const Json stored = row(o, a);
        QCOMPARE(textOf(stored, "login_pin"), pin);
        QCOMPARE(textOf(stored, "pin_hash"), computeTeacherPinHash(QStringLiteral("966") + number.mid(1), pin));
        QCOMPARE(p.teachers().at(0).loginPin, std::optional<QString>(pin));
        QCOMPARE(changed.size(), 1);

        const auto failureOf = [&](const QString& id) {
            return errorOf(p.generateRandomLoginPinForTeacher(o.schoolId(), id));
        };
        QCOMPARE(failureOf(b), QStringLiteral("رقم الهاتف غير صالح — أضف مفتاح الدولة للمعلم أولاً"));
        QVERIFY(json::member(row(o, b), "login_pin").is_null());
        QCOMPARE(failureOf(QStringLiteral("00000000-0000-0000-0000-000000000000")), QStringLiteral("المعلم غير موجود"));
        o.backend.request("DELETE", "/rest/v1/teachers?id=eq." + c, nullptr, o.owner.accessToken);
        QCOMPARE(failureOf(c), QStringLiteral("المعلم غير موجود"));
    }

    // Every teacher with a valid number gets a PIN; the others are skipped, all named, in list order.
    void bulkPins() {
        const OwnerSession o(m_backend);
        Json rows = Json::array();
        for (int i = 0; i < 26; ++i)
            rows.push_back(Json{{"name", "بلا رقم " + std::to_string(i)}, {"display_order", i}, {"phone", "1234"}});
        rows.push_back(Json{{"name", "أحمد"}, {"display_order", 30}, {"phone", s(freshNumber())}});
        rows.push_back(Json{{"name", "باسم"}, {"display_order", 31}, {"phone", s(normalized(freshNumber()))}});
        o.insert("teachers", rows);
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));

        const BulkPinGenerationResult result = runTask(p.bulkGenerateRandomPins(o.schoolId()));
        QCOMPARE(result.updatedCount, 2);
        QCOMPARE(result.skippedCount, 26);
        QCOMPARE(result.skippedNames.size(), 26);
        QCOMPARE(result.skippedNames.first(), QStringLiteral("بلا رقم 0"));
        QCOMPARE(result.skippedNames.last(), QStringLiteral("بلا رقم 25"));
        for (const Json& r : o.select("teachers")) {
            const QString phone = textOf(r, "phone");
            const QString pin = textOf(r, "login_pin");
            if (phone == QLatin1String("1234")) {
                QVERIFY(pin.isEmpty());
                continue;
            }
            QVERIFY(isSixDigitPin(pin));
            QCOMPARE(textOf(r, "pin_hash"), computeTeacherPinHash(*normalizePhoneForTeacherPin(phone), pin));
        }
    }

    // Only missing: valid numbers stay, the others get new 12-digit numbers. Replace all: every teacher
    // gets one; pin_hash follows only a six-digit PIN. Numbers never repeat within the school.
    void bulkNumbers() {
        const OwnerSession o(m_backend);
        const QString validNumber = freshNumber();
        const QString valid = o.teacher("أحمد", Json{{"phone", s(validNumber)}, {"login_pin", "123456"},
                                                      {"display_order", 0}});
        const QString shortNumber = o.teacher("باسم", Json{{"phone", "1234"}, {"display_order", 1}});
        const QString oddPin = o.teacher("جمال", Json{{"login_pin", "12ab"}, {"pin_hash", "kept"}, {"display_order", 2}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));

        BulkPhoneGenerationResult result = runTask(p.bulkAssignRandom12DigitPhones(o.schoolId(), false));
        QCOMPARE(result.assignedCount, 2);
        QCOMPARE(result.skippedCount, 1);
        QCOMPARE(textOf(row(o, valid), "phone"), validNumber);
        const QString given = textOf(row(o, shortNumber), "phone");
        QVERIFY2(given.size() == 12 && given.at(0) != u'0', qPrintable(given));
        QCOMPARE(textOf(row(o, oddPin), "pin_hash"), QStringLiteral("kept"));

        // Everyone valid now: nothing to do.
        result = runTask(p.bulkAssignRandom12DigitPhones(o.schoolId(), false));
        QCOMPARE(result.assignedCount, 0);
        QCOMPARE(result.skippedCount, 3);

        result = runTask(p.bulkAssignRandom12DigitPhones(o.schoolId(), true));
        QCOMPARE(result.assignedCount, 3);
        QCOMPARE(result.skippedCount, 0);
        QSet<QString> numbers;
        for (const Json& r : o.select("teachers"))
            numbers.insert(textOf(r, "phone"));
        QCOMPARE(numbers.size(), 3);
        const Json a = row(o, valid);
        QCOMPARE(textOf(a, "login_pin"), QStringLiteral("123456"));
        QCOMPARE(textOf(a, "pin_hash"), computeTeacherPinHash(textOf(a, "phone"), QStringLiteral("123456")));
        QCOMPARE(textOf(row(o, oddPin), "pin_hash"), QStringLiteral("kept"));
        for (const Teacher& t : p.teachers())
            QVERIFY(numbers.contains(t.phone.value_or(QString())));
    }

    // A source that only offers a number the school holds gives up after its draws, keeping what the
    // teachers before received; listeners still hear of it.
    void numberDrawCap() {
        const OwnerSession o(m_backend);
        const QString held = normalized(freshNumber());
        o.teacher("أحمد", Json{{"phone", s(held)}, {"display_order", 0}});
        o.teacher("باسم", Json{{"display_order", 1}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        // Every candidate is the number the school already holds.
        auto position = std::make_shared<int>(0);
        p.setCredentialDigitSource([held, position](int, int) { return held.at((*position)++ % 12).digitValue(); });
        QSignalSpy changed(&p, &TeachersProvider::changed);
        QCOMPARE(errorOf(p.bulkAssignRandom12DigitPhones(o.schoolId(), false)),
                 QStringLiteral("تعذر إيجاد أرقام فريدة كافية — جرّب لاحقاً"));
        QCOMPARE(changed.size(), 1);
    }

    // A write refused in the middle of a bulk run stops it: never counted as a teacher skipped, the failure
    // names how many were given theirs before, whose write failed and why; the teachers after keep theirs.
    void bulkRunStoppedByARefusedWrite() {
        const OwnerSession o(m_backend);
        const QString first = o.teacher("أحمد", Json{{"phone", s(freshNumber())}, {"display_order", 0}});
        o.teacher("باسم", Json{{"phone", s(freshNumber())}, {"display_order", 1}});
        const QString third = o.teacher("جمال", Json{{"phone", s(freshNumber())}, {"display_order", 2}});
        FailingProxy proxy(m_backend.url());
        SessionClient session(proxy.url(), m_backend, o.owner);
        const Repositories repos(*session.client);
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        proxy.failFrom(QStringLiteral("PATCH /rest/v1/teachers"), 2);
        try {
            runTask(p.bulkGenerateRandomPins(o.schoolId()));
            QFAIL("no failure");
        } catch (const CredentialRunStopped& e) {
            QCOMPARE(e.storedBefore, 1);
            QCOMPARE(e.teacherName, QStringLiteral("باسم"));
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("PGRST000")), e.what());
        }
        QVERIFY(isSixDigitPin(textOf(row(o, first), "login_pin")));
        QVERIFY(textOf(row(o, third), "login_pin").isEmpty());
    }

    // The hand edit, by the rules of a teacher with and without a six-digit PIN.
    // In "typed" and "phone", OWN is the teacher's number, OTHER another teacher's, NEW a fresh one; "+NEW"
    // is the fresh one as +966 5x-xxx-xxxx; "ARABIC NEW" the fresh one and "PERSIAN OTHER" the other in those
    // digits, as an Arabic or Persian keyboard types them.
    void updatePhone_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("phone");     // stored after; "" for null
        QTest::addColumn<bool>("pinCleared");
        const QString tooShort = QStringLiteral("رقم غير صالح — أدخل رقماً كاملاً مع مفتاح الدولة (12 رقماً على الأقل عادةً)");
        QTest::addRow("PIN, full number") << "123456" << "NEW" << "" << "NEW" << false;
        QTest::addRow("PIN, plus, spaces, dashes") << "123456" << "+NEW" << "" << "966NEW" << false;
        QTest::addRow("PIN, too short") << "123456" << "12345678" << tooShort << "OWN" << false;
        QTest::addRow("PIN, cleared") << "123456" << "" << "" << "" << true;
        QTest::addRow("PIN, only spaces") << "123456" << "   " << "" << "" << true;
        QTest::addRow("no PIN, only non-digits") << "" << "abc-" << "" << "" << true;
        QTest::addRow("no PIN, short number kept") << "" << "1234" << "" << "1234" << false;
        QTest::addRow("own number again") << "123456" << "OWN" << "" << "OWN" << false;
        QTest::addRow("another teacher's number") << "" << "OTHER" << "رقم الجوال مسجّل للمعلم «باسم»" << "OWN" << false;
        QTest::addRow("PIN, Arabic-Indic digits") << "123456" << "ARABIC NEW" << "" << "NEW" << false;
        QTest::addRow("another teacher's number in Persian digits")
            << "" << "PERSIAN OTHER" << "رقم الجوال مسجّل للمعلم «باسم»" << "OWN" << false;
    }
    void updatePhone() {
        QFETCH(QString, pin);
        QFETCH(QString, typed);
        QFETCH(QString, failure);
        QFETCH(QString, phone);
        QFETCH(bool, pinCleared);
        const OwnerSession o(m_backend);
        const QString own = freshNumber();
        const QString other = freshNumber();
        const QString fresh = freshNumber();
        const auto inDigitsFrom = [](QString number, char16_t zero) {
            for (QChar& c : number)
                c = QChar(char16_t(zero + (c.unicode() - u'0')));
            return number;
        };
        const auto fill = [&](QString v) {
            if (v == QLatin1String("ARABIC NEW"))
                return inDigitsFrom(fresh, 0x0660);
            if (v == QLatin1String("PERSIAN OTHER"))
                return inDigitsFrom(other, 0x06F0);
            if (v == QLatin1String("+NEW"))
                return QStringLiteral("+966 ") + fresh.mid(1, 2) + QLatin1Char('-') + fresh.mid(3, 3) + QLatin1Char('-') +
                       fresh.mid(6);
            if (v == QLatin1String("966NEW"))
                return normalized(fresh);
            return v.replace(QLatin1String("OWN"), own).replace(QLatin1String("OTHER"), other).replace(QLatin1String("NEW"), fresh);
        };
        typed = fill(typed);
        phone = fill(phone);
        Json extra{{"phone", s(own)}, {"display_order", 0}};
        if (!pin.isEmpty()) {
            extra["login_pin"] = s(pin);
            extra["pin_hash"] = s(computeTeacherPinHash(normalized(own), pin));
        }
        const QString a = o.teacher("أحمد", extra);
        o.teacher("باسم", Json{{"phone", s(other)}, {"display_order", 1}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));

        QCOMPARE(errorOf(p.updateTeacherPhone(o.schoolId(), a, typed)), failure);
        const Json stored = row(o, a);
        QCOMPARE(textOf(stored, "phone"), phone);
        QCOMPARE(json::member(stored, "login_pin").is_null(), pinCleared || pin.isEmpty());
        if (pinCleared)
            QVERIFY(json::member(stored, "pin_hash").is_null());
        else if (!pin.isEmpty())
            QCOMPARE(textOf(stored, "pin_hash"), computeTeacherPinHash(normalized(textOf(stored, "phone")), pin));
        QCOMPARE(p.teachers().at(0).phone.value_or(QString()), phone);
        if (pinCleared)
            QVERIFY(!p.teachers().at(0).loginPin);
    }

    // Two machines: copy 2 loads the teachers; copy 1 gives every teacher with a number a new PIN; copy 2,
    // still holding the PINs as it loaded them (one old, one none), replaces every number, then edits one by
    // hand; a plain write of a number (as the teacher dialog or an import makes it) and a forged hash follow.
    // Every stored hash is that of the stored number and PIN, the pair the teacher app signs in with.
    void hashesFollowTheStoredNumberAndPin() {
        const OwnerSession o(m_backend);
        const QString a = o.teacher("أحمد", Json{{"phone", s(freshNumber())}, {"login_pin", "111111"}, {"display_order", 0}});
        const QString b = o.teacher("باسم", Json{{"phone", s(freshNumber())}, {"display_order", 1}});
        const QString c = o.teacher("جمال", Json{{"phone", "1234"}, {"display_order", 2}});
        const Repositories repos(o.client());
        TeachersProvider stale(repos.teachers, repos.school, repos.lessons);
        TeachersProvider fresh(repos.teachers, repos.school, repos.lessons);
        runTask(stale.fetchTeachers(o.schoolId()));
        runTask(fresh.fetchTeachers(o.schoolId()));
        QCOMPARE(runTask(fresh.bulkGenerateRandomPins(o.schoolId())).updatedCount, 2);
        QCOMPARE(runTask(stale.bulkAssignRandom12DigitPhones(o.schoolId(), true)).assignedCount, 3);
        runTask(stale.updateTeacherPhone(o.schoolId(), b, freshNumber()));
        o.patch("teachers", "id=eq." + a, Json{{"phone", s(freshNumber())}});
        o.patch("teachers", "id=eq." + b, Json{{"pin_hash", "forged"}});

        for (const QString& id : {a, b, c}) {
            const Json r = row(o, id);
            const QString phone = textOf(r, "phone");
            const QString pin = textOf(r, "login_pin");
            if (id == c) {
                // No PIN was ever issued to the teacher without a valid number: no hash either.
                QVERIFY(pin.isEmpty());
                QVERIFY(json::member(r, "pin_hash").is_null());
                continue;
            }
            QVERIFY2(isSixDigitPin(pin) && pin != QLatin1String("111111"), qPrintable(pin));
            QCOMPARE(textOf(r, "pin_hash"), computeTeacherPinHash(normalized(phone), pin));
        }
    }

    // The backend refuses a number another teacher holds (unknown to the loaded list).
    void duplicateNumberRefused() {
        const OwnerSession o(m_backend);
        const QString a = o.teacher("أحمد", Json{{"display_order", 0}});
        const Repositories repos(o.client());
        TeachersProvider p(repos.teachers, repos.school, repos.lessons);
        runTask(p.fetchTeachers(o.schoolId()));
        const QString taken = freshNumber();
        o.teacher("باسم", Json{{"phone", s(normalized(taken))}});
        QCOMPARE(errorOf(p.updateTeacherPhone(o.schoolId(), a, taken)),
                 QStringLiteral("رقم الجوال مسجّل لمعلم آخر في النظام (لا يُسمح بالتكرار)."));
        QVERIFY(json::member(row(o, a), "phone").is_null());
    }
};

}  // namespace test_teacher_credentials

TAVRO_TEST_MAIN(test_teacher_credentials::TestTeacherCredentials)
#include "test_teacher_credentials.moc"
