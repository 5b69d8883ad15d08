#include <orlo/ExceptionHandling.hpp>

#include "crash/ExceptionHandler.hpp"
#include "platform/Folder.hpp"

#include <iostream>

namespace Orlo
{
namespace
{
const char* const DumpFolder = "dumps";
const char* const SupportContact = "crash-reports@orlo.example";

// Runs on the crash handler's thread while the crashing thread waits; it touches only the
// standard streams.
bool minidumpCallback(const char* dumpFolder, const char* dumpId, void*, bool succeeded)
{
    if (!succeeded) {
        std::cout << "The game crashed, and failed to write a crashdump. Please report this ASAP to the forums or to "
                  << SupportContact << ", and tell me what you were doing at the time of the crash." << std::endl;
        return false;
    }
    std::cout << "The game crashed and a crashdump has been generated." << std::endl;
    std::cout << "You'll find the dump at '" << dumpFolder << "/" << dumpId << ".dmp', please send it to "
              << SupportContact << " or post it on the forum." << std::endl;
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
} // namespace Orlo
