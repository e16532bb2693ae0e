/*
 * Serves each accepted connection on a pool worker, letting httplib parse and answer requests over
 * a stream that copies the bytes it hands out into a Connection. process_and_close_socket keeps
 * the Connection and the stream on its own stack and publishes the Connection through a
 * thread-local pointer. For each request it waits for data, clears the per-request state and runs
 * httplib, whose handlers use that pointer on the same thread. Flags they set, to drop or to
 * close, are checked once httplib returns, and the socket is closed after the loop.
 */
#include "SimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace quorix::sim {

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveTimeoutMs = 5000;
constexpr int kKeepAliveMaxCount = 100;
constexpr std::size_t kWorkerThreads = 32; // stalled answers hold a worker each

// Set only while process_and_close_socket runs on this thread and null otherwise, so a handler
// must not expect to find its connection from another thread.
thread_local Connection* t_connection = nullptr;

// A hang-up or error counts as ready, so the recv or send that follows reports it at once. A
// signal restarts the poll with the full timeout.
bool pollFor(socket_t sock, short events, int timeoutMs)
{
    pollfd fd{sock, events, 0};
    int rc;
    do {
        rc = ::poll(&fd, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (fd.revents & (events | POLLHUP | POLLERR)) != 0;
}

// For a family other than IPv4 or IPv6, ip becomes empty and port keeps the caller's value.
void describeAddress(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// A buffered socket stream that hands every consumed byte to its Connection.
class RecordingStream final : public httplib::Stream
{
public:
    explicit RecordingStream(Connection& connection)
        : _connection(connection)
    {
    }

    bool is_readable() const override { return pollFor(_connection.socket(), POLLIN, kReadTimeoutMs); }
    bool is_writable() const override
    {
        return !_connection.dropped() && pollFor(_connection.socket(), POLLOUT, kWriteTimeoutMs);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (_connection.dropped())
            return -1;
        // The socket is read only when the buffer is used up. If recv brings 300 bytes and the
        // caller asks for 100, _offset moves to 100 and the next two such reads need no system
        // call.
        if (_offset == _filled) {
            if (!is_readable())
                return -1;
            ssize_t n;
            do {
                n = ::recv(_connection.socket(), _buffer.data(), _buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            // Zero means the peer closed in order, negative an error. Both go to httplib
            // unchanged, and the buffer still counts as empty.
            if (n <= 0)
                return n;
            _offset = 0;
            _filled = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, _filled - _offset);
        std::copy_n(_buffer.data() + _offset, n, ptr);
        // Recording happens on delivery, not on recv, so bytes still waiting in the buffer are not
        // yet part of wireBytes().
        _connection.consumed(ptr, n);
        _offset += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // After drop() is_writable() is false, so an answer httplib still tries to send fails here
        // without touching the socket.
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which ends the
            // process by default. A short send returns its smaller count.
            n = ::send(_connection.socket(), ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(_connection.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            describeAddress(address, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(_connection.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            describeAddress(address, ip, port);
    }

    socket_t socket() const override { return _connection.socket(); }

private:
    Connection& _connection;
    std::array<char, 4096> _buffer{};
    // Bytes from _offset up to _filled are received but not yet handed out.
    std::size_t _offset = 0;
    std::size_t _filled = 0;
};

} // namespace

// The blank line is left out, and so is the line ending of the last header. Until the blank line
// has been consumed, everything read so far is returned.
std::string Connection::rawHead() const
{
    const auto end = _wire.find("\r\n\r\n");
    return end == std::string::npos ? _wire : _wire.substr(0, end);
}

void Connection::drop()
{
    // Nothing more is read or written; the connection closes when the handler returns, after the
    // request record is complete, so a client that sees the close also finds the record finished.
    _dropped = true;
}

bool Connection::peerClosed() const
{
    // POLLRDHUP must be asked for, while POLLHUP and POLLERR are reported regardless. The zero
    // timeout makes this a check that never waits.
    pollfd fd{_socket, POLLRDHUP, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

SimServer::SimServer()
{
    new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Only the Keep-Alive header uses these; process_and_close_socket runs the connection itself.
    set_keep_alive_max_count(kKeepAliveMaxCount);
    // httplib takes whole seconds here, so 5000 ms becomes 5.
    set_keep_alive_timeout(kKeepAliveTimeoutMs / 1000);
    // An answer that closes its connection says only that.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.get_header_value("Connection") == "close")
            response.headers.erase("Keep-Alive");
    });
}

Connection* SimServer::currentConnection()
{
    return t_connection;
}

bool SimServer::waitForNextRequest(socket_t sock) const
{
    // Wait in short slices so a stopping server is not held up by idle keep-alive connections.
    for (int waited = 0; waited < kKeepAliveTimeoutMs; waited += 100) {
        if (!is_running())
            return false;
        pollfd fd{sock, POLLIN, 0};
        const int rc = ::poll(&fd, 1, 100);
        // A hang-up or error with nothing to read ends the wait as a failure.
        if (rc > 0)
            return (fd.revents & POLLIN) != 0;
        if (rc < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool SimServer::process_and_close_socket(socket_t sock)
{
    Connection connection(sock);
    RecordingStream stream(connection);
    t_connection = &connection;
    bool ok = false;
    // At count 99, the hundredth request, process_request is told that the connection ends with
    // this answer.
    for (int count = 0; count < kKeepAliveMaxCount; ++count) {
        if (!waitForNextRequest(sock))
            break;
        // Cleared only once new data is there, and before httplib reads it, so the record starts
        // at this request.
        connection.beginRequest();
        bool closed = false;
        // Answers go out uncompressed, so faults that promise exact bytes put exactly those bytes on the wire.
        ok = process_request(stream, count + 1 == kKeepAliveMaxCount, closed,
                             [](httplib::Request& request) { request.headers.erase("Accept-Encoding"); });
        if (!ok || closed || connection.dropped() || connection.closeAfterAnswer)
            break;
    }
    // The Connection dies with this call while the thread goes on to other sockets, so the pointer
    // must not outlive it.
    t_connection = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace quorix::sim
