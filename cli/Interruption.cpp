#include "cli/Interruption.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace quillary::cli {

Interruption::Interruption() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The watcher lives as long as the process; it is never joined, because sigwait cannot
    // be interrupted portably and the process ends with main().
    std::thread([signals, source = source_]() mutable {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0)
                continue;
            if (source.stop_requested())
                _exit(130);
            source.request_stop();
        }
    }).detach();
}

} // namespace quillary::cli
