#ifndef ORLO_ORLO_HPP
#define ORLO_ORLO_HPP

/// \file
/// Includes every public header of the engine library.

#include <orlo/Export.hpp>
#include <orlo/Assert.hpp>

#endif
