// An outside program built against the installed package.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <cstdio>

int main()
{
    std::puts("consumer built and ran");
    return 0;
}
