#ifndef OMBRIX_OMBRIX_HPP
#define OMBRIX_OMBRIX_HPP

/// \file
/// Includes every public header of the entity-component library.

#endif
