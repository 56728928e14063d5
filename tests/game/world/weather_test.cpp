// The weather over climate records: interpolation between quarter hours,
// the weather type's and the stopped rain's modifiers, derived quantities,
// the chance of rain, forecasts that do not fit their file, and loads and
// unloads with a read in flight. The records come from an in-memory source
// here and from the packed climate fixture through the blob set's reader.
#include "engine/asset/blob/paBlobSet.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/render/text/CTextManager.h"
#include "game/world/CGroundInfo.h"
#include "game/world/CWeather.h"
#include "game/world/CTimeOfDay.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixture's formula (tests/game/world/fixture/climate/temperate.blob):
// byte k of sample s of file day d.
uint8_t sampleByte(int d, int s, int k)
{
    // Seven bytes make one sample. The tests read byte 0 as wetness in percent, 2 as temperature,
    // 3 as rainfall in percent, 4 as humidity, 5 as wind speed and 6 as wind direction in tens of
    // degrees.
    switch (k) {
    case 0: return uint8_t((d * 10 + s) % 100);
    case 1: return uint8_t((s * 3 + d) % 101);
    case 2: return uint8_t(10 + d + s / 8);
    // Sample 40, at 10:00, gets 30 on every day, while the remainder keeps all other samples below
    // 25. The rain tests rely on this one known peak.
    case 3: return uint8_t(s == 40 ? 30 : (s * d) % 25);
    case 4: return uint8_t(40 + s % 50);
    case 5: return uint8_t((s + 2 * d) % 60);
    default: return uint8_t((s + d) % 36);
    }
}

std::vector<uint8_t> climateFile(int days)
{
    std::vector<uint8_t> bytes;
    // Days count from 1 in the formula but lie from offset 0 in the file, so byte k of sample s of
    // day d is at ((d - 1) * 96 + s) * 7 + k. A day takes 672 bytes.
    for (int d = 1; d <= days; ++d)
        for (int s = 0; s < 96; ++s)
            for (int k = 0; k < 7; ++k)
                bytes.push_back(sampleByte(d, s, k));
    return bytes;
}

class Weather : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvtest::FakeBlobSource::Blob blob;
        blob.a = climateFile(3);
        source.add("climate/temperate.blob", blob);
    }
    // Loads the temperate region's days first .. first + days - 1 and
    // waits for them.
    void loadDays(int32_t first, int32_t days, int32_t type = EWeatherType_Random)
    {
        // The forecast holds the region, the first file day and the number of days; region 3 is
        // the one SetUp registers a file for. A failed ASSERT leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(weather.load(&source, CWeatherForecast{3, first, days}, type));
        ASSERT_TRUE(tvtest::waitUntil([&] { return weather.isLoaded(); }));
    }
    // Declared before the weather, so it is destroyed after it and outlives any read the weather
    // still has open.
    tvtest::FakeBlobSource source;
    CWeather weather;
};

TEST_F(Weather, WholeQuarterHourReadsItsSampleExactly)
{
    loadDays(1, 3);
    // 6.5 hours are 26 quarter hours with no fraction left, so the values can be compared exactly.
    // The wind direction, for example, is (26 + 1) % 36 = 27, or 270 degrees.
    weather.update(1, 6.5f);
    EXPECT_EQ(weather.getPosition(), 26.0f);
    const CWeatherState& s = weather.current();
    EXPECT_EQ(s.temperature, float(sampleByte(1, 26, 2)));
    EXPECT_EQ(s.wetness, float(sampleByte(1, 26, 0)) / 100.0f);
    EXPECT_EQ(s.windDirection, float(sampleByte(1, 26, 6)) * 10.0f);
    EXPECT_EQ(s.humidity, float(sampleByte(1, 26, 4)));
}

TEST_F(Weather, HalfwayBetweenTheFirstTwoSamplesOfDayTwo)
{
    loadDays(1, 3);
    // Day 2 starts at position 96 and 0.125 hours are half a quarter hour, hence 96.5. Wetness
    // lies between bytes 20 and 21 and comes to 0.205.
    weather.update(2, 0.125f);
    EXPECT_EQ(weather.getPosition(), 96.5f);
    const CWeatherState& s = weather.current();
    EXPECT_FLOAT_EQ(s.wetness, (sampleByte(2, 0, 0) + sampleByte(2, 1, 0)) * 0.5f / 100.0f);
    EXPECT_FLOAT_EQ(s.windSpeed, (sampleByte(2, 0, 5) + sampleByte(2, 1, 5)) * 0.5f);
}

