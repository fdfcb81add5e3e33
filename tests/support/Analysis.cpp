/*
 * Measures 16-bit sound: pitch, level, flatness, the first point where two takes differ, and where
 * a short piece lies within a longer recording. Samples can come from readWav, which leaves
 * channels interleaved; channel then picks out one of them for the functions that expect mono. The
 * free functions keep no state between calls and report input they cannot measure through their
 * return value, such as 0, false or an empty vector. SpectralIndex does keep state: its
 * constructor builds a band map and the recording's features once, and locate runs its piece
 * through the same feature code before sliding it along them.
 */
#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace analysis {

// An incomplete last frame is not dropped: five stereo samples give three for channel 0 and two
// for channel 1.
std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int channels, int which)
{
    std::vector<int16_t> out;
    if (channels <= 0 || which < 0 || which >= channels)
        return out;
    out.reserve(interleaved.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(which); i < interleaved.size(); i += static_cast<size_t>(channels))
        out.push_back(interleaved[i]);
    return out;
}

// Finds the shortest lag at which the signal nearly repeats, then refines it to a fraction of a
// sample. The frequency limits become lag limits: at 44100 Hz, 50 to 2000 Hz gives lags 22 to 883,
// and at least 1768 samples are needed. Returns 0 for shorter input or when no lag matches well
// enough.
double pitch(const std::vector<int16_t>& mono, double sampleRate, double minHz, double maxHz)
{
    const size_t minLag = std::max<size_t>(2, static_cast<size_t>(sampleRate / maxHz));
    const size_t maxLag = static_cast<size_t>(sampleRate / minHz) + 1;
    if (mono.size() < 2 * maxLag + 2)
        return 0;
    // Every lag is compared over the same number of samples, so their sums are comparable; x[i +
    // lag] stays in range up to lag maxLag + 1.
    const size_t window = mono.size() - maxLag - 1;

    std::vector<double> x(mono.begin(), mono.end());
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    for (double& v : x)
        v -= mean;

    // Cumulative-mean-normalised difference function, computed only as far as the search reads it:
    // each lag depends on the ones before it alone, and a high note's dip comes long before the
    // lowest pitch's lag.
    std::vector<double> d(maxLag + 2, 1.0);
    double running = 0;
    size_t computed = 0;
    auto dAt = [&](size_t lag) {
        while (computed < lag) {
            const size_t next = ++computed;
            double sum = 0;
            for (size_t i = 0; i < window; ++i) {
                const double diff = x[i] - x[i + next];
                sum += diff * diff;
            }
            running += sum;
            // Divides the lag's sum by the average of all sums so far, so small lags, which differ
            // little in any smooth signal, do not pass for a period. Silence keeps the sum at zero
            // and yields 1.0, no dip.
            d[next] = running > 0 ? sum * static_cast<double>(next) / running : 1.0;
        }
        return d[lag];
    };

    const double threshold = 0.15;
    size_t best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        // The first dip wins, not the deepest, because multiples of the period dip about as low
        // and would give a pitch octaves down. The inner loop walks from the threshold crossing to
        // the bottom of that dip.
        if (dAt(lag) < threshold) {
            while (lag + 1 <= maxLag && dAt(lag + 1) < d[lag])
                ++lag;
            best = lag;
            break;
        }
    }
    if (!best)
        return 0;
    // A short period that is not a whole number of samples can miss the threshold at its own lag
    // and be found at a multiple; accept a divisor whose dip is nearly as deep.
    for (size_t m = 4; m >= 2; --m) {
        // Tries the largest divisor first, to reach the shortest period. With a true period of
        // 10.5 samples found at lag 21, m = 2 gives candidate 10 and lags 9 to 11 are looked at.
        // These are below the lag already found, so d holds computed values for them.
        const size_t candidate = best / m;
        if (candidate < minLag)
            continue;
        size_t at = candidate;
        for (size_t lag = candidate - 1; lag <= candidate + 1; ++lag)
            if (d[lag] < d[at])
                at = lag;
        if (d[at] < 0.35) {
            best = at;
            break;
        }
    }

    // Refine on a multiple of the period: the error of the integer lag shrinks with k, which
    // matters for short periods (a few samples at high pitches).
    auto difference = [&](size_t lag) {
        double sum = 0;
        const size_t n = x.size() - lag;
        for (size_t i = 0; i < n; ++i) {
            const double diff = x[i] - x[i + lag];
            sum += diff * diff;
        }
        // The mean, not the sum, since longer lags overlap over fewer samples.
        return sum / static_cast<double>(n);
    };
    // Parabolic minimum of the difference function near a lag.
    auto refineAt = [&](double around) {
        size_t at = static_cast<size_t>(around + 0.5);
        // Keeps at - 2 above lag 0, where the difference is always zero and would win.
        if (at < 3)
            at = 3;
        double least = difference(at);
        // The upper bound moves with at, so the search goes on while the values keep falling to
        // the right.
        for (size_t lag = at - 2; lag <= at + 2; ++lag) {
            const double v = difference(lag);
            if (v < least) {
                least = v;
                at = lag;
            }
        }
        const double a = difference(at - 1), c = difference(at + 1);
        const double denom = a - 2 * least + c;
        // Vertex of the parabola through three neighbouring lags: values 4, 1, 2 give a
        // denominator of 4 and a shift of +0.25.
        return static_cast<double>(at) + (denom > 0 ? 0.5 * (a - c) / denom : 0.0);
    };
    double period = refineAt(static_cast<double>(best));
    // Doubling k keeps each guess close: the last estimate's error only doubles at the new
    // multiple, and dividing by k then shrinks the new error. Stopping near half the length leaves
    // enough overlap to average.
    for (double k = 2; k * period + 3 < static_cast<double>(x.size()) / 2; k *= 2)
        period = refineAt(k * period) / k;
    return sampleRate / period;
}

