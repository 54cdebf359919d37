#include "storage.h"

#include "api_error.h"
#include "auth.h"
#include "log.h"
#include "pg.h"
#include "sql_errors.h"

#include <httplib.h>

#include <fcntl.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace storage {

namespace {

void reply(httplib::Response& res, int status, const std::string& error, const std::string& message)
{
    res.status = status;
    res.set_content(Json{{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}}.dump(),
                    "application/json; charset=utf-8");
}

bool safeBucket(const std::string& bucket)
{
    return !bucket.empty() && bucket.size() <= 63 &&
           std::all_of(bucket.begin(), bucket.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_' || c == '.';
           }) &&
           bucket != "." && bucket != "..";
}

// The hexadecimal MD5 of a file's bytes: its eTag, kept in its row's metadata, by which a file written but
// not yet renamed into place is known for the row's own at start (sweepLeftovers).
std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("cannot hash a file");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Where a file's new bytes wait for their row's commit: ".<name>.upload" beside it.
fs::path pendingOf(const fs::path& file)
{
    return file.parent_path() / ("." + file.filename().string() + ".upload");
}

// Writes the bytes beside the file (pendingOf); they replace it only once their row is committed
// (putInPlace), so that a failed or killed transaction leaves the file its row describes.
void writePending(const fs::path& file, const std::string& data)
{
    fs::create_directories(file.parent_path());
    const fs::path tmp = pendingOf(file);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + tmp.string());
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + tmp.string());
}

void putInPlace(const fs::path& file)
{
    fs::rename(pendingOf(file), file);
}

// An object's row and its file change together under the object's lock, from before its transaction until
// its bytes are renamed into place: another write of the same object waits, so that files are renamed into
// place in the order their rows were committed. A lock of the database session (a key of its own kind, by
// the object's name), so that a request waiting for it is seen waiting where requests wait, and a killed
// server's locks end with its connections.
class ObjectLock {
public:
    ObjectLock(PgConnection& c, const std::string& bucket, const std::string& path) : m_c(c), m_key(bucket + "/" + path)
    {
        m_c.exec("select pg_advisory_lock(7411, hashtext($1))", {m_key});
    }
    ~ObjectLock()
    {
        try {
            m_c.exec("select pg_advisory_unlock(7411, hashtext($1))", {m_key});
        } catch (const std::exception&) {
        }
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    PgConnection& m_c;
    std::string m_key;
};

// The school a path is filed under ("schools/<id>/…", "subjects/<id>/…"), whose quota it counts against;
// empty for another path (which the storage policies refuse).
std::string schoolOfPath(const std::string& path)
{
    const size_t first = path.find('/');
    if (first == std::string::npos)
        return {};
    const std::string folder = path.substr(0, first);
    const size_t second = path.find('/', first + 1);
    if ((folder != "schools" && folder != "subjects") || second == std::string::npos)
        return {};
    return path.substr(first + 1, second - first - 1);
}

// The request's role and claims for the rest of the transaction.
void actAs(PgConnection& c, const Json& claims)
{
    c.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
           {claims.dump()});
}

// The bytes a file of `size` is counted for: the 4096-byte disk blocks it takes, at least one, as the
// database's totals count stored files (storage.charged_bytes).
constexpr long long kBlock = 4096;
long long charged(long long size)
{
    return std::max(1ll, (std::max(0ll, size) + kBlock - 1) / kBlock) * kBlock;
}

// The bound an upload meets first, and the room it leaves (in counted bytes; none once the account holds
// its number of files).
enum class Bound { School, Address, Server, Files };

struct Room {
    long long bytes = std::numeric_limits<long long>::max();
    Bound bound = Bound::School;
    long long limit = 0;  // the bound's figure

    void narrow(long long left, Bound b, long long figure)
    {
        if (left < bytes) {
            bytes = left;
            bound = b;
            limit = figure;
        }
    }
};

struct OverRoom {
    Room room;
};

