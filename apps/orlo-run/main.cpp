// The host program: owns the entity system and drives the engine.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <cstdio>

int main()
{
    std::puts("orlo-run: the engine is not built yet");
    return 0;
}
