#include <orlo/ExceptionHandling.hpp>

#include "crash/ExceptionHandler.hpp"
#include "platform/Folder.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace Orlo
{
namespace
{
const char* const DumpFolder = "dumps";
const char* const DefaultSupportContact = "crash-reports@orlo.example";

std::mutex& contactMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty for the default.
std::string& contactText()
{
    static std::string contact;
    return contact;
}

// Runs on the crash handler's thread while the crashing thread waits; it touches only the
// standard streams, and allocates nothing, for the crashing thread may hold the allocator's lock.
bool minidumpCallback(const char* dumpFolder, const char* dumpId, void*, bool succeeded)
{
    // A thread that crashed while setting the contact may hold its lock: the default is shown
    // then, rather than waiting forever.
    const std::unique_lock<std::mutex> lock(contactMutex(), std::try_to_lock);
    const char* const contact = lock.owns_lock() && !contactText().empty() ? contactText().c_str() : DefaultSupportContact;
    if (!succeeded) {
        std::cout << "The game crashed, and failed to write a crashdump. Please report this ASAP to the forums or to "
                  << contact << ", and tell me what you were doing at the time of the crash." << std::endl;
        return false;
    }
    std::cout << "The game crashed and a crashdump has been generated." << std::endl;
    std::cout << "You'll find the dump at '" << dumpFolder << "/" << dumpId << ".dmp', please send it to "
              << contact << " or post it on the forum." << std::endl;
    std::cout << "I'd also appreciate a short text describing what you were doing at the time of the crash."
              << std::endl;
    std::cout << "\nPress enter to exit the game.\n" << std::flush;
    std::cin.get();
    return true;
}
} // namespace

ExceptionHandling::ExceptionHandling()
{
    // A folder that is there already is fine; one that cannot be made shows at the crash,
    // when the dump cannot be written.
    Platform::createFolder(DumpFolder);
    mHandler.reset(new Crash::ExceptionHandler(DumpFolder, &minidumpCallback, nullptr, Crash::ExceptionHandler::HandlerAll));
}

ExceptionHandling::~ExceptionHandling() = default;

void ExceptionHandling::setSupportContact(const std::string& contact)
{
    std::string copy = contact; // made outside the lock, which the crash texts take
    const std::lock_guard<std::mutex> lock(contactMutex());
    contactText().swap(copy);
}

std::string ExceptionHandling::getSupportContact()
{
    const std::lock_guard<std::mutex> lock(contactMutex());
    return contactText().empty() ? DefaultSupportContact : contactText();
}
} // namespace Orlo
