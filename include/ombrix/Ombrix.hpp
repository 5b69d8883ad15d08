#ifndef OMBRIX_OMBRIX_HPP
#define OMBRIX_OMBRIX_HPP

/// \file
/// Includes every public header of the entity-component library.

#include <ombrix/Component.hpp>
#include <ombrix/EntitySystem.hpp>
#include <ombrix/Message.hpp>
#include <ombrix/RequestList.hpp>
#include <ombrix/Types.hpp>

#endif
