-- The fielders' reflex library: the planes a fielder may catch a ball
-- through without running to it (one: a catch before him), and their
-- animations, as the reflex
-- service reads them at start-up (game.over.over_fielding fills a
-- CReflexService from it and fits the planes for the players' one scale).
--
-- A plane: its name; its priority (lower is better); the least disc radius
-- about the animations' spread, the factor on the spread and the buffer
-- added to it (m); whether only a ball not yet bounced since the bat may
-- use it (a catch); whether a bowled ball may not.
--
-- An animation: its name; where the catching hand is at the event frame,
-- in the animation's own space (x to the fielder's right, y up, z ahead;
-- for a player of scale 1); the frames (30 a second) of the event and of
-- the branches into a throw and a turn. A ball that crosses a plane inside
-- the outline of its animations' hands, early enough for the quickest of
-- them, is taken; one that crosses it elsewhere within the disc is not.
--
-- The hands' positions are authored, not sampled: the game data holds no
-- posed skeleton to sample them from yet.

ReflexLibrary = {
    planes = {
        {name = "HandsCatch", priority = 0, discSizeMinRadius = 1.2, discSizeRatio = 1.1, discSizeBuffer = 0.3,
         disallowIfNotCaughtOnFull = true, disallowIfBowled = true,
         animations = {
             {name = "catch_low_l", hand = {-0.9, 0.3, 0.5}, frames = {event = 6, throw = 12, turn = 14}},
             {name = "catch_low_r", hand = {0.9, 0.3, 0.5}, frames = {event = 6, throw = 12, turn = 14}},
             {name = "catch_chest", hand = {0.0, 1.2, 0.45}, frames = {event = 5, throw = 10, turn = 12}},
             {name = "catch_high_l", hand = {-0.8, 2.1, 0.4}, frames = {event = 7, throw = 13, turn = 15}},
             {name = "catch_high_r", hand = {0.8, 2.1, 0.4}, frames = {event = 7, throw = 13, turn = 15}},
             {name = "catch_waist_l", hand = {-0.5, 0.9, 0.5}, frames = {event = 6, throw = 11, turn = 13}},
             {name = "catch_waist_r", hand = {0.5, 0.9, 0.5}, frames = {event = 6, throw = 11, turn = 13}},
         }},
    },
}
