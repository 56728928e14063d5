#include "game/metagame/tours/CTourTemplate.h"

#include <gtest/gtest.h>

TEST(TourTemplate, Placeholder) { EXPECT_EQ(CTourTemplate().getNextEventStartDay(0), 255); }
