#pragma once

// A receipt printer on 127.0.0.1 for tests: a thread that accepts connections, keeps every
// byte each one sent, answers real-time status queries (DLE EOT n) from a table, and can drop
// the first connection at once (a printer that was switched off and on).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

class TTcpPrinterPeer {
public:
    explicit TTcpPrinterPeer(std::map<int, char> status = {}, bool dropFirst = false)
        : status_(std::move(status)), dropFirst_(dropFirst) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TTcpPrinterPeer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }
    // Closes every connection at once, as a printer switched off and on between two jobs.
    void DropConnections() { drop_ = true; }
    // Bytes of each connection, in order of connection.
    QList<QByteArray> Connections() {
        std::lock_guard<std::mutex> g(m_);
        return received_;
    }
    QByteArray All() {
        QByteArray all;
        for (const QByteArray& c : Connections()) all += c;
        return all;
    }

private:
    void Run() {
        QList<int> clients;
        int accepted = 0;
        while (!stop_) {
            if (drop_.exchange(false)) {
                for (int c : clients) ::close(c);
                clients.clear();
            }
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listen_, nullptr, nullptr);
                if (c >= 0 && dropFirst_ && accepted++ == 0) {
                    ::close(c);
                } else if (c >= 0) {
                    clients.append(c);
                    std::lock_guard<std::mutex> g(m_);
                    received_.append(QByteArray());
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) continue;
                QByteArray reply;
                {
                    std::lock_guard<std::mutex> g(m_);
                    received_[int(i) - 1].append(buf, n);
                    for (ssize_t k = 0; k + 2 < n; ++k)
                        if (buf[k] == 0x10 && buf[k + 1] == 0x04 && status_.count(buf[k + 2]))
                            reply += status_.at(buf[k + 2]);
                }
                if (!reply.isEmpty()) (void)!::write(fds[i].fd, reply.constData(), reply.size());
            }
        }
        for (int c : clients) ::close(c);
    }

    std::map<int, char> status_;
    bool dropFirst_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::mutex m_;
    QList<QByteArray> received_;
    std::thread thread_;
};
