-- The fielders' gather library: the units a fielder may take a ball along or
-- near the ground with and their animations, as the gather service reads
-- them at start-up (game.over.over_fielding fills a CGatherService from it).
--
-- A unit: its name; the least ground speed of the ball it is used for (m/s);
-- how far from the nearer stumps the ball must be met and how near the
-- fielder must stand to the animation's start (m); how the animation is
-- turned (a CGatherRotationMethod name); its priority in each CGatherState
-- (lower is better, 10 or more not allowed); whether a dead ball rules it
-- out; whether it is a dive.
--
-- An animation: its name; the whole degrees it turns (animations of one
-- angle form a group); where the gathering hand is at the event frame, in
-- the animation's own space (x to the fielder's right, y up, z ahead; for a
-- player of scale 1); the speed he runs into it (m/s); the hand (1 left,
-- 2 right); the frames (30 a second) of the gather, of the branches into a
-- throw and a turn, and of its end.
--
-- The hands' positions are authored, not sampled: the grounded footprints
-- (willGatherOutOfBounds) need a posed skeleton, which the game data does
-- not hold yet.

GatherLibrary = {
    units = {
        {name = "PickUp", minBallSpeed = 0.5, minimumDistanceFromAStump = 1, maximumDistanceFromTargetStump = 30,
         maximumDistanceToStart = 1.5, rotation = "RotateToBallDirectionReverse",
         priorities = {Catching = 10, Chasing = 1, Approaching = 1, Intercepting = 2, Standing = 2, Waiting = 2,
                       Boundary = 3},
         disallowIfBallDead = true, isDive = false,
         animations = {
             {name = "gather_pickup_l45", angle = -45, hand = {-0.35, 0.05, 0.7}, inSpeed = 4, side = 1,
              frames = {event = 9, throw = 14, turn = 16, finish = 20}},
             {name = "gather_pickup_0", angle = 0, hand = {0.25, 0.05, 0.8}, inSpeed = 4.5, side = 2,
              frames = {event = 8, throw = 13, turn = 15, finish = 18}},
             {name = "gather_pickup_r45", angle = 45, hand = {0.35, 0.05, 0.7}, inSpeed = 4, side = 2,
              frames = {event = 9, throw = 14, turn = 16, finish = 20}},
         }},
        {name = "Stop", minBallSpeed = 2, minimumDistanceFromAStump = 1, maximumDistanceFromTargetStump = 30,
         maximumDistanceToStart = 1, rotation = "RotateToBallDirectionReverse",
         priorities = {Catching = 10, Chasing = 10, Approaching = 2, Intercepting = 1, Standing = 1, Waiting = 1,
                       Boundary = 2},
         disallowIfBallDead = true, isDive = false,
         animations = {
             {name = "gather_stop_l30", angle = -30, hand = {-0.3, 0.45, 0.4}, inSpeed = 2, side = 1,
              frames = {event = 7, throw = 12, turn = 14, finish = 16}},
             {name = "gather_stop_0", angle = 0, hand = {0.1, 0.5, 0.45}, inSpeed = 2, side = 2,
              frames = {event = 6, throw = 11, turn = 13, finish = 15}},
             {name = "gather_stop_r30", angle = 30, hand = {0.3, 0.45, 0.4}, inSpeed = 2, side = 2,
              frames = {event = 7, throw = 12, turn = 14, finish = 16}},
         }},
    },
}
