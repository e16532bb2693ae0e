// sim-relay: lets Windows test programs under Wine run the Linux fake service as if it were their own
// child process. Wine cannot give a Windows program a handle, pipes or an exit code for a Linux process,
// so the Windows stand-in (shim.cpp) sends its arguments here over loopback TCP; the relay starts the
// real service with them and streams back its standard output and error and, at the end, its exit code.
// When the connection closes first (the stand-in was stopped or killed), the service is terminated.
//
// usage: sim-relay SIM_PATH PORT_FILE
//   listens on 127.0.0.1 on a free port and writes the port to PORT_FILE once it accepts connections.
//   Arguments of the form X:\... (Windows paths) are mapped into the Wine prefix ($WINEPREFIX/dosdevices).
//
// Protocol, client to relay: "QSR1\n", the argument count, then each argument as its byte length and
// its bytes, each number followed by '\n'. Relay to client: frames of one type byte ('O' standard
// output, 'E' standard error, 'X' exit code), a 4-byte big-endian length and the payload; 'X' carries
// the exit code as 4 bytes and is the last frame.
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "sim-relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendFrame(int fd, char type, const char* data, uint32_t size)
{
    char header[5] = {type, static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return sendAll(fd, header, sizeof header) && sendAll(fd, data, size);
}

class Reader
{
public:
    explicit Reader(int fd)
        : _fd(fd)
    {
    }
    bool line(std::string& out)
    {
        out.clear();
        char c = 0;
        while (byte(c)) {
            if (c == '\n')
                return true;
            out += c;
            if (out.size() > 32)
                return false;
        }
        return false;
    }
    bool bytes(std::string& out, size_t size)
    {
        out.clear();
        char c = 0;
        while (out.size() < size && byte(c))
            out += c;
        return out.size() == size;
    }
    bool number(size_t& out, size_t limit)
    {
        std::string text;
        if (!line(text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::strtoul(text.c_str(), nullptr, 10);
        return out <= limit;
    }

private:
    bool byte(char& c)
    {
        for (;;) {
            const ssize_t n = recv(_fd, &c, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n == 1;
        }
    }
    int _fd;
};

// C:\users\x -> $WINEPREFIX/dosdevices/c:/users/x (which Wine links to drive_c, or Z: to /).
std::string unixPath(const std::string& arg)
{
    const char* prefix = std::getenv("WINEPREFIX");
    const bool windowsPath = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
                             (arg[2] == '\\' || arg[2] == '/');
    if (!windowsPath || !prefix)
        return arg;
    std::string path = std::string(prefix) + "/dosdevices/" + static_cast<char>(std::tolower(arg[0])) + ':';
    for (size_t i = 2; i < arg.size(); ++i)
        path += arg[i] == '\\' ? '/' : arg[i];
    return path;
}

int waitForService(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int stopService(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    return waitForService(pid);
}

void sendExit(int client, int status)
{
    const uint32_t code =
        WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 128u + static_cast<uint32_t>(WTERMSIG(status));
    const char payload[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                             static_cast<char>(code)};
    sendFrame(client, 'X', payload, sizeof payload);
    shutdown(client, SHUT_WR);
}

void serve(int client, const char* simPath)
{
    Reader reader(client);
    std::string magic;
    size_t count = 0;
    if (!reader.line(magic) || magic != "QSR1" || !reader.number(count, 256))
        return;
    std::vector<std::string> args{simPath};
    for (size_t i = 0; i < count; ++i) {
        size_t size = 0;
        std::string arg;
        if (!reader.number(size, 64 * 1024) || !reader.bytes(arg, size))
            return;
        args.push_back(unixPath(arg));
    }

    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        fail("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        close(client);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(simPath, argv.data());
        std::fprintf(stderr, "sim-relay: cannot start %s: %s\n", simPath, std::strerror(errno));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {client, POLLIN, 0}};
    int openPipes = 2;
    while (openPipes > 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (fds[2].revents != 0) {
            // The client sends nothing after its arguments: readable means it is stopping (a half-close)
            // or has gone. Either way the service is stopped; a half-closed client still hears the exit.
            sendExit(client, stopService(pid));
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            char buffer[8192];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (!sendFrame(client, i == 0 ? 'O' : 'E', buffer, static_cast<uint32_t>(n))) {
                    stopService(pid);
                    return;
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    sendExit(client, waitForService(pid));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sim-relay SIM_PATH PORT_FILE\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("listen");

    const std::string portFile = argv[2];
    const std::string temporary = portFile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file || std::fprintf(file, "%u\n", ntohs(address.sin_port)) < 0 || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), portFile.c_str()) != 0)
        fail("write the port file");

    // One process per connection; finished ones are reaped by the system.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    ignore.sa_flags = SA_NOCLDWAIT;
    sigaction(SIGCHLD, &ignore, nullptr);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            fail("accept");
        }
        const pid_t handler = fork();
        if (handler == 0) {
            close(listener);
            signal(SIGCHLD, SIG_DFL);
            serve(client, argv[1]);
            _exit(0);
        }
        close(client);
    }
}
