#pragma once

#include "backend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}

// /storage/v1: upload (POST, or PUT / x-upsert: true to replace) into a bucket and public reads. The
// object row is written under the caller's role and claims, so the storage policies of db/policies.sql
// decide who may write where; the file goes under <data>/storage/<bucket>/<path> once the row is accepted.
namespace storage {

// Reads the body itself (through `body`), once the caller, the path and the school's storage quota allow it.
void upload(Backend& backend, const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& body, const std::string& bucket, const std::string& path);
// The edge's question before it takes an upload's body: the 413 the upload would get (its JSON) when the
// declared length of a POST or PUT passes the school's room; nothing when it does not, and the upload itself
// then refuses whatever else it must.
std::optional<std::string> uploadRoomRefusal(Backend& backend, const httplib::Request& request,
                                             const std::string& method, const std::string& length,
                                             const std::string& bucket, const std::string& path);
void readPublic(Backend& backend, const httplib::Request& request, httplib::Response& response,
                const std::string& bucket, const std::string& path);

// At start, before any request: the bytes an upload wrote beside its file and never renamed into place (the
// server was killed, or failed, around its commit) are put in place when its row was committed with them
// (their eTag), else removed.
void sweepLeftovers(Backend& backend);

// Frees, now and then, the pictures that no row has referred to for a day (replaced logos and subject
// pictures, uploads never saved), on a thread of its own while it lives; the first time at once.
class UnusedPictures {
public:
    explicit UnusedPictures(Backend& backend);
    ~UnusedPictures();
    UnusedPictures(const UnusedPictures&) = delete;
    UnusedPictures& operator=(const UnusedPictures&) = delete;

    static constexpr std::chrono::hours kUnusedFor{24};
    static constexpr std::chrono::hours kEvery{1};

private:
    bool stopping();

    Backend& m_backend;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

// An object path is safe when it is relative, has no empty, "." or ".." segment, and no control
// characters or backslashes.
bool safePath(const std::string& path);

}  // namespace storage
