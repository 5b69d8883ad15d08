#ifndef ORLO_REFCOUNT_HPP
#define ORLO_REFCOUNT_HPP

#include <orlo/Export.hpp>

#include <cstdint>

namespace Orlo
{
/// \brief Intrusive reference count for objects whose lifetime is shared (above all with scripts).
///
/// An object with a count is created with `new` and starts with one reference, held by its
/// creator; the release of the last reference deletes it. The count is a plain integer, so an
/// object is used from one thread at a time.
///
/// \code
/// auto* file = new Orlo::File("data.bin");  // count 1, held by the creator
/// file->addRef();                           // count 2: a second holder
/// file->release();                          // count 1
/// file->release();                          // count 0: the file deletes itself
/// \endcode
class ORLO_API RefCount
{
public:
    /// Starts with a count of 1.
    RefCount();
    /// Virtual, so that `release` deletes the most derived object; frees nothing of its own.
    virtual ~RefCount();

    RefCount(const RefCount&) = default;
    RefCount& operator=(const RefCount&) = default;

    /// Sets the count back to 1, whatever it was.
    virtual void construct();
    /// Adds one holder.
    virtual void addRef();
    /// Removes one holder; the release that brings the count to 0 deletes the object.
    virtual void release();

protected:
    std::int32_t mRefCount; ///< The number of references held.
};
} // namespace Orlo

#endif
