/*
 * Counts owners from one and deletes the object once release() drops the last.
 */
#include <orlo/RefCount.hpp>

namespace Orlo
{
RefCount::RefCount() : mRefCount(1)
{
}

RefCount::~RefCount() = default;

void RefCount::construct()
{
    mRefCount = 1;
}

void RefCount::addRef()
{
    ++mRefCount;
}

void RefCount::release()
{
    if (--mRefCount == 0)
        delete this;
}
} // namespace Orlo
