#include "platform/backend_error.h"

#include "platform/http_transport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// SQLSTATE 55P03 (lock_not_available): the backend gave up waiting for the school's lock, which its saves
// take one after the other. What the user can do about it is wait for the other save and try again.
const QLatin1String kSchoolLockTimeout("55P03");

// A size for the user: kilobytes below a megabyte, else megabytes with one decimal at most.
QString sizeText(double bytes) {
    if (bytes < 1024.0 * 1024.0)
        return QStringLiteral("%1 كيلوبايت").arg(std::ceil(bytes / 1024.0));
    return QStringLiteral("%1 ميغابايت").arg(std::round(bytes / (1024.0 * 1024.0) * 10.0) / 10.0);
}

// What a 413 refused: the file past the school's storage quota (the room left and the quota when the
// answer names them), the answer a read asked for, or else what was sent.
QString tooLargeText(const QString& code, const Json& body) {
    if (code == QLatin1String("storage_quota_exceeded")) {
        const QString text = QStringLiteral("الملف أكبر من المساحة المتبقية لملفات المدرسة");
        const Json& quota = json::member(body, "quota");
        const Json& room = json::member(body, "room");
        if (!quota.is_number() || !room.is_number())
            return text;
        return text + QStringLiteral(" (المتبقي %1 من %2)").arg(sizeText(room.get<double>()), sizeText(quota.get<double>()));
    }
    if (code == QLatin1String("PGRST128"))
        return QStringLiteral("البيانات المطلوبة أكبر مما يرسله الخادم في جواب واحد");
    return QStringLiteral("البيانات المرسلة أكبر مما يقبله الخادم");
}

bool holdsArabic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return true;
    return false;
}

// The sentence of a session that the server no longer knows: the account signed out on another machine
// (which ends all its sessions), or the sign-in expired. Sign-in is the way back.
const QString kSessionEnded = QStringLiteral(
    "انتهت جلسة الدخول على هذا الجهاز (سُجّل الخروج من الحساب على جهاز آخر أو انتهت صلاحيتها)؛ سجّل الخروج ثم "
    "سجّل الدخول مرة أخرى");

// The one table of the server's refusals as the user reads them, for every interface (REST, functions,
// storage, auth): the refusal's code (a SQLSTATE, a REST or storage code, an auth error code), and for a code
// with several meanings the first of its entries whose marker the server's message holds (a constraint's or
// a rule's name). The server's own words stay in the debug log.
struct RefusalSentence {
    const char* code;
    const char* marker;  // "" for any message
    const char* sentence;
};

