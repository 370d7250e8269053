// HttpServer.cpp - the loopback HTTP server of the network tests.
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace domtest {

// Listens on a loopback port and answers on one background thread, one connection at a time, so a
// slow handler holds up later requests. The kernel picks the port, and Url puts it into addresses.
// Run records the request target, then hands the connection to the handler set for its path or
// answers from the root directory. The mutex guards the handlers and the record, which the test's
// thread shares with Run; m_bStop ends the waits in Pause.
HttpServer::HttpServer(std::string root) : m_root(std::move(root)) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    listen(m_listen, 8);
    // Started last, because Run accepts on m_listen at once.
    m_thread = new std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
    // The flag goes first, so a handler in Pause gives up; shutdown then wakes a blocked accept.
    // The join has to finish before the members that Run uses are destroyed.
    m_bStop = true;
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    auto* t = static_cast<std::thread*>(m_thread);
    t->join();
    delete t;
}

std::string HttpServer::Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
}

void HttpServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers["/" + path] = std::move(handler);
}

std::vector<std::string> HttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool HttpServer::Connection::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes; the next round sends the rest. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of a SIGPIPE.
        ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool HttpServer::Connection::Pause(int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!m_bStop) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
        // Slices of at most 100 ms let the loop see m_bStop soon: a pause of 250 ms waits about
        // 100, 100 and 50.
        int rc = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        if (rc > 0 && (p.revents & POLLIN)) {
            char c;
            if (recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
        }
    }
    return false;
}

void HttpServer::Run() {
    for (;;) {
        int c = accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string target;
        // In "GET /x?y=1 HTTP/1.1" the second space is at 10, so six characters give "/x?y=1", and
        // the path becomes "/x". A request other than GET leaves both empty.
        if (request.compare(0, 4, "GET ") == 0) target = request.substr(4, request.find(' ', 4) - 4);
        std::string path = target.substr(0, target.find('?'));
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(target);
            auto it = m_handlers.find(path);
            // Copied, so the lock is free while the handler runs and the test can call Requests
            // meanwhile.
            if (it != m_handlers.end()) handler = it->second;
        }
        if (handler) {
            Connection connection(c, m_bStop);
            handler(connection);
            close(c);
            continue;
        }
        std::string file = m_root + path;
        std::string body, status = "200 OK";
        if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
            status = "404 Not Found";
            body = "not found";
        } else {
            std::ifstream in(file, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            body = ss.str();
        }
        std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        send(c, response.data(), response.size(), MSG_NOSIGNAL);
        close(c);
    }
}

}  // namespace domtest
