#pragma once

// A receipt printer on 127.0.0.1 for tests: a thread that accepts connections, keeps every
// byte each one sent and answers real-time status queries (DLE EOT n) from a table, by default
// as a printer that is on line with paper (an empty table: a printer that never answers). It
// can drop the first connection at once (a printer that was switched off and on), drop every
// connection at a moment the test chooses, or hang up on the next job it is sent, losing it.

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
#include <vector>

class TTcpPrinterPeer {
public:
    // The answers of a printer on line, cover closed, paper present.
    static std::map<int, char> Ready() { return {{1, 0x12}, {2, 0x12}, {4, 0x12}}; }

    explicit TTcpPrinterPeer(std::map<int, char> status = Ready(), bool dropFirst = false)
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
    // The next bytes that are more than status queries (a job) reach a printer that hangs up
    // at once: the job is lost (not kept), nothing is answered, the connection is closed.
    void HangUpOnNextJob() { hangUp_ = true; }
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
        struct Client {
            int fd;
            int index;  // in received_
        };
        QList<Client> clients;
        int accepted = 0;
        while (!stop_) {
            if (drop_.exchange(false)) {
                for (const Client& c : clients) ::close(c.fd);
                clients.clear();
            }
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listen_, nullptr, nullptr);
                if (c >= 0 && dropFirst_ && accepted++ == 0) {
                    ::close(c);
                } else if (c >= 0) {
                    std::lock_guard<std::mutex> g(m_);
                    clients.append({c, int(received_.size())});
                    received_.append(QByteArray());
                }
            }
            QList<int> gone;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) continue;
                const QByteArray got(buf, n);
                QByteArray reply;
                QByteArray job;  // what is not a status query
                for (qsizetype k = 0; k < got.size(); ++k) {
                    if (got[k] == 0x10 && k + 2 < got.size() && got[k + 1] == 0x04) {
                        if (status_.count(got[k + 2])) reply += status_.at(got[k + 2]);
                        k += 2;
                    } else {
                        job += got[k];
                    }
                }
                if (!job.isEmpty() && hangUp_.exchange(false)) {
                    ::close(fds[i].fd);
                    gone.append(fds[i].fd);
                    continue;
                }
                {
                    std::lock_guard<std::mutex> g(m_);
                    received_[clients[int(i) - 1].index].append(got);
                }
                if (!reply.isEmpty())
                    (void)!::send(fds[i].fd, reply.constData(), reply.size(), MSG_NOSIGNAL);
            }
            clients.removeIf([&](const Client& c) { return gone.contains(c.fd); });
        }
        for (const Client& c : clients) ::close(c.fd);
    }

    std::map<int, char> status_;
    bool dropFirst_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<bool> hangUp_{false};
    std::mutex m_;
    QList<QByteArray> received_;
    std::thread thread_;
};