// Counts upward crossings of the mean, so a constant offset does not matter. N crossings enclose N
// - 1 periods: five of them spanning 400 samples at 44100 Hz give 441 Hz.
double zeroCrossingPitch(const std::vector<int16_t>& mono, double sampleRate)
{
    if (mono.size() < 3)
        return 0;
    double mean = 0;
    for (int16_t v : mono)
        mean += v;
    mean /= static_cast<double>(mono.size());
    double first = -1, last = -1;
    long crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        const double a = mono[i - 1] - mean, b = mono[i] - mean;
        if (a < 0 && b >= 0) {
            // Places the crossing between the two samples by a straight line: a = -3 and b = 1 put
            // it 0.75 past the earlier one.
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0;
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

// Level about the mean, so a constant offset counts as silence: 100 and 300 give 100.
double rms(const std::vector<int16_t>& mono)
{
    if (mono.empty())
        return 0;
    double mean = 0;
    for (int16_t v : mono)
        mean += v;
    mean /= static_cast<double>(mono.size());
    double sum = 0;
    for (int16_t v : mono)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(mono.size()));
}

// Works in int because -32768 has the magnitude 32768, which int16_t cannot hold.
int peak(const std::vector<int16_t>& samples)
{
    int p = 0;
    for (int16_t v : samples)
        p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
}

// Compares with the first sample, not neighbours or the full range: at tolerance 1, 5 4 6 is flat
// but 4 5 6 is not.
bool isFlat(const std::vector<int16_t>& samples, int tolerance)
{
    if (samples.empty())
        return true;
    const int first = samples.front();
    for (int16_t v : samples)
        if (std::abs(v - first) > tolerance)
            return false;
    return true;
}

// Returns -1 for equal input. If one vector is a prefix of the other, the result is the shorter
// length.
long firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    const size_t n = std::min(a.size(), b.size());
    const auto m = std::mismatch(a.begin(), a.begin() + static_cast<long>(n), b.begin());
    if (m.first != a.begin() + static_cast<long>(n))
        return static_cast<long>(m.first - a.begin());
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t begin, size_t count)
{
    if (begin >= v.size())
        return {};
    const size_t end = std::min(v.size(), begin + count);
    return std::vector<int16_t>(v.begin() + static_cast<long>(begin), v.begin() + static_cast<long>(end));
}

static uint32_t le32(const std::vector<uint8_t>& b, size_t o)
{
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

static uint16_t le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

// Walks the RIFF chunks until the sample data, accepting 16-bit PCM only. The format chunk must
// come before the data. On failure out may already hold the format fields.
bool readWav(const std::string& path, Wav& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + 4));
        const uint32_t size = le32(b, pos + 4);
        const size_t body = pos + 8;
        // A chunk that claims more bytes than remain fails the whole read, so a truncated file is
        // not returned as a shorter one.
        if (size > b.size() - body)
            return false;
        if (id == "fmt " && size >= 16) {
            if (le16(b, body) != 1)
                return false;
            out.channels = le16(b, body + 2);
            out.sampleRate = static_cast<int>(le32(b, body + 4));
            out.bitsPerSample = le16(b, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || out.bitsPerSample != 16)
                return false;
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<int16_t>(le16(b, body + 2 * i));
            return true;
        }
        // Chunks are padded to even length: a 5-byte body at offset 20 puts the next header at 26.
        pos = body + size + (size & 1);
    }
    return false;
}

} // namespace analysis

namespace analysis {

namespace {

    // In-place radix-2 FFT of n = 2^k complex values (re, im); `wr`, `wi` hold cos and -sin of
    // 2 pi k / n for k < n / 2.
    void fft(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& wr,
        const std::vector<double>& wi)
    {
        const size_t n = re.size();
        // Puts the values in bit-reversed order, with j counting as i does but from the top bit
        // down. For n = 8, index 1 trades with 4 and 3 with 6; testing i < j keeps a pair from
        // being swapped back.
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            // Lets one table serve all stages: for n = 8 and len = 4, k = 1 reads entry 2, a
            // quarter turn.
            const size_t stride = n / len;
            for (size_t i = 0; i < n; i += len) {
                for (size_t k = 0; k < len / 2; ++k) {
                    const double c = wr[k * stride], d = wi[k * stride];
                    const size_t a = i + k, b = i + k + len / 2;
                    const double xr = re[b] * c - im[b] * d, xi = re[b] * d + im[b] * c;
                    re[b] = re[a] - xr;
                    im[b] = im[a] - xi;
                    re[a] += xr;
                    im[a] += xi;
                }
            }
        }
    }

} // namespace