std::string overRoomBody(const Room& room)
{
    const long long left = std::max(0ll, room.bytes);
    const std::string figures = std::to_string(room.limit) + " bytes in all; " + std::to_string(left) + " bytes are left.";
    Json body = {{"statusCode", "413"}, {"error", "Payload too large"}};
    switch (room.bound) {
    case Bound::School:
        body["code"] = "storage_quota_exceeded";
        body["message"] = "The school's storage quota has no room for this file";
        body["details"] = "The school's files may take " + figures;
        // Pictures replaced at their place were freed for this upload already: what is left is shown by the
        // school's rows, or waits its day for the save of a logo or subject it was uploaded for.
        body["hint"] = "Choose a smaller picture, or take pictures off the school's logos or subjects and save: a "
                       "picture no row shows is freed for new ones at once when a newer one has taken its place, "
                       "else a day after its upload.";
        break;
    case Bound::Address:
        body["code"] = "storage_address_quota_exceeded";
        body["message"] = "The accounts signed up from this address have no room left for this file";
        body["details"] = "The files of all accounts signed up from one address may take " + figures;
        body["hint"] = "Delete or replace some pictures of these accounts' schools, then try again.";
        break;
    case Bound::Server:
        body["code"] = "storage_full";
        body["message"] = "The server has no room left for this file";
        body["details"] = "All files on this server may take " + figures;
        body["hint"] = "Ask the server's operator to make room, then try again.";
        break;
    case Bound::Files:
        body["code"] = "storage_files_exceeded";
        body["message"] = "The account holds as many files as it may";
        body["details"] = "One account may hold " + std::to_string(room.limit) + " files.";
        body["hint"] = "Replace one of the school's pictures instead of adding another.";
        break;
    }
    body["quota"] = room.limit;
    body["room"] = left;
    return body.dump();
}

void overRoom(httplib::Response& res, const Room& room)
{
    res.status = 413;
    res.set_content(overRoomBody(room), "application/json; charset=utf-8");
}

// What an upload finds stored, but for the file it replaces (storage.room_of): the bytes of the path's
// school, the account's files, the bytes of the whole server and of the accounts signed up from the caller's
// address (the caller's own when its address is not known: an account made before addresses were kept, or
// by the server), and the name of that group. Read from totals kept with the files' rows: a few rows,
// however many files are stored.
struct Usage {
    long long school = 0;
    long long files = 0;
    long long total = 0;
    long long address = 0;
    std::string group;
};

Usage usage(PgConnection& c, const std::string& user, const std::string& bucket, const std::string& path)
{
    const PgResult r = c.execPrepared("select school_bytes::text, account_files::text, total_bytes::text, "
                                      "address_bytes::text, address_group from storage.room_of($1::uuid, $2, $3)",
                                      {user, bucket, path});
    return {std::stoll(r.text(0, 0)), std::stoll(r.text(0, 1)), std::stoll(r.text(0, 2)), std::stoll(r.text(0, 3)),
            r.text(0, 4)};
}

// Uploads that found room and are not stored yet: the room of those sent meanwhile counts them.
struct Bookings {
    std::mutex mutex;
    long long total = 0;
    std::map<std::string, long long> byGroup;  // only groups with an upload in progress
};

Bookings& bookings()
{
    static Bookings b;
    return b;
}

bool sharedBounds(const Backend& b)
{
    return b.storagePerAddressBytes > 0 || b.storageTotalBytes > 0;
}

// The room the server's bound and the address's leave, uploads in progress counted.
Room sharedRoom(const Backend& b, const Usage& u, long long bookedTotal, long long bookedGroup)
{
    Room room;
    const long long address = u.address + bookedGroup;
    if (b.storagePerAddressBytes > 0)
        room.narrow(b.storagePerAddressBytes - address, Bound::Address, b.storagePerAddressBytes);
    if (b.storageTotalBytes > 0) {
        const bool holdsLittle = b.storageQuotaBytes <= 0 || address <= b.storageQuotaBytes;
        const long long open = holdsLittle ? b.storageTotalBytes : b.storageTotalBytes - b.storageTotalBytes / 4;
        room.narrow(open - u.total - bookedTotal, Bound::Server, b.storageTotalBytes);
    }
    return room;
}

