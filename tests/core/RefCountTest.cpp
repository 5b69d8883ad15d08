/*
 * Follows the reference count of an object from construction to deletion. A subclass exposes the
 * count and increments an int owned by the test from its destructor, so a test can still see the
 * deletion once the object is gone.
 */
#include <orlo/RefCount.hpp>

#include <gtest/gtest.h>

namespace
{
// Counts its destructions, so a test sees exactly which release deleted it.
class Counted : public Orlo::RefCount
{
public:
    explicit Counted(int& deaths) : mDeaths(deaths) {}
    ~Counted() override { ++mDeaths; }
    int count() const { return mRefCount; }

private:
    int& mDeaths;
};
} // namespace

TEST(RefCount, NewObjectHoldsOneReferenceAndOneReleaseDeletesIt)
{
    int deaths = 0;
    auto* object = new Counted(deaths);
    EXPECT_EQ(object->count(), 1);
    object->release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCount, OnlyTheReleaseOfTheLastHolderDeletes)
{
    int deaths = 0;
    auto* object = new Counted(deaths);
    object->addRef();
    object->addRef();
    EXPECT_EQ(object->count(), 3);
    object->release();
    object->release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(object->count(), 1);
    object->release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCount, ConstructResetsTheCountToOne)
{
    int deaths = 0;
    auto* object = new Counted(deaths);
    for (int i = 0; i < 4; ++i)
        object->addRef();
    ASSERT_EQ(object->count(), 5);
    // Four addRef calls on top of the initial reference make 5; construct discards them all, so a
    // single release then deletes the object.
    object->construct();
    EXPECT_EQ(object->count(), 1);
    object->release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCount, ReleaseThroughTheBaseRunsTheDerivedDestructor)
{
    int deaths = 0;
    Orlo::RefCount* base = new Counted(deaths);
    base->addRef();
    base->release();
    EXPECT_EQ(deaths, 0);
    base->release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCount, CopyTakesTheSourceCount)
{
    int deaths = 0;
    Counted original(deaths);
    original.addRef();
    // Both objects live on the stack and must not be released down to zero, which would delete
    // them.
    Counted copy(original);
    EXPECT_EQ(copy.count(), 2);
}
