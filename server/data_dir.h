#pragma once

#include <filesystem>
#include <string>

// The server's own files in its data directory: the signing secret (random, created on first use, readable
// by the owner only), the anonymous and service keys signed with it (likewise), and the endpoint of the last
// start.
namespace data_dir {

void ensure(const std::filesystem::path& dir);
std::string secret(const std::filesystem::path& dir);
std::string anonKey(const std::filesystem::path& dir, const std::string& secret);
// The service key (role service_role, DIR/service_key): what the test-only endpoints ask for.
std::string serviceKey(const std::filesystem::path& dir, const std::string& secret);
// Takes the directory for this process alone (DIR/serve.lock, released when the process ends, however it
// ends); throws a clear message when another server holds it.
void lockForServe(const std::filesystem::path& dir);
void writeEndpoint(const std::filesystem::path& dir, const std::string& url);
std::string readEndpoint(const std::filesystem::path& dir);

}  // namespace data_dir
