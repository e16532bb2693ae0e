// A stand-in for "nvidia-smi", "wmic" and "getmac" in the probe's tests; plain C++ so that it builds for
// every platform the probe runs on. Copied under a tool's name, it takes its orders from files beside
// itself named after that name (without ".exe"):
//   <name>.out     bytes written to standard output unchanged (nothing when absent)
//   <name>.code    the exit code, a decimal number (0 when absent)
//   <name>.stdin   when present: read standard input to its end first, as wmic does
//   <name>.chatty  when present: write 1 MiB to standard error first
//   <name>.hang    when present: write the process id to <name>.pid and never exit
//   <name>.endless when present: write the process id to <name>.pid, then print lines without end
// Every run first appends one line to calls.log beside itself: the name and each argument, tab-separated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path ownPath()
{
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD size = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, size));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

long processId()
{
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Byte for byte: no LF to CR LF translation.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const fs::path self = ownPath();
    const fs::path folder = self.parent_path();
    const std::string name = (self.extension() == ".exe" ? self.stem() : self.filename()).string();
    const auto order = [&](const char* suffix) { return folder / (name + suffix); };

    {
        std::ofstream log(folder / "calls.log", std::ios::binary | std::ios::app);
        log << name;
        for (int i = 1; i < argc; ++i)
            log << '\t' << argv[i];
        log << '\n';
    }

    if (fs::exists(order(".stdin"))) {
        std::string ignored((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    }
    if (fs::exists(order(".chatty"))) {
        const std::string noise(1 << 20, 'e');
        std::fwrite(noise.data(), 1, noise.size(), stderr);
        std::fflush(stderr);
    }
    if (fs::exists(order(".hang"))) {
        std::ofstream(order(".pid"), std::ios::binary) << processId() << '\n';
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    if (fs::exists(order(".endless"))) {
        std::ofstream(order(".pid"), std::ios::binary) << processId() << '\n';
        const std::string line = "NVIDIA GeForce RTX 4090, 24564 MiB, 551.86\n";
        for (;;) {
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
                return 1;
        }
    }

    const std::string out = readFile(order(".out"));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    const std::string code = readFile(order(".code"));
    return code.empty() ? 0 : std::atoi(code.c_str());
}
