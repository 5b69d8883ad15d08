#ifndef ORLO_CRASH_EXCEPTIONHANDLER_HPP
#define ORLO_CRASH_EXCEPTIONHANDLER_HPP

#include <atomic>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <thread>

namespace Orlo
{
namespace Crash
{
struct MinidumpScratch;

/// \brief The in-process crash handler: catches the crash signals, writes a minidump and
/// hands over to a callback.
///
/// Installed by the constructor, removed by the destructor. After a crash the signal handler
/// (on an alternate stack where the installing thread has none) only hands the crash to the
/// handler's own thread and waits; that thread writes "<folder>/<id>.dmp", the id being a
/// fresh GUID, and calls the callback. At most one handler is installed at a time.
class ExceptionHandler
{
public:
    /// Called on the handler's thread after a crash with the dump folder, the dump id (the
    /// file name without ".dmp"), the context given at construction and whether the dump was
    /// written. True ends the process as handled; false passes the crash on to the handlers
    /// that were installed before this one.
    using Callback = bool (*)(const char* dumpFolder, const char* dumpId, void* context, bool succeeded);

    /// The kinds of crash to catch, combined with `|`.
    enum HandlerType
    {
        HandlerException = 1,        ///< faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL
        HandlerInvalidParameter = 2, ///< the runtime giving up on a bad argument: SIGABRT
        HandlerPureCall = 4,         ///< a pure virtual call, which aborts: SIGABRT
        HandlerAll = 7               ///< all of them
    };

    /// Installs the handler at once; throws std::logic_error "A crash handler is already
    /// installed" while another one is, and std::system_error when the process is out of
    /// threads or descriptors.
    ExceptionHandler(const std::string& dumpFolder, Callback callback, void* context, int handlerTypes);
    /// Uninstalls the handler and restores the signal actions that were there before.
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

private:
    static constexpr int SignalCount = 5;

    static void onSignal(int signal, siginfo_t* info, void* context);
    void run();
    bool writeDump(char* id);
    void restoreActions(bool handled);
    void release();

    std::string mDumpFolder;
    Callback mCallback;
    void* mContext;
    bool mCaught[SignalCount];
    struct sigaction mPrevious[SignalCount];
    std::unique_ptr<MinidumpScratch> mScratch;
    std::unique_ptr<char[]> mAltStack;
    stack_t mPreviousAltStack;
    pid_t mProcess;
    int mRequest[2];
    int mDone[2];
    std::thread mThread;
    std::atomic<pid_t> mThreadId;
};
} // namespace Crash
} // namespace Orlo

#endif
