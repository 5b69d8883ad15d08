// Compiled, not run: the calls below are what Orlo::Logger accepts after a format. With
// ORLO_LOGGER_REFUSED set to one of the numbers, one call passes what it must refuse, and the
// compilation has to fail with the logger's own text (tests/core/CMakeLists.txt checks both).
#include <orlo/Logger.hpp>

#include <string>
#include <string_view>

namespace
{
struct TwoFloats
{
    float x, y;
};
} // namespace

void accepted(Orlo::Logger& log, const std::string& text)
{
    log.info("%d %s %s %p %f", 1, "literal", text.c_str(), nullptr, 0.5);
}

#if ORLO_LOGGER_REFUSED == 1
void refused(Orlo::Logger& log, const std::string& text)
{
    log.error("%s", text);
}
#elif ORLO_LOGGER_REFUSED == 2
void refused(Orlo::Logger& log)
{
    log.warn("%s", std::string_view("view"));
}
#elif ORLO_LOGGER_REFUSED == 3
void refused(Orlo::Logger& log)
{
    log.debug("%f", TwoFloats{1, 2});
}
#endif
