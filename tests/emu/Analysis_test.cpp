// The analysis helpers are the instruments of the chip tests: check them against known signals.
#include "Analysis.h"

#include <gtest/gtest.h>

#include <cmath>

static std::vector<int16_t> tone(double hz, double rate, size_t n, bool square)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double s = std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
        v[i] = static_cast<int16_t>(square ? (s >= 0 ? 8000 : -8000) : 8000 * s);
    }
    return v;
}

TEST(Analysis, PitchOfSinesAndSquaresWithinACent)
{
    for (double hz : {55.0, 440.0, 1046.5, 3520.0}) {
        for (bool square : {false, true}) {
            // A quarter second is 11025 samples: 55 Hz fits 13 whole cycles and a part of one, and
            // that cut cycle must not pull the estimate off.
            const auto v = tone(hz, 44100, 44100 / 4, square);
            EXPECT_NEAR(0, analysis::cents(analysis::pitch(v, 44100), hz), 1.0) << hz << " " << square;
            EXPECT_NEAR(0, analysis::cents(analysis::zeroCrossingPitch(v, 44100), hz), 1.0) << hz;
        }
    }
}

TEST(Analysis, SilenceHasNoPitchAndNoLevel)
{
    // The constant is not zero, so an rms of 0 also shows that the level is measured about the
    // mean.
    const std::vector<int16_t> flat(10000, 123);
    EXPECT_EQ(0, analysis::pitch(flat, 44100));
    EXPECT_EQ(0, analysis::rms(flat));
    EXPECT_TRUE(analysis::isFlat(flat));
    // One second holds 440 whole cycles, so the rms is 8000 / 1.414, about 5657.
    EXPECT_NEAR(8000 / std::sqrt(2.0), analysis::rms(tone(440, 44100, 44100, false)), 5);
}