TEST_F(Weather, LastQuarterHourOfTheLastDayHoldsItsSample)
{
    loadDays(2, 2); // file days 2 and 3
    // Days passed to the weather count from the first loaded one, so day 2 is file day 3 here. The
    // time falls at position 96 + 95.6 = 191.6, past the last sample, 191, with nothing left to
    // interpolate towards.
    weather.update(2, 23.9f);
    const CWeatherState& s = weather.current();
    EXPECT_EQ(s.temperature, float(sampleByte(3, 95, 2)));
    EXPECT_EQ(s.windSpeed, float(sampleByte(3, 95, 5)));
}

TEST_F(Weather, OutsideTheLoadedDaysNothingIsReadOrWritten)
{
    loadDays(1, 1);
    weather.update(1, 12.0f);
    const CWeatherState before = weather.current();
    weather.update(2, 1.0f);
    EXPECT_EQ(memcmp(&weather.current(), &before, sizeof before), 0) << "the last state stands";
    CWeatherState out;
    // A value no sample holds, so any write by the three refused calls would show: a day after the
    // loaded one, a day before the first, and an hour that is not a number.
    out.temperature = -5.0f;
    weather.getWeatherAtTime(2, 1.0f, &out);
    weather.getWeatherAtTime(0, 1.0f, &out);
    weather.getWeatherAtTime(1, NAN, &out);
    EXPECT_EQ(out.temperature, -5.0f);
    // Both ranges end before they begin, so neither may write. Hour 1 is an end of both, and its
    // sample 4 must still give the file's 0.04 below, not 0.9.
    weather.setRainFall(0.9f, 5.0f, 1.0f);
    weather.setRainFall(0.9f, 1.0f, -3.0f);
    EXPECT_EQ(weather.getWeatherType(), EWeatherType_Random);
    weather.getWeatherAtTime(1, 1.0f, &out);
    EXPECT_EQ(out.rainfall, float(sampleByte(1, 4, 3)) / 100.0f);
}

TEST_F(Weather, WeatherTypesAndStoppedRain)
{
    struct Case {
        int32_t type;
        bool rainAndWetness, cloudAndWind;
    };
    const Case cases[] = {{EWeatherType_Fine, false, false},
                          {EWeatherType_RandomNoRain, false, true},
                          {EWeatherType_Random, true, true}};
    for (const Case& c : cases) {
        loadDays(1, 1, c.type);
        weather.update(1, 10.0f); // sample 40: rainfall 0.30
        // At sample 40 of day 1 the file has wetness 50, cloud byte 20 and wind speed 42, all
        // above zero, so a zero here can come only from the weather type.
        const CWeatherState& s = weather.current();
        EXPECT_EQ(s.rainfall > 0.0f, c.rainAndWetness) << c.type;
        EXPECT_EQ(s.wetness > 0.0f, c.rainAndWetness) << c.type;
        EXPECT_EQ(s.cloudiness > 0.0f && s.windSpeed > 0.0f, c.cloudAndWind) << c.type;
        EXPECT_EQ(s.temperature, float(sampleByte(1, 40, 2))) << c.type;
        EXPECT_EQ(s.humidity, float(sampleByte(1, 40, 4))) << c.type;
    }
    loadDays(1, 1);
    weather.update(1, 10.0f);
    EXPECT_FLOAT_EQ(weather.current().rainfall, 0.3f);
    // Stopping the rain acts on the current state directly, but allowing it again does not
    // recompute that state. An update to the same position changes nothing either. At 10.01 the
    // position is 40.04, and rain between 0.30 and sample 41's 0.16 gives about 0.294.
    weather.setStopRaining(true);
    EXPECT_EQ(weather.current().rainfall, 0.0f) << "at once";
    weather.setStopRaining(false);
    EXPECT_EQ(weather.current().rainfall, 0.0f) << "until the position moves";
    weather.update(1, 10.0f);
    EXPECT_EQ(weather.current().rainfall, 0.0f);
    weather.update(1, 10.01f);
    EXPECT_GT(weather.current().rainfall, 0.29f);
}

TEST_F(Weather, WrittenRainShowsWhenThePositionMoves)
{
    loadDays(1, 1, EWeatherType_RandomNoRain);
    weather.update(1, 2.0f);
    // Takes the state at hour 2 before the rain is written, so the new rain has to appear through
    // the later move.
    weather.current();
    // Writing rain also switches the type to Random, since RandomNoRain would hide it. Amounts are
    // kept as whole percents, cut off and not rounded, so 0.456 reads back as 0.45. Hour 3, the
    // end of the range, is written too.
    weather.setRainFall(0.456f, 1.0f, 3.0f);
    EXPECT_EQ(weather.getWeatherType(), EWeatherType_Random);
    weather.update(1, 3.0f);
    EXPECT_FLOAT_EQ(weather.current().rainfall, 0.45f);
}

