#include "Korvel_Emu.h"

#include "Equalizer.h"
#include "Marlinet.h"
#include "PlaybackSettings.h"
#include "TrackTiming.h"
#include "VGM.h"

#include "Data_Reader.h"
#include "Vgm_Emu_Impl.h"
#include "krell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Korvel_Emu::Korvel_Emu()
    : engineType_(krell_vgm_type)
{
    worker_ = new Player(this);
    engine_ = krell_new_emu(engineType_, SampleRate);
    if (engine_)
        engine_->ignore_silence(true); // positions follow the VGM timeline exactly
    else
        logErr("Out of memory");
    setBufferSizes();
    setEqualizer();
    setVolume(PlaybackSettings::readVolume());
    worker_->start();
}

Korvel_Emu::~Korvel_Emu()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_->action(Player::Quit);
    }
    changed_.notify_all();
    worker_->wait();
    delete worker_;
    krell_delete(engine_);
}

void Korvel_Emu::setBufferSizes()
{
    int audio = Marlinet::readAudioBufferSize();
    const int read = Marlinet::readReadBufferSize();
    // A size of 0 would give empty buffers; render default-sized ones and let next() cope with
    // whatever callback size the output was given.
    if (audio <= 0)
        audio = Marlinet::DefaultAudioBufferSize;

    std::lock_guard<std::mutex> readLock(readMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    framesPerBuffer_ = audio * read;
    samplesPerBuffer_ = framesPerBuffer_ * 2;
    for (std::vector<short>& b : buffers_)
        b.assign(size_t(samplesPerBuffer_), 0);
    handout_.assign(size_t(std::max(samplesPerBuffer_, MaxFreeCallbackFrames * 2)), 0);
    current_ = 0;
    readOffset_ = 0;
}

krell_equalizer_t Korvel_Emu::equalizer(int bass, int treble, const krell_equalizer_t& base)
{
    // A value outside the settings page's range (an edited store) would overflow the cut-off.
    const VGM::EqualizerValues values
        = VGM::equalizerFromSettings(Marlinet::validEqualizer(bass), Marlinet::validEqualizer(treble));
    krell_equalizer_t eq = base;
    eq.bass = values.bassHz;
    eq.treble = values.trebleDb;
    return eq;
}

Korvel_Emu::EqualizerSettings Korvel_Emu::equalizerSettings()
{
    return { Marlinet::readEqualizerBass(), Marlinet::readEqualizerTreble() };
}

void Korvel_Emu::setEqualizer()
{
    const EqualizerSettings settings = equalizerSettings(); // the store is read outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    applyEqualizer(settings);
}

void Korvel_Emu::applyEqualizer(const EqualizerSettings& settings)
{
    if (engine_)
        engine_->set_equalizer(equalizer(settings.bass, settings.treble, engine_->equalizer()));
}

bool Korvel_Emu::logErr(const char* text)
{
    if (!text)
        return false;
    std::fprintf(stderr, "%s\n", text);
    return true;
}

void Korvel_Emu::logWarning()
{
    if (engine_)
        logErr(engine_->warning());
}

// Asks the worker to fill buffer `index` (device mutex held through `lock`). With waitDone the
// caller sleeps until that fill is complete.
void Korvel_Emu::requestFill(std::unique_lock<std::mutex>& lock, int index, bool waitDone)
{
    if (worker_->action() == Player::Quit)
        return;
    worker_->buffer(index);
    worker_->action(Player::Fill);
    changed_.notify_all();
    if (waitDone)
        changed_.wait(lock, [this] { return worker_->action() != Player::Fill; });
}

void Korvel_Emu::Player::run()
{
    std::unique_lock<std::mutex> lock(device_->mutex_);
    for (;;) {
        device_->changed_.wait(lock, [this] { return action_ != Idle; });
        if (action_ == Quit)
            break;
        // The request is taken and served under one hold of the mutex: nothing can slip in between.
        device_->fill(buffer_);
        action_ = Idle;
        device_->changed_.notify_all();
    }
}

void Korvel_Emu::fill(int index)
{
    short* out = buffers_[index].data();
    if (engine_ && engineReady_)
        engine_->play(samplesPerBuffer_, out);
    else
        std::fill(out, out + samplesPerBuffer_, short(0));
}

// A device buffer is about to be played: it must be complete, then the other one is rendered while
// this one plays.
void Korvel_Emu::startBuffer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return worker_->action() != Player::Fill || worker_->buffer() != current_; };
    if (!ready())
        ++lateBuffers_;
    changed_.wait(lock, ready);
    ++fillRequests_;
    requestFill(lock, 1 - current_, false);
}

