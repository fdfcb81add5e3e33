// Stand-in devices for the application's tests: they record what the window asks of them and
// report the position a test sets. The emulated one is also a Producer<short> (silence), as the
// audio output expects of an emulated device.
#ifndef FAKE_KORVEL_H
#define FAKE_KORVEL_H

#include "Application.h"
#include "AudioOutput.h"
#include "Korvel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class FakeKorvel : public Korvel {
    Q_OBJECT

public:
    explicit FakeKorvel(Application::KorvelKind kind)
        : kind(kind)
    {
        ++alive;
    }
    ~FakeKorvel() override { --alive; }

    uint32_t position() override
    {
        calls << QStringLiteral("position");
        if (stopsAtEveryQuery) {
            stop();
            return 0;
        }
        return positionValue;
    }
    void setPosition(float) override { calls << QStringLiteral("setPosition"); }
    void play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly) override
    {
        calls << QStringLiteral("play(%1,%2,%3)").arg(startSample).arg(startByte).arg(offsetOnly);
        lastVgm = vgm;
        if (positionFollowsPlay)
            positionValue = uint32_t(startSample);
    }
    void play() override { calls << QStringLiteral("resume"); }
    void pause() override { calls << QStringLiteral("pause"); }
    // Emits stopped as the emulated device does, unless told to keep quiet as the direct one.
    void stop() override
    {
        calls << QStringLiteral("stop");
        if (stopEmitsStopped)
            emit stopped();
    }
    bool isPlaying() const override { return false; }
    bool isPaused() const override { return false; }

    void emitStopped() { emit stopped(); }
    void emitUploadStarted() { emit pcmUploadStarted(); }
    void emitUploadFinished() { emit pcmUploadFinished(); }

    const Application::KorvelKind kind;
    QStringList calls;
    QByteArray lastVgm;
    uint32_t positionValue = 0;
    // Each play sets the position to where it starts, as a device restarted at a target reports:
    // a position set by hand ahead of a seek would reach the window's frame timer first.
    bool positionFollowsPlay = false;
    // A song of length 0: every position query stops the device (and so emits stopped).
    bool stopsAtEveryQuery = false;
    bool stopEmitsStopped = true;

    static inline int alive = 0;
    static inline int built = 0;
};

class FakeEmulatedKorvel : public FakeKorvel, public Producer<short> {
    Q_OBJECT

public:
    FakeEmulatedKorvel()
        : FakeKorvel(Application::KorvelKind::Emulated)
        , silence(2 * 44100 * 2, 0)
    {
    }
    short* next(int) override { return silence.data(); }

private:
    std::vector<short> silence;
};

// The factory the test main installs: every device the application builds is a fake.
inline Korvel* makeFakeKorvel(Application::KorvelKind kind)
{
    ++FakeKorvel::built;
    if (kind == Application::KorvelKind::Emulated)
        return new FakeEmulatedKorvel();
    return new FakeKorvel(kind);
}

inline Application* testApplication()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

inline FakeKorvel* currentFake()
{
    return qobject_cast<FakeKorvel*>(testApplication()->korvel());
}

#endif