TEST(WeatherState, DerivedQuantities)
{
    CWeatherState s;
    EXPECT_EQ(s.temperature, 24.0f);
    s.temperature = 0.0f;
    EXPECT_FLOAT_EQ(s.getAirMassDensity(), 1.2922f);
    EXPECT_FLOAT_EQ(s.getTemperatureFahrenheit(), 32.0f);
    s.temperature = 20.0f;
    EXPECT_NEAR(s.getAirMassDensity(), 1.20837f, 1e-5f);
    EXPECT_FLOAT_EQ(s.getTemperatureFahrenheit(), 68.0f);
    s.windDirection = 30.0f;
    CTimeOfDay time(6.0f, 18.0f, 12.0f);
    // The azimuth is kept in whole degrees. Together with the wind's 30 it makes 90 and a vector
    // along x; a vector 0.4 degrees off would have a y of about 0.007 and fail.
    time.setAzimuthDegrees(59.6f);
    EXPECT_EQ(time.getAzimuthDegrees(), 60);
    const vec2 wind = s.windDirection2(time);
    EXPECT_NEAR(wind.x, 1.0f, 1e-6f);
    EXPECT_NEAR(wind.y, 0.0f, 1e-6f);
}

TEST_F(Weather, ChanceOfRain)
{
    // With true the measure is raised, though not beyond 100; with false it is returned unchanged.
    EXPECT_EQ(CWeather::chanceFromMeasure(42, true), 88);
    EXPECT_EQ(CWeather::chanceFromMeasure(100, true), 100);
    EXPECT_EQ(CWeather::chanceFromMeasure(42, false), 42);
    loadDays(1, 3);
    // One sample for a period of 0 hours, and for a negative or unknown one.
    for (float hours : {0.0f, -2.0f, NAN, INFINITY}) {
        // The same seed as in the call below, created anew on each pass, so both sides use the
        // first draw. Sample 8 has bytes 25 and 8, giving 0.10125 before the draw, so the chance
        // lies between 10 and 31.
        Random random(99);
        const float m = (float(sampleByte(1, 8, 1)) / 100.0f * 0.25f + float(sampleByte(1, 8, 3)) / 100.0f * 1.75f) *
                            0.5f +
                        float(random.nextFloat01()) * 0.21f;
        EXPECT_EQ(weather.getChanceOfRainfallForTimePeriod(99, 1, 2.0f, hours), int32_t(m * 100.0f)) << hours;
    }
    EXPECT_GE(weather.getChanceOfRainfallForTimePeriod(5, 1, 9.0f, 2.0f), 80) << "sample 40 reaches 0.3";
    // However long the period, it reads no sample past the loaded days.
    EXPECT_GE(weather.getChanceOfRainfallForTimePeriod(5, 1, 0.0f, 1e9f), 80);
    // A start far beyond the loaded days must still give a chance that is not negative.
    EXPECT_GE(weather.getChanceOfRainfallForTimePeriod(5, 1, 1e30f, 1.0f), 0);
}

