#include "Theory.h"

#include <gtest/gtest.h>

using discovery::KeySet;

TEST(KeySet, IgnoresKeysOutsideTheRange)
{
    KeySet keys;
    keys.set(128, true);
    keys.set(-1, true);
    EXPECT_EQ(keys.size(), 0);
    EXPECT_EQ(keys.lowest(), -1);
    EXPECT_FALSE(keys.has(-1));
    EXPECT_FALSE(keys.has(200));
}

TEST(KeySet, SearchesAcrossTheWordBoundary)
{
    KeySet keys;
    keys.set(64, true);
    keys.set(3, true);
    keys.set(127, true);
    EXPECT_EQ(keys.above(63), 64);
    EXPECT_EQ(keys.above(64), 127);
    EXPECT_EQ(keys.above(127), -1);
    EXPECT_EQ(keys.above(-5), keys.lowest());
    EXPECT_EQ(keys.lowest(), 3);
    EXPECT_EQ(keys.size(), 3);
    keys.set(3, false);
    EXPECT_EQ(keys.lowest(), 64);
}

TEST(PitchClassMask, RotatesAroundTheOctave)
{
    EXPECT_EQ(discovery::rotate(0b000010010001, 2), 0b001001000100);
    EXPECT_EQ(discovery::rotate(1u << 11, 1), 1u);
    EXPECT_EQ(discovery::pitchClass(-1), 11);
}

TEST(NoteNames, FollowTheSpelling)
{
    EXPECT_EQ(discovery::basicName(13, discovery::Spelling::sharps), "C\u266F");
    EXPECT_EQ(discovery::basicName(-1, discovery::Spelling::flats), "B");
    EXPECT_EQ(discovery::basicName(3, discovery::Spelling::flats), "E\u266D");
    EXPECT_EQ(discovery::basicName(3, discovery::Spelling::automatic), "D\u266F");
}