SpectralIndex::SpectralIndex(const std::vector<int16_t>& mono, double sampleRate)
    : sampleRate_(sampleRate)
    , bandOf_(Frame / 2, -1)
{
    // Bands evenly spaced in pitch from 60 Hz to 11 kHz.
    const double low = 60, high = 11000;
    for (size_t bin = 1; bin < Frame / 2; ++bin) {
        const double hz = double(bin) * sampleRate_ / double(Frame);
        if (hz < low || hz >= high)
            continue;
        // Equal frequency ratios get equal widths: about 812 Hz, the geometric mean of the limits,
        // falls at the middle. Since hz is below high, the index stays below Bands. Bins outside
        // the limits keep -1.
        bandOf_[bin] = int(double(Bands) * std::log(hz / low) / std::log(high / low));
    }
    // Must come last, as features reads bandOf_.
    frames_ = features(mono);
}

// Returns one row of Bands values per frame, rows Hop samples apart, laid end to end. A tail too
// short for a whole frame is left out.
std::vector<float> SpectralIndex::features(const std::vector<int16_t>& mono) const
{
    std::vector<float> out;
    if (mono.size() < Frame)
        return out;
    const size_t count = (mono.size() - Frame) / Hop + 1;
    out.assign(count * Bands, 0.0f);
    std::vector<double> re(Frame), im(Frame), band(Bands), hann(Frame), wr(Frame / 2), wi(Frame / 2);
    for (size_t i = 0; i < Frame; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(Frame));
    for (size_t k = 0; k < Frame / 2; ++k) {
        wr[k] = std::cos(2 * M_PI * double(k) / double(Frame));
        wi[k] = -std::sin(2 * M_PI * double(k) / double(Frame));
    }
    for (size_t f = 0; f < count; ++f) {
        for (size_t i = 0; i < Frame; ++i) {
            re[i] = mono[f * Hop + i] * hann[i];
            im[i] = 0;
        }
        fft(re, im, wr, wi);
        std::fill(band.begin(), band.end(), 0.0);
        for (size_t bin = 1; bin < Frame / 2; ++bin)
            if (bandOf_[bin] >= 0)
                band[size_t(bandOf_[bin])] += re[bin] * re[bin] + im[bin] * im[bin];
        // Loudness on a log scale, so quiet voices count beside loud ones.
        for (size_t b = 0; b < Bands; ++b)
            out[f * Bands + b] = float(std::log1p(band[b] / 1e6));
    }
    return out;
}

// Scores each frame offset by normalised correlation, where 1 is a perfect match. Returns the
// default Location if the piece is shorter than a frame, longer than the recording, or has
// features that do not vary.
SpectralIndex::Location SpectralIndex::locate(const std::vector<int16_t>& piece, size_t near) const
{
    Location best;
    std::vector<float> p = features(piece);
    const size_t n = p.size();
    if (n == 0 || frames_.size() < n)
        return best;
    double mean = 0;
    for (float x : p)
        mean += x;
    mean /= double(n);
    double pEnergy = 0;
    for (float& x : p) {
        x = float(x - mean);
        pEnergy += double(x) * x;
    }
    if (pEnergy <= 0)
        return best;
    const size_t offsets = (frames_.size() - n) / Bands + 1;
    std::vector<double> scores(offsets, 0.0);
    double top = -1;
    for (size_t o = 0; o < offsets; ++o) {
        const float* r = frames_.data() + o * Bands;
        double dot = 0, sum = 0, squares = 0;
        for (size_t i = 0; i < n; ++i) {
            // The recording's mean need not be subtracted here: p sums to about zero, so a
            // constant in r cancels out. Its energy does need the correction below.
            dot += double(p[i]) * r[i];
            sum += r[i];
            squares += double(r[i]) * r[i];
        }
        const double energy = squares - sum * sum / double(n);
        scores[o] = energy > 0 ? dot / std::sqrt(pEnergy * energy) : 0;
        top = std::max(top, scores[o]);
    }
    size_t distance = SIZE_MAX;
    for (size_t o = 0; o < offsets; ++o) {
        const size_t at = o * Hop;
        const size_t d = at > near ? at - near : near - at;
        // Repeated passages score almost alike, so among offsets within 0.02 of the top the one
        // closest to near wins, and the earlier on a tie. The returned score can thus be slightly
        // below the top.
        if (scores[o] >= top - 0.02 && d < distance) {
            distance = d;
            best = { at, scores[o] };
        }
    }
    return best;
}

} // namespace analysis