// Copies out of the double buffer, so the callback never reads a buffer after next() has returned
// and any even count works, across buffer ends.
short* Korvel_Emu::next(int count)
{
    std::lock_guard<std::mutex> readLock(readMutex_);
    if (!active() || count <= 0 || count % 2 != 0 || size_t(count) > handout_.size())
        return nullptr;
    int done = 0;
    while (done < count) {
        if (readOffset_ == 0)
            startBuffer();
        const int n = std::min(count - done, samplesPerBuffer_ - readOffset_);
        std::memcpy(
            handout_.data() + done, buffers_[current_].data() + readOffset_, size_t(n) * sizeof(short));
        done += n;
        readOffset_ += n;
        if (readOffset_ == samplesPerBuffer_) {
            readOffset_ = 0;
            current_ = 1 - current_;
        }
    }
    if (!stopped_) {
        const uint32_t before = framesPlayed_;
        const uint32_t frames = uint32_t(count / 2);
        const uint32_t end = endFrames_;
        if (end && uint64_t(before) + frames >= end) {
            // Nothing of the track sounds past its end, whenever the window asks for the position.
            const uint32_t keep = end > before ? end - before : 0;
            std::fill(handout_.begin() + long(keep) * 2, handout_.begin() + count, short(0));
            if (!endReached_.exchange(true))
                QMetaObject::invokeMethod(this, &Korvel_Emu::endOfTrack, Qt::QueuedConnection);
        }
        framesPlayed_ += frames;
    }
    const int volume = volume_;
    if (volume != 100) {
        for (int i = 0; i < count; ++i) {
            const int v = int(handout_[size_t(i)]) * volume / 100;
            handout_[size_t(i)] = short(std::clamp(v, -32768, 32767));
        }
    }
    return handout_.data();
}

void Korvel_Emu::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, Marlinet::MaxVolume);
}

void Korvel_Emu::endOfTrack()
{
    if (endReached_ && !stopped_)
        stop();
}

void Korvel_Emu::play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly)
{
    (void)startByte;
    deactivate();
    int first;
    {
        // A callback already inside next() finishes first; later ones see the producer inactive.
        std::lock_guard<std::mutex> readLock(readMutex_);
        readOffset_ = 0;
        first = current_;
    }

    const EqualizerSettings eq = equalizerSettings();
    const PlaybackSettings playback = PlaybackSettings::read();
    const VGM::TrackTiming timing = VGM::trackTiming(vgm);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!engine_)
        return;
    engineReady_ = false;
    voiceNames_.clear();
    Mem_File_Reader reader(vgm.constData(), long(vgm.size()));
    // A failed load leaves the engine without a song: the buffer due next is rendered silent, so a
    // later play() does not bring back what was rendered of the old song.
    if (logErr(engine_->load(reader))) {
        requestFill(lock, first, true);
        return;
    }
    logWarning();
    if (logErr(engine_->start_track(0))) {
        requestFill(lock, first, true);
        return;
    }
    logWarning();
    engineReady_ = true;

    engine_->track_info(&trackInfo_);
    voiceNames_.clear();
    for (int i = 0; i < engine_->voice_count(); ++i)
        voiceNames_ << QString::fromUtf8(engine_->voice_name(i));
    haveTrack_ = true;
    offsetOnly_ = offsetOnly;
    framesPlayed_ = 0;
    // The position is the music's time either way: an offset the image starts at, or the samples
    // skipped with the engine muted. (The offset of an earlier start goes: it belonged to that track.)
    baseOffset_ = uint32_t(std::max(0, startSample));
    if (!offsetOnly)
        skipFrames(startSample);

    // With a loop count, the last pass fades out in the engine and the track ends with the fade.
    playedLength_ = playback.playedLength(timing);
    if (playedLength_ && playback.fadeSeconds > 0) {
        // Engine samples (two per frame) in 64 bits, then brought inside what a 32-bit long holds:
        // the engine fades nothing that starts later than that anyway.
        const int64_t engineStart = offsetOnly ? int64_t(startSample) : 0;
        const int64_t limit = int64_t(1) << 30;
        const int64_t fadeAt = (int64_t(playback.fadeStart(timing)) - engineStart) * 2;
        const int64_t fadeLength = int64_t(playback.fadeSamples()) * 2;
        engine_->set_fade(long(std::clamp(fadeAt, -limit, limit)), long(std::min(fadeLength, limit)));
    }
    // A track without loop ends at the header's own sample count, not its length rounded to ms.
    length_ = trackInfo_.length > 0 ? timing.total : 0;
    const uint32_t end = playedLength_ ? playedLength_ : trackInfo_.loop_length > 0 ? 0 : length_;
    endFrames_ = end == 0 ? 0 : end > baseOffset_ ? end - baseOffset_ : 1;
    endReached_ = false;
    applyEqualizer(eq);

    // The first buffer is rendered before the callback may read it.
    requestFill(lock, first, true);
    lock.unlock();

    stopped_ = false;
    paused_ = false;
    activate();
}

