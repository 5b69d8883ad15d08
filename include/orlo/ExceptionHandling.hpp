#ifndef ORLO_EXCEPTIONHANDLING_HPP
#define ORLO_EXCEPTIONHANDLING_HPP

#include <orlo/Export.hpp>

#include <memory>
#include <string>

namespace Orlo
{
namespace Crash
{
class ExceptionHandler;
}

/// \brief The crash-dump service: while it exists, a crash writes a minidump below the working
/// directory and tells the user where it is.
///
/// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, which covers std::abort, a failed
/// runtime check and a pure virtual call) writes "dumps/<GUID>.dmp", prints where the file is and
/// whom to send it to, and waits for the Enter key before the process ends by its signal. When
/// the dump cannot be written it prints one line and passes the crash on to the signal action
/// that was there before, without waiting. The engine creates one with the flag
/// Orlo::Engine::Flag_ExceptionHandling.
class ORLO_API ExceptionHandling
{
public:
    /// Creates the folder "dumps" in the working directory (if it can) and installs the handler;
    /// throws std::logic_error "A crash handler is already installed" while another one exists,
    /// and std::system_error when the process is out of threads or descriptors.
    ExceptionHandling();
    /// Uninstalls the handler, restoring the signal actions that were there before.
    ~ExceptionHandling();

    ExceptionHandling(const ExceptionHandling&) = delete;
    ExceptionHandling& operator=(const ExceptionHandling&) = delete;

    /// Sets the address that the crash texts ask the user to send the dump to (an empty text
    /// restores the default, "crash-reports@orlo.example"); may be called at any time.
    static void setSupportContact(const std::string& contact);
    /// The address that the crash texts show.
    static std::string getSupportContact();

private:
    std::unique_ptr<Crash::ExceptionHandler> mHandler; ///< The installed handler, owned.
};
} // namespace Orlo

#endif