// An upload's place among those in progress, held until it is stored or refused.
class Booking {
public:
    Booking() = default;
    Booking(const Booking&) = delete;
    Booking& operator=(const Booking&) = delete;
    ~Booking()
    {
        if (m_bytes == 0)
            return;
        Bookings& k = bookings();
        std::lock_guard lock(k.mutex);
        k.total -= m_bytes;
        if ((k.byGroup[m_group] -= m_bytes) <= 0)
            k.byGroup.erase(m_group);
    }

    // Books `bytes` for the caller when the shared bounds leave room for them; else the room they leave.
    std::optional<Room> book(Backend& b, const std::string& user, const std::string& bucket, const std::string& path,
                             long long bytes)
    {
        if (!sharedBounds(b))
            return std::nullopt;
        Bookings& k = bookings();
        // One reading at a time, so that an upload stored between another's reading and its booking is never
        // missed by both: a few rows read, however many files are stored.
        auto lease = b.connectionFor(*b.admin, user);
        std::lock_guard lock(k.mutex);
        const Usage u = usage(*lease, user, bucket, path);
        const auto booked = k.byGroup.find(u.group);
        const Room room = sharedRoom(b, u, k.total, booked == k.byGroup.end() ? 0 : booked->second);
        if (bytes > room.bytes)
            return room;
        k.total += bytes;
        k.byGroup[u.group] += bytes;
        m_group = u.group;
        m_bytes = bytes;
        return std::nullopt;
    }

private:
    std::string m_group;
    long long m_bytes = 0;
};

// A picture of bucket school-assets that no row refers to, found to be freed: its counted bytes, and whether
// it counts against the caller's number of files and the bytes of the caller's address.
struct Unused {
    std::string id;
    std::string name;
    long long bytes = 0;
    bool callers = false;
    bool callersAddress = false;
};

// Frees pictures of bucket school-assets that no row refers to (a logo or a subject picture replaced, an
// upload never saved) and that were last written more than a day ago: a picture just uploaded waits for
// the row that will show it (a logo is saved with the school's settings, later), and is never taken for
// unused before. With `forRoom` (an upload needs the room), only the newest of those at one place
// (storage.picture_place: a logo's, a subject's) waits its day: the older ones there were replaced before
// they were saved, or were saved and replaced since, and go at once. Of `school` only (all schools when
// empty), the oldest first, at most `most` of them (none: every one); `choose` says how many of those found,
// in that order, go (0: none). What is in use is read once, and the rows found are held until they are
// deleted, their files removed, in one transaction: a row being written (an upload of the path in progress)
// is skipped, an upload of a path being freed waits on its row and writes its file after the removal, and a
// file is never removed under a row. A row left by a failure is freed the next time. `user` is the caller
// whose room is made (empty: none). Returns the bytes freed.
long long freeUnused(PgConnection& c, const fs::path& storageDir, const std::string& school, const std::string& user,
                     bool forRoom, std::optional<long long> most,
                     const std::function<size_t(const std::vector<Unused>&)>& choose)
{
    static const std::string bucket = "school-assets";
    const std::optional<std::string> caller = user.empty() ? std::nullopt : std::optional<std::string>(user);
    const auto [freed, count] = inTransaction(c, [&] {
        const PgResult found = c.exec(
            "with used as materialized (select u.name from storage.pictures_in_use() u), "
            "me as (select signup_address from auth.users where id = $3::uuid and signup_address is not null), "
            "mine as (select u.id from auth.users u join me on u.signup_address = me.signup_address "
            "         union select $3::uuid where $3 is not null), "
            // The unused ones, each with its rank at its place when it counts: 1 for the newest there.
            "unused as (select o.id, " +
                std::string(forRoom ? "row_number() over (partition by storage.picture_place(o.name) "
                                      "order by o.updated_at desc, o.name desc)"
                                    : "1") +
                " as newer from storage.objects o where o.bucket_id = $1 "
            "           and ($2 = '' or storage.school_of(o.name) = $2) "
            "           and not exists (select 1 from used where used.name = o.name)) "
            "select o.id::text, o.name, storage.charged_bytes((o.metadata ->> 'size')::bigint)::text, "
            "coalesce(o.owner = $3::uuid, false), coalesce(o.owner in (select id from mine), false) "
            "from storage.objects o join unused n on n.id = o.id "
            "where o.updated_at < now() - make_interval(secs => $4::bigint) or ($6::boolean and n.newer > 1) "
            "order by o.updated_at, o.name limit $5::bigint for update of o skip locked",
            {bucket, school, caller,
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(UnusedPictures::kUnusedFor).count()),
             most ? std::optional<std::string>(std::to_string(*most)) : std::nullopt, forRoom ? "true" : "false"});
        std::vector<Unused> unused;
        for (int i = 0; i < found.rows(); ++i)
            if (safePath(found.text(i, 1)))
                unused.push_back({found.text(i, 0), found.text(i, 1), std::stoll(found.text(i, 2)),
                                  found.value(i, 3) == "t", found.value(i, 4) == "t"});
        const size_t chosen = std::min(choose(unused), unused.size());
        std::string ids = "{";
        long long bytes = 0;
        for (size_t i = 0; i < chosen; ++i) {
            ids += (i ? "," : "") + unused[i].id;
            bytes += unused[i].bytes;
        }
        if (chosen == 0)
            return std::pair<long long, size_t>{0, 0};
        c.exec("delete from storage.objects where id = any($1::uuid[])", {ids + "}"});
        for (size_t i = 0; i < chosen; ++i) {
            std::error_code ignored;
            fs::remove(storageDir / bucket / unused[i].name, ignored);
        }
        return std::pair<long long, size_t>{bytes, chosen};
    });
    if (freed > 0)
        logLine("storage: freed " + std::to_string(freed) + " bytes of " + std::to_string(count) +
                " pictures no row refers to" + (school.empty() ? std::string() : " (school " + school + ")"));
    return freed;
}

