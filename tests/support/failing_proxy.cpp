#include "failing_proxy.h"

#include <httplib.h>

#include <QUrl>

#include <functional>

#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cstdlib>

namespace {

// Hop-by-hop and length headers are the proxy's own business.
bool forwarded(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower != "host" && lower != "content-length" && lower != "connection" && lower != "transfer-encoding" &&
           lower != "accept-encoding" && lower != "remote_addr" && lower != "remote_port" && lower != "local_addr" &&
           lower != "local_port";
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Shuts the connection between the client's port and this proxy's port down, so that the client reads
// its end closed without an answer (or with only `first` of it). The server's own writes to it then fail,
// and it closes the socket.
void shutDownConnection(int localPort, int peerPort, const std::string& first = {}) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat status {};
        if (fd <= 2 || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        if (portOf(local) == localPort && portOf(peer) == peerPort) {
            if (!first.empty())
                (void)::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(fds);
}

}  // namespace

FailingProxy::FailingProxy(const QString& backendUrl) : m_server(std::make_unique<httplib::Server>()) {
    const QUrl backend(backendUrl);
    m_host = backend.host().toStdString();
    m_backendPort = backend.port();
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const std::string key = req.method + " " + req.path;
        std::string decoded;
        for (const auto& [k, v] : req.params)
            decoded += (decoded.empty() ? "" : "&") + k + "=" + v;
        {
            std::lock_guard lock(m_mutex);
            m_requests << QString::fromStdString(key);
            std::string exchange = req.method + " " + req.target + "\n";
            for (const char* header : {"Accept", "Prefer", "Content-Type"})
                if (req.has_header(header))
                    exchange += std::string(header) + ": " + req.get_header_value(header) + "\n";
            m_exchanges << QString::fromStdString(exchange + "\n" + req.body);
            bool fail = false;
            for (const auto& [path, part] : m_failing)
                fail = fail || (path == key && decoded.find(part) != std::string::npos);
            if (const auto from = m_failFrom.find(key); from != m_failFrom.end())
                fail = fail || m_requests.count(QString::fromStdString(key)) >= from->second;
            if (fail) {
                res.status = 500;  // a failure, not a busy server (which reads as when to try again)
                res.set_content(R"({"code":"PGRST000","message":"injected failure","details":null,"hint":null})",
                                "application/json");
                return;
            }
        }
        bool held = false;
        {
            std::unique_lock lock(m_mutex);
            const int nth = int(m_requests.count(QString::fromStdString(key)));
            const auto holds = [&] {
                for (const auto& [path, part] : m_holding)
                    if (path == key && decoded.find(part) != std::string::npos)
                        return true;
                const auto from = m_holdFrom.find(key);
                return from != m_holdFrom.end() && nth >= from->second;
            };
            if (holds()) {
                held = true;
                ++m_held;
                m_released.wait(lock, [&] { return !holds(); });
                --m_held;
                ++m_inFlight;
            }
        }
        const auto answered = [this, held] {
            if (!held)
                return;
            std::lock_guard lock(m_mutex);
            --m_inFlight;
            m_released.notify_all();
        };
        struct Done {
            std::function<void()> f;
            ~Done() { f(); }
        } done{answered};
        httplib::Client client(m_host, m_backendPort);
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        for (const auto& [name, value] : req.headers)
            if (forwarded(name))
                headers.emplace(name, value);
        std::string target = req.path;
        if (!req.params.empty()) {
            std::string query;
            for (const auto& [k, v] : req.params)
                query += (query.empty() ? "" : "&") + httplib::detail::encode_query_param(k) + "=" +
                         httplib::detail::encode_query_param(v);
            target += "?" + query;
        }
        const std::string type = req.get_header_value("Content-Type");
        httplib::Result r{nullptr, httplib::Error::Unknown};
        if (req.method == "GET")
            r = client.Get(target, headers);
        else if (req.method == "HEAD")
            r = client.Head(target, headers);
        else if (req.method == "POST")
            r = client.Post(target, headers, req.body, type);
        else if (req.method == "PATCH")
            r = client.Patch(target, headers, req.body, type);
        else if (req.method == "PUT")
            r = client.Put(target, headers, req.body, type);
        else if (req.method == "DELETE")
            r = client.Delete(target, headers, req.body, type);
        if (!r) {
            res.status = 502;
            return;
        }
        res.status = r->status;
        for (const auto& [name, value] : r->headers)
            if (forwarded(name) && name != "Content-Type")
                res.set_header(name, value);
        bool cut = false;
        bool close = false;
        bool statusOnly = false;
        {
            std::lock_guard lock(m_mutex);
            if (const auto left = m_cutting.find(key); left != m_cutting.end() && left->second > 0) {
                cut = true;
                --left->second;
            }
            if (const auto left = m_closing.find(key); left != m_closing.end() && left->second > 0) {
                close = true;
                --left->second;
            }
            if (const auto left = m_statusOnly.find(key); left != m_statusOnly.end() && left->second > 0) {
                statusOnly = true;
                --left->second;
            }
        }
        if (statusOnly) {
            // The request has run; the client hears its status line, then the connection closes.
            shutDownConnection(m_port, req.remote_port, "HTTP/1.1 " + std::to_string(r->status) + " Answer\r\n");
            return;
        }
        if (close) {
            // The request has run; the client hears nothing of it.
            shutDownConnection(m_port, req.remote_port);
            return;
        }
        if (cut) {
            // The length promised, then nothing: the connection closes with the answer unfinished.
            res.set_content_provider(r->body.size() + 1, r->get_header_value("Content-Type"),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(r->body, r->get_header_value("Content-Type"));
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    // A write to a connection shut down here must not end the test's process.
    std::signal(SIGPIPE, SIG_IGN);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FailingProxy::~FailingProxy() {
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString FailingProxy::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FailingProxy::failRequests(const QString& methodAndPath, const QString& queryPart) {
    std::lock_guard lock(m_mutex);
    m_failing.insert({methodAndPath.toStdString(), queryPart.toStdString()});
}

void FailingProxy::stopFailing() {
    std::lock_guard lock(m_mutex);
    m_failing.clear();
    m_failFrom.clear();
    m_closing.clear();
    m_statusOnly.clear();
}

void FailingProxy::failFrom(const QString& methodAndPath, int nth) {
    std::lock_guard lock(m_mutex);
    m_failFrom[methodAndPath.toStdString()] = nth;
}

void FailingProxy::holdRequests(const QString& methodAndPath, const QString& queryPart) {
    std::lock_guard lock(m_mutex);
    m_holding.insert({methodAndPath.toStdString(), queryPart.toStdString()});
}

void FailingProxy::holdFrom(const QString& methodAndPath, int nth) {
    std::lock_guard lock(m_mutex);
    m_holdFrom[methodAndPath.toStdString()] = nth;
}

void FailingProxy::cutAnswers(const QString& methodAndPath, int count) {
    std::lock_guard lock(m_mutex);
    m_cutting[methodAndPath.toStdString()] = count;
}

void FailingProxy::closeBeforeAnswer(const QString& methodAndPath, int count) {
    std::lock_guard lock(m_mutex);
    m_closing[methodAndPath.toStdString()] = count;
}

void FailingProxy::closeAfterStatusLine(const QString& methodAndPath, int count) {
    std::lock_guard lock(m_mutex);
    m_statusOnly[methodAndPath.toStdString()] = count;
}

void FailingProxy::cutAnswersOf(const QString& methodAndPath, AnswerCut cut, int count) {
    switch (cut) {
    case AnswerCut::BeforeAnyByte: closeBeforeAnswer(methodAndPath, count); break;
    case AnswerCut::AfterStatusLine: closeAfterStatusLine(methodAndPath, count); break;
    case AnswerCut::AfterHeaders: cutAnswers(methodAndPath, count); break;
    }
}

void FailingProxy::release() {
    std::unique_lock lock(m_mutex);
    m_holding.clear();
    m_holdFrom.clear();
    m_released.notify_all();
    m_released.wait(lock, [&] { return m_held == 0 && m_inFlight == 0; });
}

int FailingProxy::heldCount() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

QStringList FailingProxy::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QStringList FailingProxy::exchanges() const {
    std::lock_guard lock(m_mutex);
    return m_exchanges;
}

void FailingProxy::clearExchanges() {
    std::lock_guard lock(m_mutex);
    m_exchanges.clear();
}
