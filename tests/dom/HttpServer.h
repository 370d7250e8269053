// HttpServer.h - an HTTP server on 127.0.0.1 for the tests that load over
// the network. It serves the files of one directory, answers other paths
// with 404, and lets a test answer a path itself (slowly, without end, or
// with what it likes). The server starts in the constructor and stops in
// the destructor; a handler that waits stops waiting then.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace domtest {

class HttpServer {
public:
    explicit HttpServer(std::string root);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The URL of a path under the root ("a/b.xml", "x?y=1").
    std::string Url(const std::string& name) const;

    // What a handler writes to: the connection of one request.
    class Connection {
    public:
        // False once the client has gone.
        bool Send(const std::string& bytes);
        // Waits; false when the client hangs up or the server stops first.
        bool Pause(int milliseconds);

    private:
        friend class HttpServer;
        Connection(int fd, const std::atomic<bool>& bStop) : m_fd(fd), m_bStop(bStop) {}
        int m_fd;
        const std::atomic<bool>& m_bStop;
    };
    using Handler = std::function<void(Connection&)>;
    // Answers requests for the path (without its query) with the handler.
    void Handle(const std::string& path, Handler handler);
    // The request targets received so far, path and query, in order.
    std::vector<std::string> Requests() const;

private:
    void Run();
    std::string m_root;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<std::string> m_requests;
    void* m_thread = nullptr;
};

}  // namespace domtest
