// A host that crashes with three threads alive, for the dump readers to read: the main thread
// faults in crashWhileOthersRun, one thread sleeps in waitOnCondition, one runs in spinForever.
// Before it crashes it writes the three thread ids, main first, to "threads.txt".
#include <orlo/ExceptionHandling.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
std::mutex gMutex;
std::condition_variable gNeverSignalled;
std::atomic<pid_t> gWaiter{0};
std::atomic<pid_t> gSpinner{0};

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool asleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}
} // namespace

__attribute__((noinline)) void waitOnCondition()
{
    std::unique_lock<std::mutex> lock(gMutex);
    gWaiter.store(currentThread());
    gNeverSignalled.wait(lock, [] { return false; });
}

__attribute__((noinline)) void spinForever()
{
    gSpinner.store(currentThread());
    for (volatile unsigned long turns = 0;; turns = turns + 1) {
    }
}

__attribute__((noinline)) void crashWhileOthersRun()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

int main()
{
    Orlo::ExceptionHandling handling;
    std::thread waiter(waitOnCondition);
    std::thread spinner(spinForever);
    while (gWaiter.load() == 0 || gSpinner.load() == 0 || !asleep(gWaiter.load()))
        std::this_thread::yield();
    std::ofstream("threads.txt") << currentThread() << '\n' << gWaiter.load() << '\n' << gSpinner.load() << '\n';
    crashWhileOthersRun();
    waiter.join();
    spinner.join();
    return 0;
}