const RefusalSentence kRefusals[] = {
    // The database's rules.
    {"23505", "substitute_assignments_one_per_period",
     "لهذه الحصة احتياط في هذا التاريخ من قبل (أُضيف من جهاز آخر)؛ أعد تحميل القائمة، وألغِ الاحتياط الآخر أولاً لتغييره"},
    {"23505", "teachers_phone_normalized_unique", "رقم الجوال مسجّل لمعلم آخر في النظام"},
    {"23505", "", "هذا السجل محفوظ من قبل؛ أعد تحميل البيانات"},
    {"23503", "substitute_assignments_absence_confirmed",
     "غياب هذه الحصة لم يعد موجوداً أو لم يعد مؤكداً (غُيّر من جهاز آخر)؛ أعد تحميل الغيابات"},
    {"23503", "", "حُذف من جهاز آخر ما يشير إليه هذا السجل، أو ما زال سجل آخر يشير إليه؛ أعد تحميل البيانات"},
    {"22023", "", "قيمة لا يقبلها الخادم، أو حصة خارج أيام الدوام أو حصص اليوم كما حُفظت الآن؛ أعد تحميل البيانات"},
    {"23514", "", "قيمة خارج ما يقبله الخادم، أو حصة خارج أيام الدوام أو حصص اليوم كما حُفظت الآن؛ أعد تحميل البيانات"},
    {"22P02", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"23502", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"22003", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"22001", "", "نص أطول مما يقبله الخادم"},
    {"PGRST102", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"PGRST204", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"42501", "", "لا يملك هذا الحساب تعديل هذه البيانات"},
    {"PT404", "is not a lesson of school", "حُذفت الحصة من جهاز آخر؛ أعد تحميل الخطة الدراسية"},
    {"PT404", "", "لم يعد ما طُلب موجوداً في الخادم؛ أعد تحميل البيانات"},
    {"PGRST116", "", "لم يعد ما طُلب موجوداً في الخادم؛ أعد تحميل البيانات"},
    {"PGRST202", "", "لا يعرف الخادم هذه العملية؛ حدّث الخادم أو التطبيق"},
    {"PGRST205", "", "لا يعرف الخادم هذه البيانات؛ حدّث الخادم أو التطبيق"},
    {"40P01", "", "تعارضت العملية مع عملية أخرى لهذه المدرسة في الوقت نفسه؛ حاول مرة أخرى"},
    {"40001", "", "تعارضت العملية مع عملية أخرى لهذه المدرسة في الوقت نفسه؛ حاول مرة أخرى"},
    {"57014", "", "استغرقت العملية في الخادم أطول مما يُسمح به؛ حاول مرة أخرى"},
    {"PGRST301", "", "انتهت جلسة الدخول؛ سجّل الدخول مرة أخرى"},
    {"PGRST303", "", "انتهت جلسة الدخول؛ سجّل الدخول مرة أخرى"},
    // Files.
    {"invalid_mime_type", "", "الملف ليس صورة بصيغة يقبلها الخادم (PNG أو JPEG أو WebP أو GIF)"},
    {"storage_address_quota_exceeded", "",
     "امتلأت المساحة المخصصة لملفات الحسابات المسجّلة من هذا العنوان؛ احذف أو استبدل بعض صور مدارس هذه الحسابات ثم أعد المحاولة"},
    {"storage_files_exceeded", "",
     "بلغ عدد ملفات هذا الحساب أقصى ما يقبله الخادم؛ احذف أو استبدل بعض الصور ثم أعد المحاولة"},
    {"storage_full", "", "لم تبقَ على الخادم مساحة لملفات جديدة؛ اطلب من مسؤول الخادم إفراغ مساحة ثم أعد المحاولة"},
    {"Bucket not found", "", "مكان ملفات المدارس غير موجود في الخادم؛ حدّث الخادم"},
    // The account service.
    {"session_not_found", "", ""},  // kSessionEnded
    {"refresh_token_not_found", "", ""},
    {"refresh_token_already_used", "", ""},
    {"bad_jwt", "", ""},
    {"no_authorization", "", ""},
    {"user_not_found", "", "هذا الحساب غير موجود"},
    {"email_address_not_authorized", "",
     "عناوين هذا النطاق محجوزة لحسابات مشرفي تطبيق المدرسة؛ استخدم عنوان بريد آخر"},
    {"email_exists", "", "هذا البريد مسجّل لحساب آخر؛ استخدم عنوان بريد آخر"},
    {"user_already_exists", "", "هذا البريد مسجّل مسبقاً؛ سجّل الدخول أو استخدم بريداً آخر"},
    {"same_password", "", "كلمة المرور الجديدة هي الحالية نفسها؛ اختر كلمة مرور أخرى"},
    {"weak_password", "", "كلمة المرور يجب أن تكون من 6 أحرف على الأقل و72 حرفاً على الأكثر"},
    {"invalid_credentials", "", "خطأ في بيانات الدخول: البريد الإلكتروني أو كلمة المرور غير صحيحة"},
    {"email_not_confirmed", "", "لم يُؤكَّد البريد الإلكتروني لهذا الحساب بعد"},
    {"otp_expired", "", "رمز التحقق غير صحيح أو منتهي الصلاحية"},
    {"otp_disabled", "", "لا يوجد حساب بهذا البريد"},
    {"validation_failed", "invalid format", "البريد الإلكتروني غير صحيح؛ تحقق من العنوان"},
    {"validation_failed", "provider is not enabled", "تسجيل الدخول بهذه الطريقة غير مفعّل في الخادم"},
    {"validation_failed", "", "بيانات غير مكتملة أو غير صحيحة"},
    {"bad_json", "", "أرسل التطبيق إلى الخادم بيانات لا يقبلها"},
    {"bad_code_verifier", "", "انتهت محاولة تسجيل الدخول؛ ابدأها من جديد"},
    {"flow_state_not_found", "", "انتهت محاولة تسجيل الدخول؛ ابدأها من جديد"},
};

