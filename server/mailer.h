#pragma once

#include <filesystem>
#include <string>

// Local mail: every message is a JSON file in the outbox folder of the data directory (owner-only), which
// the user (or a test) reads instead of a mailbox. Keys: to, kind, subject, code, link, text, sent_at; the
// text is the subject, the code and the link, then `note` when given.
void sendMail(const std::filesystem::path& outbox, const std::string& to, const std::string& kind,
              const std::string& subject, const std::string& code, const std::string& link,
              const std::string& note = {});
