#include <ombrix/Ombrix.hpp>