// A wait the service named in its words ("…after 42 seconds"), or -1.
int namedWait(const QString& message, int retryAfter) {
    if (retryAfter >= 0)
        return retryAfter;
    static const QRegularExpression seconds(QStringLiteral("after (\\d+) seconds?"));
    const QRegularExpressionMatch m = seconds.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

std::optional<QString> refusalSentence(int status, const QString& code, const QString& message, int retryAfter) {
    if (code == kSchoolLockTimeout)
        return QStringLiteral("عملية حفظ أخرى لهذه المدرسة جارية، حاول مرة أخرى");
    if (code == BackendError::timetableChangedCode)
        return QStringLiteral("تغيّر الجدول من جهاز آخر منذ فتحه، فلم يُحفظ فوق ما حُفظ هناك");
    if (code == BackendError::rowChangedCode)
        return QStringLiteral("غيّر جهاز آخر هذه البيانات منذ قراءتها، فلم يُحفظ فوق ما حُفظ هناك");
    if (code == QLatin1String("over_email_send_rate_limit")) {
        const int wait = namedWait(message, retryAfter);
        return wait > 0 ? QStringLiteral("أُرسل رمز إلى هذا البريد قبل قليل؛ أعد المحاولة بعد %1 ثانية").arg(wait)
                        : QStringLiteral("أُرسلت رموز كثيرة إلى هذا البريد؛ أعد المحاولة لاحقاً");
    }
    if (status == 429 || status == 503)
        return serverBusyText(retryAfter);
    for (const RefusalSentence& r : kRefusals) {
        if (code != QLatin1String(r.code))
            continue;
        if (*r.marker && !message.contains(QLatin1String(r.marker), Qt::CaseInsensitive))
            continue;
        return *r.sentence ? QString::fromUtf8(r.sentence) : kSessionEnded;
    }
    return std::nullopt;
}

bool isSessionEnded(const QString& code) {
    for (const char* c : {"session_not_found", "refresh_token_not_found", "refresh_token_already_used", "bad_jwt",
                          "no_authorization", "PGRST301", "PGRST303"})
        if (code == QLatin1String(c))
            return true;
    return false;
}

namespace {

// The server's own words, with its code, details and hint (the debug log's text).
QString serverWords(int status, const QString& code, const QString& message, const QString& details,
                    const QString& hint) {
    QString text = message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message;
    QStringList extra;
    if (!code.isEmpty())
        extra << QStringLiteral("code: %1").arg(code);
    if (!details.isEmpty())
        extra << QStringLiteral("details: %1").arg(details);
    if (!hint.isEmpty())
        extra << QStringLiteral("hint: %1").arg(hint);
    if (status != 0)
        extra << QStringLiteral("status: %1").arg(status);
    if (!extra.isEmpty())
        text += QStringLiteral(" (") + extra.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

// What the user reads: the refusal's Arabic sentence with its code; a failure without an answer keeps its
// connection text; a refusal the table does not know reads as a plain sentence of what happened, with its
// code.
QString shownText(int status, const QString& code, const QString& message, const Json& body, int retryAfter) {
    if (status == 413 && code != QLatin1String("storage_address_quota_exceeded") && code != QLatin1String("storage_full"))
        return tooLargeText(code, body);
    const QString tag = code.isEmpty() ? (status > 0 ? QString::number(status) : QString()) : code;
    const auto withCode = [&tag](const QString& sentence) {
        return tag.isEmpty() ? sentence : sentence + QStringLiteral(" (الرمز %1)").arg(tag);
    };
    if (const std::optional<QString> sentence = refusalSentence(status, code, message, retryAfter)) {
        // The sentences that say what to do about a lock, another machine's save or a busy server stand alone.
        if (code == kSchoolLockTimeout || code == BackendError::timetableChangedCode || status == 429 || status == 503)
            return *sentence;
        return withCode(*sentence);
    }
    if (status == 0)
        return holdsArabic(message) ? message : QStringLiteral("تعذّر الاتصال بالخادم؛ تحقق من الاتصال وحاول مرة أخرى");
    if (holdsArabic(message))
        return message;  // the application's own, or a server's, words in Arabic (a function's refusal)
    if (status == 401 || status == 403)
        return withCode(status == 401 ? kSessionEnded : QStringLiteral("لا يملك هذا الحساب هذه العملية"));
    if (status == 404)
        return withCode(QStringLiteral("لم يعد ما طُلب موجوداً في الخادم؛ أعد تحميل البيانات"));
    if (status == 415)
        return withCode(QStringLiteral("لا يقبل الخادم هذا النوع من الملفات"));
    if (status >= 500)
        return withCode(QStringLiteral("تعذّر على الخادم إتمام العملية؛ حاول مرة أخرى"));
    return withCode(QStringLiteral("رفض الخادم العملية"));
}

std::string describe(int status, const QString& code, const QString& message, const QString& details,
                     const QString& hint, const Json& body, int retryAfter) {
    Q_UNUSED(details);
    Q_UNUSED(hint);
    return shownText(status, code, message, body, retryAfter).toStdString();
}


QString textMember(const Json& obj, const char* key) {
    const Json& v = json::member(obj, key);
    if (v.is_null())
        return {};
    return json::textOf(v).value_or(QString());
}

Json tryParse(const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return nullptr;
    try {
        return json::parse(body);
    } catch (const FormatError&) {
        return nullptr;
    }
}

}  // namespace

BackendError::BackendError(int status, QString code, QString message, QString details, QString hint, Json body,
                           int retryAfterSeconds)
    : std::runtime_error(describe(status, code, message, details, hint, body, retryAfterSeconds)),
      m_status(status),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)),
      m_hint(std::move(hint)),
      m_body(std::move(body)),
      m_retryAfter(retryAfterSeconds) {}

