/*
 * Relays bytes between pairs of Unix stream sockets, one pair per client. start() prepares the
 * descriptors on the caller's thread and then starts run(), whose poll loop alone owns the pairs.
 * The destructor ends that loop through a pipe and joins the thread before it closes what the loop
 * was using. While the thread runs, the two threads share just the atomic counter and fields that
 * no longer change.
 */
#pragma once

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorix::test {

inline int unixSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

inline sockaddr_un socketAddress(const QByteArray& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    return address;
}

// A bus daemon slow to let clients in: a relay on its own thread between a socket of its own and the real
// daemon's, which holds each connection `hold` long before the first byte passes (the handshake, and so
// QDBusConnection::systemBus() waits that long), then passes everything both ways.
class SlowBus final
{
public:
    ~SlowBus()
    {
        // No thread was started, so there is nobody to wake or join.
        if (!_relay.joinable())
            return;
        const char stop = 's';
        (void)::write(_wake[1], &stop, 1);
        // Must come before the closes: the relay may still be polling these descriptors, and a
        // closed number can be reused for another file.
        _relay.join();
        ::close(_wake[0]);
        ::close(_wake[1]);
        ::close(_listening);
    }

    // Call it at most once with success, since assigning to a running std::thread terminates the
    // program. bind() fails when something already exists at the path, and the result is then
    // false.
    bool start(const QByteArray& path, const QByteArray& daemonPath, std::chrono::milliseconds hold)
    {
        _daemon = daemonPath;
        _hold = hold;
        _listening = unixSocket();
        const sockaddr_un address = socketAddress(path);
        if (_listening < 0 || ::bind(_listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listening, 8) != 0 || ::pipe2(_wake, O_CLOEXEC) != 0)
            return false;
        // Started last, because run() reads _daemon, _hold and the descriptors without a lock.
        _relay = std::thread([this] { run(); });
        return true;
    }

    // Connections let in so far.
    int accepted() const { return _accepted; }

private:
    struct Pair
    {
        int client;
        int daemon;
        std::chrono::steady_clock::time_point open; // bytes pass from then on
    };

    void run()
    {
        std::vector<Pair> pairs;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            // Rebuilt on every round in a fixed layout: the wake pipe, the listening socket, then
            // two entries per pair. The client of pairs[1] is watched[4] and its daemon side
            // watched[5].
            std::vector<pollfd> watched{{_wake[0], POLLIN, 0}, {_listening, POLLIN, 0}};
            // -1 waits without limit, which is right as long as no pair is being held.
            int timeout = -1;
            for (const Pair& pair : pairs) {
                if (pair.open > now) {
                    // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and
                    // spin until the hold ends.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(pair.open - now).count();
                    timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
                    // poll() ignores negative descriptors, so a held pair keeps its two places and
                    // the index arithmetic below stays valid. Bytes the client has already sent
                    // wait in its socket.
                    watched.push_back({-1, 0, 0});
                    watched.push_back({-1, 0, 0});
                } else {
                    watched.push_back({pair.client, POLLIN, 0});
                    watched.push_back({pair.daemon, POLLIN, 0});
                }
            }
            if (::poll(watched.data(), nfds_t(watched.size()), timeout) < 0 && errno != EINTR)
                return;
            if (watched[0].revents)
                break;
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd& ready = watched[2 + 2 * i + size_t(side)];
                    // Any event counts, not only POLLIN: after a hang-up, read() returns the
                    // remaining bytes first and then 0.
                    if (ready.fd < 0 || !ready.revents)
                        continue;
                    const int to = side == 0 ? pairs[i].daemon : pairs[i].client;
                    const ssize_t got = ::read(ready.fd, buffer.data(), buffer.size());
                    // An end of stream, an error or a failed send on either side ends the whole
                    // pair, and the other side is then skipped.
                    open = got > 0 && passOn(to, buffer.data(), size_t(got));
                }
                if (open) {
                    kept.push_back(pairs[i]);
                } else {
                    ::close(pairs[i].client);
                    ::close(pairs[i].daemon);
                }
            }
            pairs = std::move(kept);
            // Handled after the pairs, because watched has no entries for a pair added in this
            // round.
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(_listening, nullptr, nullptr, SOCK_CLOEXEC);
                const int daemon = unixSocket();
                const sockaddr_un address = socketAddress(_daemon);
                if (client >= 0 && daemon >= 0 &&
                    ::connect(daemon, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    // The hold counts from the moment of acceptance, separately for each client.
                    pairs.push_back({client, daemon, std::chrono::steady_clock::now() + _hold});
                    ++_accepted;
                } else {
                    ::close(client);
                    ::close(daemon);
                }
            }
        }
        for (const Pair& pair : pairs) {
            ::close(pair.client);
            ::close(pair.daemon);
        }
    }

    // send() may take only part of the data, so the loop goes on from where it stopped: 3000 of
    // 5000 bytes sent leaves 2000 for the next turn.
    static bool passOn(int to, const char* bytes, size_t size)
    {
        while (size > 0) {
            // Without MSG_NOSIGNAL, writing to a side that has gone would raise SIGPIPE and by
            // default end the test process.
            const ssize_t sent = ::send(to, bytes, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= size_t(sent);
        }
        return true;
    }

    QByteArray _daemon;
    std::chrono::milliseconds _hold{0};
    int _listening = -1;
    int _wake[2] = {-1, -1};
    // Written by the relay thread and read by the test's; it counts a client only once the
    // daemon's side is connected too.
    std::atomic<int> _accepted{0};
    std::thread _relay;
};

} // namespace quorix::test
