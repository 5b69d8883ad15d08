#include <orlo/Orlo.hpp>