QString BackendError::serverText() const {
    return serverWords(m_status, m_code, m_message, m_details, m_hint);
}

bool BackendError::isTimetableChangedElsewhere(const std::exception& error) {
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    return backend && backend->isTimetableChangedElsewhere();
}

bool BackendError::isRowChangedElsewhere(const std::exception& error) {
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    return backend && backend->code() == rowChangedCode;
}

BackendError BackendError::fromResponse(const HttpResponse& response) {
    return fromResponse(response.status, response.body, response.reasonPhrase, response.retryAfter);
}

BackendError BackendError::fromResponse(int status, const QByteArray& body, const QString& reasonPhrase,
                                        const QByteArray& retryAfter) {
    const int wait = ::retryAfterSeconds(retryAfter);
    Json parsed = tryParse(body);
    if (parsed.is_object()) {
        QString message = textMember(parsed, "message");
        if (message.isEmpty())
            message = textMember(parsed, "error");
        if (message.isEmpty())
            message = textMember(parsed, "msg");
        if (message.isEmpty())
            message = reasonPhrase;
        // Storage answers {statusCode, error, message}: its `error` is the kind of refusal ("Duplicate").
        QString code = textMember(parsed, "code");
        if (code.isEmpty() && parsed.contains("message") && message != textMember(parsed, "error"))
            code = textMember(parsed, "error");
        return BackendError(status, code, message, textMember(parsed, "details"), textMember(parsed, "hint"), parsed,
                            wait);
    }
    QString text = QString::fromUtf8(body).trimmed();
    if (text.isEmpty())
        text = reasonPhrase;
    return BackendError(status, {}, text, {}, {}, parsed.is_null() && !text.isEmpty() ? Json(text.toStdString()) : parsed,
                        wait);
}

AuthError::AuthError(int status, QString errorCode, QString message, int retryAfterSeconds)
    : std::runtime_error(shownText(status, errorCode, message, nullptr, retryAfterSeconds).toStdString()),
      m_status(status),
      m_errorCode(std::move(errorCode)),
      m_message(std::move(message)),
      m_retryAfter(retryAfterSeconds) {}

AuthError AuthError::fromResponse(const HttpResponse& response) {
    return fromResponse(response.status, response.body, response.reasonPhrase, response.retryAfter);
}

AuthError AuthError::fromResponse(int status, const QByteArray& body, const QString& reasonPhrase,
                                  const QByteArray& retryAfter) {
    // The service answers either {code, error_code, msg} or the OAuth shape {error, error_description}.
    Json parsed = tryParse(body);
    QString message;
    QString errorCode;
    if (parsed.is_object()) {
        for (const char* key : {"msg", "message", "error_description"}) {
            message = textMember(parsed, key);
            if (!message.isEmpty())
                break;
        }
        errorCode = textMember(parsed, "error_code");
        const QString error = textMember(parsed, "error");
        if (message.isEmpty())
            message = error;
        else if (errorCode.isEmpty())
            errorCode = error;
    } else {
        message = QString::fromUtf8(body).trimmed();
    }
    if (message.isEmpty())
        message = reasonPhrase.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : reasonPhrase;
    return AuthError(status, errorCode, message, ::retryAfterSeconds(retryAfter));
}

QString serverBusyText(int retryAfterSeconds) {
    if (retryAfterSeconds < 0)
        return QStringLiteral("الخادم مشغول، أعد المحاولة بعد قليل");
    return QStringLiteral("الخادم مشغول، أعد المحاولة بعد %1 ثانية").arg(std::max(1, retryAfterSeconds));
}

QString errorText(const std::exception& error) {
    // what() of both error types is their shown text (BackendError::text(), AuthError::message()).
    return QString::fromUtf8(error.what());
}

QString serverText(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backend->serverText();
    if (const auto* auth = dynamic_cast<const AuthError*>(&error))
        return auth->message() + (auth->errorCode().isEmpty() ? QString() : QStringLiteral(" (code: %1)").arg(auth->errorCode()));
    return errorText(error);
}

QString serverText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return serverText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}
