/*
 * Turns a failure from the timetable editors into one Arabic line for the user. The exception's
 * dynamic type picks the path: backend errors go through `backendText`, auth and format errors get
 * fixed sentences, and anything else keeps its own text only when it already reads in Arabic.
 * `backendText` checks its cases in order: refusals whose text is passed through, failures with no
 * answer, the code table, HTTP status fallbacks, and finally a generic refusal. `withCode` appends
 * the code, or the status when there is no code, so the user can report it.
 */
#include "logic/timetable/timetable_failure_text.h"

#include "platform/backend_error.h"
#include "utils/json.h"

#include <QHash>

namespace {

// True as soon as one UTF-16 unit falls in the Arabic block U+0600–U+06FF. This decides whether an
// exception's own text is already written for the user. Empty text gives false.
bool holdsArabic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return true;
    return false;
}

// SQLSTATE (or the REST layer's code) → what the user reads.
const QHash<QString, QString>& sentences() {
    // Built once on first use, through thread-safe static initialisation. Several codes share one
    // sentence through the locals above.
    static const QHash<QString, QString> table = [] {
        const QString missing =
            QStringLiteral("حُذف من جهاز آخر ما تشير إليه حصة في الجدول (حصة في الخطة أو معلم أو قاعة)؛ أعد تحميل الجدول");
        const QString outside = QStringLiteral(
            "في الجدول حصة خارج أيام الدوام أو حصص اليوم كما حُفظت الآن، أو قيمة لا يقبلها الخادم؛ أعد تحميل الجدول");
        const QString malformed = QStringLiteral("أرسل التطبيق إلى الخادم بيانات لا يقبلها");
        const QString notOwner = QStringLiteral("لا يملك هذا الحساب تعديل بيانات هذه المدرسة");
        const QString notFound = QStringLiteral("لم يعد ما طُلب موجوداً في الخادم؛ أعد تحميل الجدول");
        const QString collided = QStringLiteral("تعارضت العملية مع عملية أخرى لهذه المدرسة في الوقت نفسه؛ حاول مرة أخرى");
        const QString signedOut = QStringLiteral("انتهت جلسة الدخول؛ سجّل الدخول مرة أخرى");
        return QHash<QString, QString>{
            {QStringLiteral("23503"), missing},
            {QStringLiteral("23505"), QStringLiteral("هذا السجل محفوظ من قبل؛ أعد تحميل الجدول")},
            {QStringLiteral("22023"), outside},
            {QStringLiteral("23514"), outside},
            {QStringLiteral("22P02"), malformed},
            {QStringLiteral("23502"), malformed},
            {QStringLiteral("22003"), malformed},
            {QStringLiteral("PGRST102"), malformed},
            {QStringLiteral("42501"), notOwner},
            {QStringLiteral("PT404"), notFound},
            {QStringLiteral("PGRST116"), notFound},
            {QStringLiteral("PGRST202"), QStringLiteral("لا يعرف الخادم هذه العملية؛ حدّث الخادم أو التطبيق")},
            {QStringLiteral("40P01"), collided},
            {QStringLiteral("40001"), collided},
            {QStringLiteral("57014"), QStringLiteral("استغرقت العملية في الخادم أطول مما يُسمح به؛ حاول مرة أخرى")},
            {QStringLiteral("PGRST301"), signedOut},
            {QStringLiteral("PGRST303"), signedOut},
        };
    }();
    return table;
}

// The code wins over the status. The status is used only when there is no code and it is positive,
// e.g. code "" with status 502 gives the sentence plus "(… 502)". Status 0 with no code gives the
// bare sentence.
QString withCode(const QString& sentence, const QString& code, int status) {
    if (!code.isEmpty())
        return sentence + QStringLiteral(" (الرمز %1)").arg(code);
    if (status > 0)
        return sentence + QStringLiteral(" (الرمز %1)").arg(status);
    return sentence;
}

QString backendText(const BackendError& e) {
    const QString& code = e.code();
    const int status = e.status();
    // These read in Arabic already, each with what to do.
    if (e.isTimetableChangedElsewhere() || code == QLatin1String("55P03") || status == 429 || status == 503 ||
        status == 413)
        return e.text();
    // Status 0 means no HTTP answer came back, so the exception's text describes the connection
    // failure. It is kept when it is in Arabic; otherwise, unless its code is in the table, the
    // connection sentence below is used.
    if (status == 0 && holdsArabic(e.text()))
        return e.text();
    // The table is checked before the status fallbacks, so a known code outranks 401/403/404. For
    // example, status 404 with code "PGRST116" gets that entry's sentence with "PGRST116"
    // appended.
    if (const auto it = sentences().constFind(code); it != sentences().cend())
        return withCode(*it, code, status);
    // These fallbacks reuse table sentences by key but append the error's own code or status, not
    // the key.
    if (status == 401)
        return withCode(sentences().value(QStringLiteral("PGRST301")), code, status);
    if (status == 403)
        return withCode(sentences().value(QStringLiteral("42501")), code, status);
    if (status == 404)
        return withCode(sentences().value(QStringLiteral("PT404")), code, status);
    if (status == 0)
        return QStringLiteral("تعذّر الاتصال بالخادم؛ تحقق من الاتصال وحاول مرة أخرى");
    if (status >= 500)
        return withCode(QStringLiteral("تعذّر على الخادم إتمام العملية؛ حاول مرة أخرى"), code, status);
    return withCode(QStringLiteral("رفض الخادم العملية"), code, status);
}

}  // namespace

// `BackendError` is tested first. The other types are told apart only by `dynamic_cast`, so order
// matters if one derives from another.
QString timetableFailureText(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backendText(*backend);
    if (dynamic_cast<const AuthError*>(&error)) {
        const QString text = errorText(error);
        // A non-Arabic auth failure reads as the signed-out sentence, with no code appended.
        return holdsArabic(text) ? text : sentences().value(QStringLiteral("PGRST301"));
    }
    if (dynamic_cast<const FormatError*>(&error))
        return QStringLiteral("جاء جواب الخادم بصيغة غير متوقعة؛ أعد تحميل الجدول");
    const QString text = errorText(error);
    return holdsArabic(text) ? text : QStringLiteral("حدث خطأ غير متوقع؛ أعد تحميل الجدول");
}

// Rethrowing recovers the dynamic type so the overload above can dispatch. A thrown value not
// derived from `std::exception` gets the generic fallback.
QString timetableFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return timetableFailureText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}