// What an upload's room is figured from: what is stored (Usage) and the bytes booked by the uploads in
// progress, of all and of the caller's group.
struct Reading {
    Usage usage;
    long long bookedTotal = 0;
    long long bookedGroup = 0;
};

Reading readRoom(const Backend& b, PgConnection& c, const std::string& user, const std::string& bucket,
                 const std::string& path)
{
    if (!sharedBounds(b))
        return {usage(c, user, bucket, path)};
    Bookings& k = bookings();
    std::lock_guard lock(k.mutex);
    Reading r{usage(c, user, bucket, path), k.total};
    const auto booked = k.byGroup.find(r.usage.group);
    r.bookedGroup = booked == k.byGroup.end() ? 0 : booked->second;
    return r;
}

// What the school of `path` has left of its quota for a file there (replacing any file at `path`), whether
// the account may hold one more file, and what the server's and the address's bounds leave; no bound when
// the server has none or the path is of no school.
Room roomOf(const Backend& b, const std::string& school, const Reading& r)
{
    Room room;
    if (b.storageQuotaBytes > 0 && !school.empty())
        room.narrow(b.storageQuotaBytes - r.usage.school, Bound::School, b.storageQuotaBytes);
    if (b.storageFilesPerAccount > 0 && r.usage.files >= b.storageFilesPerAccount)
        room.narrow(0, Bound::Files, b.storageFilesPerAccount);
    if (sharedBounds(b)) {
        const Room shared = sharedRoom(b, r.usage, r.bookedTotal, r.bookedGroup);
        room.narrow(shared.bytes, shared.bound, shared.limit);
    }
    return room;
}

Room roomFor(Backend& b, const Json& claims, const std::string& bucket, const std::string& path)
{
    const std::string user = claims.value("sub", "");
    auto lease = b.connectionFor(*b.admin, user);
    return roomOf(b, schoolOfPath(path), readRoom(b, *lease, user, bucket, path));
}

