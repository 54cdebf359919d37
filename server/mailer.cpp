/*
 * Delivers a message by writing it as a pretty-printed JSON file into the outbox, creating the
 * folder owner-only the first time. Each file is written under a hidden temporary name and then
 * renamed into place, so anything scanning the outbox sees only complete messages. File names
 * begin with the zero-padded millisecond time and a process-wide counter, so they sort in sending
 * order and stay distinct within one millisecond.
 */
#include "mailer.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>

void sendMail(const std::filesystem::path& outbox, const std::string& to, const std::string& kind,
              const std::string& subject, const std::string& code, const std::string& link,
              const std::string& note)
{
    // Shared by every thread; taken modulo a million to fit six digits, so counter 7 gives the
    // part "000007-" after the time.
    static std::atomic<unsigned> counter{0};
    if (!std::filesystem::exists(outbox)) {
        std::filesystem::create_directories(outbox);
        ::chmod(outbox.c_str(), 0700);
    }
    const auto now = std::chrono::system_clock::now();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

    // Lines whose value is empty are left out of the text; the JSON keeps every key, empty or not.
    std::string text = subject + "\n\n";
    if (!code.empty())
        text += "الرمز: " + code + "\n";
    if (!link.empty())
        text += link + "\n";
    if (!note.empty())
        text += note + "\n";
    const nlohmann::ordered_json mail = {{"to", to},         {"kind", kind}, {"subject", subject}, {"code", code},
                                         {"link", link},     {"text", text}, {"sent_at", stamp}};
    char name[64];
    std::snprintf(name, sizeof name, "%013lld-%06u-", ms, counter.fetch_add(1) % 1000000);
    const std::filesystem::path file = outbox / (name + kind + ".json");
    const std::filesystem::path tmp = outbox / ("." + file.filename().string() + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write to the outbox " + outbox.string());
    const std::string body = mail.dump(2) + "\n";
    // A short write counts as a failure like an error: the file is closed, the temporary name
    // stays behind and no rename happens.
    const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write to the outbox " + outbox.string());
    // The rename replaces the name in one step within the same folder, so a reader never sees a
    // half-written message.
    std::filesystem::rename(tmp, file);
}
