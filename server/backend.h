#pragma once

#include "body_places.h"
#include "caller_share.h"
#include "catalog.h"
#include "pg.h"
#include "rate_limit.h"
#include "signup_groups.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// What every request handler shares: the catalog, the two connection pools and the signing secret.
struct Backend {
    std::filesystem::path dataDir;
    std::string jwtSecret;
    std::string anonKey;
    Catalog catalog;
    std::unique_ptr<PgPool> requests;  // as `authenticator`, switching to the token's role per transaction
    std::unique_ptr<PgPool> admin;     // as the superuser, for the server's own work (accounts, files)
    std::unique_ptr<PgPool> printPages;  // as the superuser, the print page's own (print_page.h): never the sign-ins'
    // The sign-up address of each account that asked for a connection: the last connections of a pool go
    // only to callers whose account and group hold none (PgPool).
    SignupGroups signupGroups;
    // A connection of `pool` for the signed-in account `user`, under its own and its group's bounds.
    PgPool::Lease connectionFor(PgPool& pool, const std::string& user)
    {
        const std::string group = signupGroups.of(*admin, user);
        return pool.acquire("sub:" + user, group);
    }
    bool testEndpoints = false;  // test runs: /test/v1/age-codes, and PostgreSQL without fsync
    bool reportPages = false;   // serve the report and print pages' local stand-ins (report_pages.h)
    bool autoconfirm = true;    // sign-up answers with a session at once, no confirmation mail
    std::string baseUrl;        // http://127.0.0.1:<port>
    std::string loginDomain;    // domain of the school app admins' sign-in addresses
    std::string siteUrl;        // where links in mails may lead, besides loopback and the app's scheme
    std::vector<std::string> allowedHosts;  // names requests may also address the server by (allowed_hosts.h)
    std::atomic<bool> databaseUp{false};  // PostgreSQL runs and answers (kept by the supervisor in serve)
    std::string databaseConninfo;         // for /ready's own look at the database

    // How often the auth interface may be called before it answers 429, as the hosted service limits it.
    struct AuthLimits {
        int perAddress = 30;      // sign-ups, code requests and checks per client address and e-mail address
                                  // asked about, 5 minutes
        int failedSignIns = 10;   // wrong passwords per client address and account, 5 minutes
        int signUpsPerHour = 30;  // sign-ups per client address, one hour
        int mailsPerHour = 30;    // mails sent to one address, one hour
    } authLimits;
    // The counts behind those limits, each kind in a map of its own: calls of one kind never push another
    // kind's counts out of its bounded map.
    struct AuthCounters {
        RateLimiter calls{std::chrono::minutes(5)};          // by client address and e-mail address
        RateLimiter signUps{std::chrono::hours(1)};          // by client address
        RateLimiter failedSignIns{std::chrono::minutes(5)};  // by client address and account
        RateLimiter mails{std::chrono::hours(1)};            // by address written to
    } authCounters;

    // Bounds of one REST request, above what the application's largest requests take (bench_backend
    // --limits): its statement's time (set for each request's transaction, since the request role's own
    // setting does not apply after a role switch by set_config), its answer, and how deep a selection embeds.
    struct RequestLimits {
        int statementTimeoutMs = 60000;
        size_t maxAnswerBytes = 32u << 20;  // ten times the largest read (a version's slots, a saved copy)
        int maxEmbedDepth = 2;
    } requestLimits;

    // What a save may wait in the server, so that its answer comes well inside the application's 30 s:
    // for its caller's share, then for its school's lock (in the server's queue and the database together).
    static constexpr std::chrono::seconds kShareWait{5};
    static constexpr std::chrono::seconds kSchoolLockWait{15};

    // A signed-in caller's requests in progress at once, as many as the connections it may hold (PgPool's
    // share); twice as many more wait, before their bodies are read, at most kShareWait; past that, 429.
    // Over all accounts, the requests held stay below the server's workers (HttpServer limits the totals),
    // and one caller waits in at most half of the room all of them wait in.
    KeyedShare callerShare{6, 12, kShareWait};
    // Requests without an account (sign-ins, sign-ups, public pictures) have workers of their own, a bounded
    // part of the server's (HttpServer sizes it), and share them by client address: kAddressShare at once and
    // kAddressWaiting more. Sign-ins are short and a school's machines may send many at once from one
    // address; their password checks take turns by address again (auth.cpp). The last places of that part
    // go only to addresses with fewer than kAddressFew requests in it, so that strangers flooding from a
    // few addresses leave a further address's sign-in a place.
    KeyedShare addressShare{kAddressShare, kAddressWaiting, kShareWait};
    static constexpr int kAddressShare = 16;
    static constexpr int kAddressWaiting = 16;
    static constexpr int kAddressFew = 2;
    // A caller's requests that take its school's lock (tavro_lock_school) run one at a time and wait for
    // one another here, holding no database connection; the database's own wait for the lock gets what is
    // left of kSchoolLockWait.
    KeyedShare schoolLocks{1, 0, kSchoolLockWait};

    // Bodies the edge writes to files for signed-in accounts, from its question to the request's end: which
    // of them may take the last places the edge keeps (body_places.h).
    BodyPlaces fileBodies;

    // What one school's files may take in all, in bytes (0: no bound): an upload past it is refused with
    // 413 before its body is read when its length says so, else as soon as what arrived passes it.
    static constexpr long long kDefaultStorageQuota = 100ll << 20;
    long long storageQuotaBytes = kDefaultStorageQuota;
    // What the files of all accounts signed up from one client address may take together (an address may
    // make an account, and so a school, every two minutes), and what all files may take on this server's
    // disk (0: no bound). The last quarter of the server's bound goes only to addresses whose accounts hold
    // no more than one school's quota, so that strangers filling the disk leave a school its pictures.
    static constexpr long long kDefaultStoragePerAddress = 500ll << 20;
    static constexpr long long kDefaultStorageTotal = 10ll << 30;
    long long storagePerAddressBytes = kDefaultStoragePerAddress;
    long long storageTotalBytes = kDefaultStorageTotal;
    // Files one account may hold (0: no bound): with the quotas counting each file's disk blocks, what a
    // stranger's many small files cost the server stays bounded.
    static constexpr int kDefaultStorageFiles = 10000;
    int storageFilesPerAccount = kDefaultStorageFiles;

    std::filesystem::path outboxDir() const { return dataDir / "outbox"; }
    std::filesystem::path storageDir() const { return dataDir / "storage"; }
};