// The room for an upload of `needed` counted bytes (0: not known): when the school's quota or the account's
// number of files would refuse it, the school's pictures that no row refers to (and that are older than a
// day: see freeUnused) are freed first, the oldest first, as many as it takes, so that only pictures in use
// count, and the room is read again. Nothing is freed when freeing them all would still leave too little
// room (by any bound), nor for another than the school's owner.
Room roomMadeFor(Backend& b, const Json& claims, const std::string& bucket, const std::string& path, long long needed)
{
    const Room room = roomFor(b, claims, bucket, path);
    const std::string school = schoolOfPath(path);
    const std::string user = claims.value("sub", "");
    if (school.empty() || user.empty() || bucket != "school-assets" || needed <= room.bytes ||
        (room.bound != Bound::School && room.bound != Bound::Files))
        return room;
    {
        auto lease = b.connectionFor(*b.admin, user);
        PgConnection& c = *lease;
        if (c.exec("select 1 from public.schools where id::text = $1 and owner_id::text = $2", {school, user})
                .rows() == 0)
            return room;
        const auto enough = [&](const std::vector<Unused>& found) -> size_t {
            // The room as it would be with the first pictures found gone, one more at a time.
            Reading r = readRoom(b, c, user, bucket, path);
            for (size_t i = 0; i < found.size(); ++i) {
                if (found[i].name == path)
                    continue;  // the file the upload replaces, which its room leaves out already
                r.usage.school -= found[i].bytes;
                r.usage.total -= found[i].bytes;
                if (found[i].callers)
                    --r.usage.files;
                if (found[i].callersAddress)
                    r.usage.address -= found[i].bytes;
                if (roomOf(b, school, r).bytes >= needed)
                    return i + 1;
            }
            return 0;
        };
        if (freeUnused(c, b.storageDir(), school, user, true, std::nullopt, enough) == 0)
            return room;
    }
    return roomFor(b, claims, bucket, path);
}

// The picture type its first bytes show (PNG, JPEG, WebP, GIF), or none: what a file of the pictures'
// bucket is stored and served as, whatever its upload declared.
std::string pictureType(const std::string& data)
{
    const auto starts = [&](size_t at, std::string_view magic) {
        return data.size() >= at + magic.size() && std::string_view(data).substr(at, magic.size()) == magic;
    };
    if (starts(0, "\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (starts(0, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts(0, "RIFF") && starts(8, "WEBP"))
        return "image/webp";
    if (starts(0, "GIF87a") || starts(0, "GIF89a"))
        return "image/gif";
    return {};
}

// A length the client declared, counted in disk blocks (0: none declared).
long long lengthCharged(const std::string& length)
{
    return length.empty() ? 0 : charged(std::strtoll(length.c_str(), nullptr, 10));
}

// A length the client declared, past `room` once counted in disk blocks.
bool lengthPasses(const std::string& length, long long room)
{
    return !length.empty() && lengthCharged(length) > room;
}

}  // namespace

// A file name holds at most 255 bytes, and an upload is first written as ".<name>.upload".
constexpr size_t kMaxSegmentBytes = 255 - 8;

std::optional<std::string> uploadRoomRefusal(Backend& b, const httplib::Request& req, const std::string& method,
                                             const std::string& length, const std::string& bucket,
                                             const std::string& path)
{
    if ((method != "POST" && method != "PUT") || !safeBucket(bucket) || !safePath(path))
        return std::nullopt;
    Json claims;
    try {
        claims = auth::requestClaims(b, req);
    } catch (const ApiError&) {
        return std::nullopt;
    }
    if (claims.value("role", "") != "authenticated")
        return std::nullopt;
    const Room room = roomMadeFor(b, claims, bucket, path, lengthCharged(length));
    if (!lengthPasses(length, room.bytes))
        return std::nullopt;
    return overRoomBody(room);
}

bool safePath(const std::string& path)
{
    if (path.empty() || path.size() > 1024 || path.front() == '/')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == ".." || seg.size() > kMaxSegmentBytes)
            return false;
        start = end + 1;
    }
    return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; });
}

