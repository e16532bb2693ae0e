#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

namespace quorix::sim {

// The connection a worker thread is serving. Handlers reach it through SimServer::currentConnection()
// to read the request exactly as it came over the wire and to drop or stall the answer.
class Connection final
{
public:
    explicit Connection(socket_t socket)
        : _socket(socket)
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    socket_t socket() const { return _socket; }
    // Bytes of the current request consumed so far: the head, then as much body as was read.
    const std::string& wireBytes() const { return _wire; }
    std::string rawHead() const;

    // Closes the connection without an answer once the handler returns; nothing is written to it.
    void drop();
    bool dropped() const { return _dropped; }
    // Whether the peer has closed its side (or reset the connection).
    bool peerClosed() const;

    void beginRequest()
    {
        _wire.clear();
        recorded = false;
        closeAfterAnswer = false;
    }
    void consumed(const char* data, std::size_t size) { _wire.append(data, size); }

    // Set once the current request is in the request record.
    bool recorded = false;
    // Ends the connection once the current answer is written.
    bool closeAfterAnswer = false;

private:
    socket_t _socket;
    std::string _wire;
    bool _dropped = false;
};

// httplib's server, reading each connection through a stream that keeps the request's wire bytes
// (so header order and case survive) and that lets a handler drop or stall the answer.
class SimServer final : public httplib::Server
{
public:
    SimServer();

    static Connection* currentConnection();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForNextRequest(socket_t sock) const;
};

} // namespace quorix::sim
