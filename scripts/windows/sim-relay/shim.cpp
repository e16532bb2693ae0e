// The Windows stand-in for the fake service in the MinGW build: the tests start it like the real service,
// and it asks sim-relay (relay.cpp, on the Linux side of Wine) to run the Linux service with the same
// arguments. The service's output comes back on this process's standard output and error, and this
// process ends with the service's exit code. QProcess::terminate (WM_CLOSE) and kill both end the
// service too: the relay stops it when the connection goes away.
//
// The relay's address comes from QUORIX_SIM_RELAY ("PORT" or "127.0.0.1:PORT"), which
// scripts/windows/test.sh sets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int complain(const char* what)
{
    std::fprintf(stderr, "quorix-service-sim (Wine relay): %s\n", what);
    return 2;
}

std::string utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

bool sendAll(SOCKET socket, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const int n = send(socket, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(SOCKET socket, char* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const int n = recv(socket, data + got, static_cast<int>(size - got), 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void writeTo(DWORD which, const char* data, size_t size)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD written = 0;
    while (size > 0 && WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) && written > 0) {
        data += written;
        size -= written;
    }
}

// Relays the frames until the exit code arrives, then ends the process with it.
DWORD WINAPI receiveFrames(void* parameter)
{
    const SOCKET socket = reinterpret_cast<SOCKET>(parameter);
    std::string payload;
    for (;;) {
        unsigned char header[5];
        if (!receiveAll(socket, reinterpret_cast<char*>(header), sizeof header))
            break;
        const uint32_t size = (uint32_t{header[1]} << 24) | (uint32_t{header[2]} << 16) | (uint32_t{header[3]} << 8) |
                              uint32_t{header[4]};
        payload.resize(size);
        if (size > 0 && !receiveAll(socket, payload.data(), size))
            break;
        if (header[0] == 'O') {
            writeTo(STD_OUTPUT_HANDLE, payload.data(), size);
        } else if (header[0] == 'E') {
            writeTo(STD_ERROR_HANDLE, payload.data(), size);
        } else if (header[0] == 'X' && size == 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
            ExitProcess((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]});
        }
    }
    complain("the relay closed the connection without an exit code");
    ExitProcess(1);
}

} // namespace

int main()
{
    // The message queue must exist before QProcess::terminate posts WM_CLOSE to this thread.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    const char* relay = std::getenv("QUORIX_SIM_RELAY");
    if (!relay || !*relay)
        return complain("QUORIX_SIM_RELAY is not set; run the Windows tests through scripts/windows/test.sh");
    std::string port = relay;
    if (const size_t colon = port.rfind(':'); colon != std::string::npos)
        port = port.substr(colon + 1);

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return complain("WSAStartup failed");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* address = nullptr;
    if (getaddrinfo("127.0.0.1", port.c_str(), &hints, &address) != 0)
        return complain("bad QUORIX_SIM_RELAY");
    const SOCKET socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (socket == INVALID_SOCKET || connect(socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0)
        return complain("cannot reach the relay");
    freeaddrinfo(address);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string request = "QSR1\n" + std::to_string(argc > 0 ? argc - 1 : 0) + "\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = utf8(argv[i]);
        request += std::to_string(arg.size()) + "\n" + arg;
    }
    LocalFree(argv);
    if (!sendAll(socket, request))
        return complain("cannot send the arguments to the relay");

    if (!CreateThread(nullptr, 0, receiveFrames, reinterpret_cast<void*>(socket), 0, nullptr))
        return complain("cannot start the receiving thread");

    // WM_CLOSE is QProcess::terminate: half-close, so the relay stops the service and reports its exit.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_CLOSE)
            shutdown(socket, SD_SEND);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