void upload(Backend& b, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body,
            const std::string& bucket, const std::string& path)
{
    if (!safeBucket(bucket) || !safePath(path)) {
        reply(res, 400, "InvalidKey", "Invalid key: " + path);
        return;
    }
    Json claims;
    try {
        claims = auth::requestClaims(b, req);
    } catch (const ApiError& e) {
        reply(res, 400, "Unauthorized", e.what());
        return;
    }
    if (claims.value("role", "") != "authenticated") {
        reply(res, 403, "Unauthorized", "new row violates row-level security policy");
        return;
    }
    const bool upsert = req.method == "PUT" || req.get_header_value("x-upsert") == "true";
    // Objects are files: one cannot lie under another object, nor where a folder of others is.
    {
        const fs::path root = b.storageDir() / bucket;
        fs::path at = root;
        std::error_code ec;
        const fs::path relative(path);
        for (auto it = relative.begin(); it != relative.end(); ++it) {
            at /= *it;
            const bool last = std::next(it) == relative.end();
            const auto status = fs::symlink_status(at, ec);
            if ((!last && fs::exists(status) && !fs::is_directory(status)) || (last && fs::is_directory(status))) {
                reply(res, 400, "InvalidKey", "Invalid key: " + path + " conflicts with an existing object");
                return;
            }
        }
    }

    // The school's quota and the address's and server's bounds, before anything of the body is read (the
    // edge asked already, before it took the body: see uploadRoomRefusal): a length that does not fit is
    // refused at once, and reading stops as soon as what arrived does not.
    const std::string school = schoolOfPath(path);
    const long long quota = b.storageQuotaBytes;
    const Room room = roomMadeFor(b, claims, bucket, path, lengthCharged(req.get_header_value("Content-Length")));
    if (lengthPasses(req.get_header_value("Content-Length"), room.bytes)) {
        overRoom(res, room);
        return;
    }

    // The body is the file; a form upload carries it as its first part.
    std::string data;
    std::string type = req.get_header_value("Content-Type");
    bool pastRoom = false;
    const auto take = [&](const char* bytes, size_t n) {
        if (charged(static_cast<long long>(data.size() + n)) > room.bytes) {
            pastRoom = true;
            return false;
        }
        data.append(bytes, n);
        return true;
    };
    bool read = false;
    if (req.is_multipart_form_data()) {
        int part = 0;
        read = body(
            [&](const httplib::MultipartFormData& header) {
                if (++part == 1)
                    type = header.content_type;
                return true;
            },
            [&](const char* bytes, size_t n) { return part != 1 || take(bytes, n); });
    } else {
        read = body(take);
    }
    if (pastRoom) {
        overRoom(res, room);
        return;
    }
    if (!read)
        return;  // the reading's own refusal (its status is set: too large, cut, malformed)
    // The media type alone, without parameters, in lower case: what the bucket's list is compared with and
    // what the file is served as.
    type = type.substr(0, type.find(';'));
    type.erase(0, type.find_first_not_of(" \t"));
    type.erase(type.find_last_not_of(" \t") + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (type.empty())
        type = "application/octet-stream";
    const std::string picture = pictureType(data);

    try {
        // The server's and the address's bounds, with the uploads sent meanwhile: each found room before its
        // body was read. Booked until the file is stored (or refused), before a connection is taken.
        Booking booking;
        if (const std::optional<Room> left =
                booking.book(b, claims.value("sub", ""), bucket, path, charged(static_cast<long long>(data.size()))))
            throw OverRoom{*left};
        // The caller's share of the connections, as its REST requests take them.
        auto lease = b.connectionFor(*b.requests, claims.value("sub", ""));
        PgConnection& c = *lease;
        const fs::path file = b.storageDir() / bucket / path;
        const ObjectLock objectHeld(c, bucket, path);
        const std::string sql =
            upsert ? "insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, auth.uid(), $3::jsonb) "
                     "on conflict (bucket_id, name) do update set metadata = excluded.metadata, owner = excluded.owner, "
                     "updated_at = now() returning id::text"
                   : "insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, auth.uid(), $3::jsonb) "
                     "returning id::text";
        // Bytes whose transaction failed never reach the file (once renamed, there is nothing left to remove).
        struct DropPending {
            const fs::path& file;
            ~DropPending()
            {
                std::error_code ignored;
                fs::remove(pendingOf(file), ignored);
            }
        } dropPending{file};
        const std::string id = inTransaction(c, [&] {
            actAs(c, claims);
            const PgResult bk = c.exec("select allowed_mime_types is null, $2 = any(allowed_mime_types), "
                                       "$3 = any(allowed_mime_types) from storage.buckets where id = $1",
                                       {bucket, type, picture});
            if (bk.rows() == 0)
                throw ApiError(404, "Bucket not found", "Bucket not found");
            // Files are served from this server's own origin: a page or a script must never be among them.
            // A bucket of listed types takes what its bytes are, as that type: a picture declared as
            // another of them is stored as what it is, and bytes that are no such picture are refused.
            const bool anyType = bk.value(0, 0) == "t";
            if (!anyType && bk.value(0, 1) != "t")
                throw ApiError(415, "invalid_mime_type", "mime type " + type + " is not supported");
            if (!anyType && bk.value(0, 2) != "t")
                throw ApiError(415, "invalid_mime_type",
                               "the file is not a picture of the types this bucket takes (" + type + " declared)");
            const Json metadata = {{"mimetype", anyType ? type : picture}, {"size", data.size()}, {"eTag", md5Hex(data)}};
            // The quota and the account's files again, with the school's other uploads waiting: those sent at
            // once each found room before their bodies were read.
            if ((quota > 0 || b.storageFilesPerAccount > 0) && !school.empty()) {
                c.exec("select pg_advisory_xact_lock(hashtext('tavro.storage ' || $1))", {school});
                const Usage u = usage(c, claims.value("sub", ""), bucket, path);
                Room full;
                if (quota > 0 && charged(static_cast<long long>(data.size())) > quota - u.school)
                    full.narrow(quota - u.school, Bound::School, quota);
                else if (b.storageFilesPerAccount > 0 && u.files >= b.storageFilesPerAccount)
                    full.narrow(0, Bound::Files, b.storageFilesPerAccount);
                if (full.limit != 0)
                    throw OverRoom{full};
            }
            const PgResult r = c.exec(sql, {bucket, path, metadata.dump()});
            // Written before the commit, renamed into place after it: a row is never left without its file,
            // and a file never holds bytes its row does not describe.
            writePending(file, data);
            return r.text(0, 0);
        });
        putInPlace(file);
        res.status = 200;
        res.set_content(Json{{"Key", bucket + "/" + path}, {"Id", id}}.dump(), "application/json; charset=utf-8");
    } catch (const OverRoom& e) {
        overRoom(res, e.room);
    } catch (const ApiError& e) {
        reply(res, e.status, e.code, e.what());
    } catch (const PgError& e) {
        if (e.sqlstate == "23505")
            reply(res, 409, "Duplicate", "The resource already exists");
        else if (e.sqlstate == "42501")
            reply(res, 403, "Unauthorized", "new row violates row-level security policy");
        else {
            logLine("storage upload: " + e.sqlstate + " " + e.what());
            reply(res, 500, "internal", "Internal Server Error");
        }
    }
}

void sweepLeftovers(Backend& b)
{
    const fs::path root = b.storageDir();
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return;
    std::vector<fs::path> pending;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 8 && name.front() == '.' && name.ends_with(".upload") && it->is_regular_file(ec))
            pending.push_back(it->path());
    }
    if (pending.empty())
        return;
    auto lease = b.admin->acquire();
    for (const fs::path& tmp : pending) {
        const std::string name = tmp.filename().string();
        const fs::path file = tmp.parent_path() / name.substr(1, name.size() - 1 - 7);
        const fs::path relative = file.lexically_relative(root);
        const std::string bucket = relative.begin()->string();
        const std::string object = relative.lexically_relative(bucket).generic_string();
        std::string data;
        {
            std::ifstream in(tmp, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const PgResult r = lease->exec("select metadata ->> 'eTag' from storage.objects where bucket_id = $1 and name = $2",
                                       {bucket, object});
        if (r.rows() == 1 && r.text(0, 0) == md5Hex(data)) {
            fs::rename(tmp, file, ec);
            logLine("storage: " + bucket + "/" + object + " put in place, as its row was stored");
        } else {
            fs::remove(tmp, ec);
            logLine("storage: removed the unstored bytes of " + bucket + "/" + object);
        }
    }
}

UnusedPictures::UnusedPictures(Backend& backend) : m_backend(backend)
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            try {
                auto lease = m_backend.admin->acquire();
                const auto all = [](const std::vector<Unused>& found) { return found.size(); };
                while (freeUnused(*lease, m_backend.storageDir(), {}, {}, false, 1000, all) > 0 && !stopping()) {
                }
            } catch (const std::exception& e) {
                logLine(std::string("storage: unused pictures not freed: ") + e.what());
            }
            lock.lock();
            m_stop.wait_for(lock, kEvery, [this] { return m_stopping; });
        }
    });
}

