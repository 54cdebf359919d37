#include "ui/signin/student_access_prefix.h"

#include "platform/backend_error.h"

#include <QRandomGenerator>

#include <memory>

namespace {

constexpr int kAttempts = 40;

bool looksLikeUniqueViolation(const QString& lower)
{
    return lower.contains(u"23505") || lower.contains(u"unique") || lower.contains(u"duplicate")
        || lower.contains(u"already exists");
}

}  // namespace

QString formatStudentAccessPrefix(int number)
{
    return QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0'));
}

bool isStudentPrefixConflict(const QString& failureText)
{
    const QString lower = failureText.toLower();
    return looksLikeUniqueViolation(lower) && lower.contains(u"student_access_prefix");
}

bool isStudentPrefixConflict(const std::exception_ptr& failure)
{
    return isStudentPrefixConflict(serverText(failure));
}

bool isSchoolOwnerConflict(const std::exception_ptr& failure)
{
    const QString lower = serverText(failure).toLower();
    return looksLikeUniqueViolation(lower) && lower.contains(u"owner_id");
}

namespace {

struct PrefixedInsert {
    std::function<QCoro::Task<Json>(QString prefix)> insert;
    std::function<int()> draw;
};

// The attempts. The callables come in a shared holder rather than as parameters of the coroutine:
// the compiler we build with destroys by-value coroutine arguments converted from a lambda twice.
QCoro::Task<Json> insertWithRetries(std::shared_ptr<PrefixedInsert> job)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            Json row = co_await job->insert(formatStudentAccessPrefix(job->draw()));
            co_return row;
        } catch (...) {
            failure = std::current_exception();
        }
        // Only the prefix's own conflict is worth another draw.
        if (attempt >= kAttempts || !isStudentPrefixConflict(failure))
            std::rethrow_exception(failure);
    }
}

}  // namespace

QCoro::Task<Json> runSchoolInsertWithUniqueStudentPrefix(std::function<QCoro::Task<Json>(QString prefix)> insert,
                                                         std::function<int()> draw)
{
    if (!draw)
        draw = [] { return int(QRandomGenerator::global()->bounded(100000)); };
    auto job = std::make_shared<PrefixedInsert>();
    job->insert = std::move(insert);
    job->draw = std::move(draw);
    return insertWithRetries(job);
}