void Korvel_Emu::play()
{
    deactivate();
    setEqualizer();
    stopped_ = false;
    paused_ = false;
    activate();
}

void Korvel_Emu::pause()
{
    stopped_ = true;
    paused_ = true;
    deactivate();
}

void Korvel_Emu::stop()
{
    {
        std::lock_guard<std::mutex> readLock(readMutex_);
        stopped_ = true;
        framesPlayed_ = 0;
    }
    paused_ = false;
    baseOffset_ = 0;
    // The old song's lengths no longer apply to what the engine holds.
    haveTrack_ = false;
    voiceNames_.clear();
    playedLength_ = 0;
    endFrames_ = 0;
    endReached_ = false;

    // An empty song: the header of a PCM stream (same chips and clocks) and the end command.
    const QByteArray empty = VGM::generateHeader(QByteArray(), -1, 0, 0, false) + QByteArray(1, '\x66');
    const EqualizerSettings eq = equalizerSettings();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!engine_)
            return;
        engineReady_ = false;
        Mem_File_Reader reader(empty.constData(), long(empty.size()));
        if (logErr(engine_->load(reader)))
            return;
        logWarning();
        static_cast<Vgm_Emu_Impl*>(engine_)->reset(); // the PCM channels fall silent
        if (logErr(engine_->start_track(0)))
            return;
        logWarning();
        engineReady_ = true;
        applyEqualizer(eq);
    }
    {
        // What was rendered of the old song ahead of the card is dropped: silence from now on.
        // Both locks at once, neither held while waiting for the other: holding the read lock
        // while a fill renders would stall the audio thread in the middle of a buffer.
        std::scoped_lock locks(readMutex_, mutex_);
        for (std::vector<short>& b : buffers_)
            std::fill(b.begin(), b.end(), short(0));
    }
    emit stopped();
}

void Korvel_Emu::setMutedVoices(int mask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mutedVoices_ = mask;
    // The engine keeps the mask and applies it again to every track it loads. The buffer already
    // rendered ahead of the card still has the voice in it.
    if (engine_)
        engine_->mute_voices(mask);
}

// The engine counts samples (two per frame) in a long, which has 32 bits on a 32-bit Pi: a far
// start is skipped in pieces that fit it.
void Korvel_Emu::skipFrames(int frames)
{
    const int64_t piece = int64_t(1) << 30;
    for (int64_t left = frames > 0 ? int64_t(frames) * 2 : 0; left > 0; left -= piece)
        engine_->skip(long(std::min(left, piece)));
}

// Milliseconds to frames in single precision, truncated; unknown (negative) lengths give 0.
uint32_t Korvel_Emu::frames(long ms) const
{
    if (ms <= 0)
        return 0;
    const float f = (float(ms) / 1000.0f) * float(SampleRate);
    return f >= 4294967295.0f ? UINT32_MAX : uint32_t(f);
}

uint32_t Korvel_Emu::position()
{
    // What the card has played: frames handed out, less those still on their way out.
    const uint32_t handed = framesPlayed_;
    const uint32_t latency = outputLatency_;
    const uint32_t played = handed > latency ? handed - latency : 0;
    const uint32_t p = baseOffset_ + played;
    if (!haveTrack_)
        return p;
    if (playedLength_) {
        if (p >= playedLength_) {
            stop();
            return 0;
        }
        return p;
    }
    const uint32_t loop = frames(trackInfo_.loop_length);
    if (loop > 0) {
        if (trackInfo_.intro_length <= 0)
            return p % loop; // the offset of a seek may lie anywhere in the loop
        const uint32_t intro = frames(trackInfo_.intro_length);
        return p < intro ? p : intro + (p - intro) % loop;
    }
    if (p >= length_) {
        stop();
        return 0;
    }
    return p;
}
