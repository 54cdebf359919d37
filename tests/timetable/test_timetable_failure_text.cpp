// What the timetable editors' messages say of a failure: every refusal of the backend they can meet in an
// Arabic sentence, never the server's English text.
#include "logic/timetable/timetable_failure_text.h"
#include "platform/backend_error.h"
#include "utils/json.h"

#include "test_main.h"

#include <QRegularExpression>

namespace test_timetable_failure_text {

class TestTimetableFailureText : public QObject {
    Q_OBJECT

private slots:
    void backendRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("says");  // a part of the sentence shown
        QTest::addRow("a deleted lesson") << 409 << "23503" << "a slot names no lesson of school 5f0c…"
                                          << "حُذف من جهاز آخر";
        QTest::addRow("a slot outside the week")
            << 400 << "22023" << "the slot of lesson 1 on day 5, period 0 lies outside the week" << "خارج أيام الدوام";
        QTest::addRow("a range check") << 400 << "23514" << "new row violates check constraint" << "خارج أيام الدوام";
        QTest::addRow("not the owner") << 403 << "42501" << "not the owner of school 5f0c…" << "لا يملك هذا الحساب";
        QTest::addRow("a deadlock") << 500 << "40P01" << "deadlock detected" << "تعارضت العملية";
        QTest::addRow("signed out") << 401 << "PGRST301" << "JWT expired" << "انتهت جلسة الدخول";
        QTest::addRow("an unknown refusal") << 400 << "XX000" << "something else" << "رفض الخادم العملية";
        QTest::addRow("an unknown server failure") << 502 << "" << "Bad Gateway" << "تعذّر على الخادم";
        // Those that read in Arabic already keep their sentence.
        QTest::addRow("another machine's save") << 409 << "PT409" << "the timetable of version 1 was changed"
                                                << "تغيّر الجدول من جهاز آخر";
        QTest::addRow("the school's lock") << 500 << "55P03" << "canceling statement due to lock timeout"
                                           << "عملية حفظ أخرى";
    }
    void backendRefusals() {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, says);
        const BackendError refusal(status, code, message, QStringLiteral("Key (lesson_id)=(…) is not present"),
                                   QStringLiteral("Reload first."));
        const QString text = timetableFailureText(refusal);
        QVERIFY2(text.contains(says), qPrintable(text));
        // No word of the server's text: Latin letters only in the code named.
        const QString withoutCode = QString(text).remove(code);
        QVERIFY2(!withoutCode.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
        QCOMPARE(timetableFailureText(std::make_exception_ptr(refusal)), text);
    }

    // Failures without a server's refusal: no answer reads as its connection text; the application's own
    // Arabic failures keep theirs; anything in English reads as a plain Arabic sentence.
    void otherFailures() {
        const BackendError noAnswer(0, {}, QStringLiteral("تعذّر الاتصال بالخادم"));
        QCOMPARE(timetableFailureText(noAnswer), QStringLiteral("تعذّر الاتصال بالخادم"));
        const std::runtime_error own(QStringLiteral("لم يتم تحميل الجدول بنجاح").toStdString());
        QCOMPARE(timetableFailureText(own), QStringLiteral("لم يتم تحميل الجدول بنجاح"));
        for (const std::exception_ptr& e : {std::make_exception_ptr(std::runtime_error("the timetable is not loaded")),
                                            std::make_exception_ptr(FormatError("the answer has no revision"))}) {
            const QString text = timetableFailureText(e);
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))) && !text.isEmpty(), qPrintable(text));
        }
    }
};

}  // namespace test_timetable_failure_text

TAVRO_TEST_APPLESS_MAIN(test_timetable_failure_text::TestTimetableFailureText)
#include "test_timetable_failure_text.moc"
