// quorix-service-sim: a stand-in for the GPU rental service, for the demo and the integration tests.
#include "Sim.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace quorix::sim;

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quorix-service-sim: " << e.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    if (options.accounts.empty())
        std::cerr << "quorix-service-sim: no account given; nobody can sign in (see --help)" << std::endl;

    // SIGTERM and SIGINT are taken by one thread with sigwait, so the server stops from ordinary code.
    // Blocking them before any thread starts makes every thread inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Sim sim(options);
    installServiceRoutes(sim);
    installControlRoutes(sim);
    sim.server.set_payload_max_length(1024 * 1024);

    int port = options.port;
    if (port == 0) {
        port = sim.server.bind_to_any_port("127.0.0.1");
    } else if (!sim.server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "quorix-service-sim: cannot listen on 127.0.0.1:" << options.port << std::endl;
        return 1;
    }
    sim.port = port;

    std::atomic<bool> served{false};
    std::thread signalWaiter([&sim, &served, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // stop() is a no-op until the accept loop runs; a signal that comes in that window must still count.
        while (!served) {
            sim.server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::cout << "listening on 127.0.0.1:" << port << std::endl; // endl flushes: readers wait for this line
    const bool listened = sim.server.listen_after_bind();
    served = true;

    // listen_after_bind also returns when the socket fails; wake the waiter in that case.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return listened ? 0 : 1;
}