TEST_F(Weather, ForecastsThatDoNotFitLoadNothing)
{
    struct Case {
        CWeatherForecast forecast;
        const char* why;
    };
    // Each forecast is region, first day, number of days. {3, 2, 3} asks for days 2 to 4 of a file
    // with three.
    const Case cases[] = {{{5, 1, 3}, "region 5"},   {{-1, 1, 3}, "region -1"},
                          {{3, 0, 3}, "first day 0"}, {{3, 1, 10000}, "10,000 days"},
                          {{3, 2, 3}, "past the file"}, {{3, 1, 0}, "no days"},
                          {{0, 1, 1}, "a region without a file"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(weather.load(&source, c.forecast, EWeatherType_Random)) << c.why;
        EXPECT_FALSE(weather.isLoading()) << c.why;
        EXPECT_EQ(weather.getSampleCount(), 0) << c.why;
        // With no samples loaded the update has nothing to read, so the state keeps its default
        // temperature of 24.
        weather.update(1, 1.0f);
        EXPECT_EQ(weather.current().temperature, 24.0f) << c.why;
    }
    // The forecasts are turned down before any read is asked for.
    EXPECT_EQ(source.requests(), 0);
}

TEST_F(Weather, LoadingAgainOrUnloadingWaitsForTheReadInFlight)
{
    tvtest::FakeBlobSource::Blob slow;
    slow.a = climateFile(3);
    slow.pollsInFlight = 5;
    source.add("climate/temperate.blob", slow);
    ASSERT_TRUE(weather.load(&source, CWeatherForecast{3, 1, 2}, EWeatherType_Random));
    EXPECT_TRUE(weather.isLoading());
    // The second load comes while the first read is still in flight, and the days it asks for take
    // effect. The unload then meets the second read the same way and must leave neither a pending
    // read nor samples.
    ASSERT_TRUE(weather.load(&source, CWeatherForecast{3, 2, 2}, EWeatherType_Random));
    EXPECT_EQ(weather.getFirstDay(), 2);
    weather.unload();
    EXPECT_FALSE(weather.isLoading());
    EXPECT_EQ(weather.getSampleCount(), 0);
}

TEST_F(Weather, DebugTextShowsTheFirstDayHourByHour)
{
    CTextManager text;
    weather.debugText(&text);
    EXPECT_EQ(text.getCount(), 10) << "the header and the headings before the samples are loaded";
    text.clear();
    loadDays(2, 1);
    weather.debugText(&text);
    // Item 0 is the header, followed by nine columns of one heading and 24 hours: 1 + 9 * 25 =
    // 226. Row h of column c, both from 0, is item 2 + c * 25 + h, so the last check reads the
    // fourth column at hour 1, which is sample 4.
    ASSERT_EQ(text.getCount(), 10 + 9 * 24);
    EXPECT_STREQ(text.getItem(0).text, "Region: temperate, First day: 2");
    EXPECT_STREQ(text.getItem(2).text, "0am");
    EXPECT_STREQ(text.getItem(2 + 13).text, "13pm");
    EXPECT_FLOAT_EQ(text.getItem(2).x, 4.0f / 104.0f);
    const std::string temperature = std::to_string(int(sampleByte(2, 4, 2))) + "C";
    EXPECT_EQ(std::string(text.getItem(2 + 3 * 25 + 1).text), temperature) << "hour 1 of day 2";
}

// The packed climate fixture read by the blob set's reader thread.
class WeatherClimateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = paWin32FileSystem::create();
        fs->setRoot((std::string(TV_CLIMATE_FIXTURE) + "/").c_str());
        set = new paBlobSet(fs);
        ASSERT_TRUE(set->open("data-%i.blobset"));
        set->startReader(jobs(), 16);
    }
    void TearDown() override
    {
        // The set reads through the file system, so it has to go first.
        delete set;
        delete fs;
    }
    static CJobManager* jobs()
    {
        // Created on first use, shared by the tests of this fixture and not deleted, so it
        // outlives each test's blob set.
        static CJobManager* manager = [] {
            const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
            return new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
        }();
        return manager;
    }
    paFileSystem* fs = nullptr;
    paBlobSet* set = nullptr;
};

TEST_F(WeatherClimateFile, ReadsTheForecastDaysThroughTheReader)
{
    CWeather weather;
    ASSERT_TRUE(weather.load(set, CWeatherForecast{3, 2, 2}, EWeatherType_Random));
    // Waits for the end of loading and not for success, so a failed read is reported by the next
    // line and only a stuck one by this message.
    ASSERT_TRUE(tvtest::waitUntil([&] { return !weather.isLoading(); })) << "the read never ended";
    ASSERT_TRUE(weather.isLoaded());
    weather.update(1, 0.0f);
    EXPECT_EQ(weather.current().temperature, float(sampleByte(2, 0, 2)));
    weather.update(2, 23.75f);
    EXPECT_EQ(weather.current().windSpeed, float(sampleByte(3, 95, 5)));
    EXPECT_FALSE(weather.load(set, CWeatherForecast{3, 3, 2}, EWeatherType_Random)) << "day 4 is not in the file";
}

TEST_F(WeatherClimateFile, UnloadWithTheReadPending)
{
    // The reader runs on its own thread, so repeating the round lets the unload meet the read at
    // different stages.
    for (int i = 0; i < 20; ++i) {
        CWeather weather;
        ASSERT_TRUE(weather.load(set, CWeatherForecast{3, 1, 3}, EWeatherType_Random));
        weather.unload();
        EXPECT_FALSE(weather.isLoading());
    }
}

} // namespace