bool UnusedPictures::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

UnusedPictures::~UnusedPictures()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_thread.join();
}

void readPublic(Backend& b, const httplib::Request& req, httplib::Response& res, const std::string& bucket,
                const std::string& path)
{
    if (!safeBucket(bucket) || !safePath(path)) {
        reply(res, 400, "InvalidKey", "Invalid key: " + path);
        return;
    }
    std::string type;
    {
        auto lease = b.admin->acquire();
        // A file stored before its bucket limited the types is served as bytes, never as what it claimed.
        const PgResult r = lease->exec("select case when bk.allowed_mime_types is null "
                                       "or o.metadata->>'mimetype' = any(bk.allowed_mime_types) "
                                       "then coalesce(o.metadata->>'mimetype', 'application/octet-stream') "
                                       "else 'application/octet-stream' end "
                                       "from storage.buckets bk join storage.objects o on o.bucket_id = bk.id "
                                       "where bk.id = $1 and bk.public and o.name = $2",
                                       {bucket, path});
        if (r.rows() == 1)
            type = r.text(0, 0);
    }
    const fs::path file = b.storageDir() / bucket / path;
    // The file as it is now: a later upload replaces it by a rename, and this answer keeps reading the one
    // it opened.
    const int fd = type.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        reply(res, 404, "not_found", "Object not found");
        return;
    }
    const auto size = static_cast<size_t>(st.st_size);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Accept-Ranges", "bytes");

    // One byte range is served; a request for several is answered with the whole file, as a server may
    // (each range may cover the whole file, and their number is bounded only by the header's size).
    size_t offset = 0;
    size_t length = size;
    httplib::Ranges ranges;
    const std::string range = req.get_header_value("Range");
    if (range.rfind("bytes=", 0) == 0 && httplib::detail::parse_range_header(range, ranges) && ranges.size() == 1 &&
        (ranges.front().first >= 0 || ranges.front().second >= 0)) {
        const auto [first, last] = ranges.front();
        if (first >= 0) {
            offset = static_cast<size_t>(first);
            length = last < 0 || static_cast<size_t>(last) >= size ? size - std::min(size, offset)
                                                                    : static_cast<size_t>(last) - offset + 1;
        } else if (last >= 0) {
            length = std::min(size, static_cast<size_t>(last));
            offset = size - length;
        }
        if (offset >= size || length == 0) {
            ::close(fd);
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            reply(res, 416, "InvalidRange", "The range is not satisfiable");
            return;
        }
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                            std::to_string(offset + length - 1) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    if (length == 0) {
        ::close(fd);
        res.set_content("", type.c_str());
        return;
    }
    // Sent as it is read, a piece at a time: an answer holds no more of the file than one piece.
    const std::shared_ptr<int> descriptor(new int(fd), [](int* d) {
        ::close(*d);
        delete d;
    });
    res.set_content_provider(
        length, type,
        [descriptor, offset](size_t at, size_t want, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            const ssize_t n = ::pread(*descriptor, buffer, std::min(want, sizeof buffer),
                                      static_cast<off_t>(offset + at));
            if (n <= 0)
                return false;  // the file shrank: the connection is closed short of the promised length
            return sink.write(buffer, static_cast<size_t>(n));
        });
}

}  // namespace storage
