#include "VoiceSwitches.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// The engine's switches, as its set-up names them (emu/Vgm_Emu.cpp).
const QStringList PsgSwitches = { QStringLiteral("Square 1"), QStringLiteral("Square 2"),
    QStringLiteral("Square 3"), QStringLiteral("Noise") };
const QStringList FmSwitches
    = { QStringLiteral("FM 1"), QStringLiteral("FM 2"), QStringLiteral("FM 3"), QStringLiteral("FM 4"),
          QStringLiteral("FM 5"), QStringLiteral("FM 6"), QStringLiteral("PCM"), QStringLiteral("PSG") };
enum FmSwitch { FmSixToNine = 5, DacSwitch = 6, PsgSwitch = 7 };
const int YmFmChannels = 6; // YM2612 channels, and the YM2413 channels with a switch each but the last
const int OpllOwnSwitches = 5;
const int OpllMelodic = 9;

QString tr(const char* text)
{
    return QCoreApplication::translate("VoicesPanel", text);
}

bool is(const VGM::Voice& voice, const char* chip)
{
    return std::strcmp(voice.chip, chip) == 0;
}

// The switch of the k-th voice of its chip in the reader's list.
int switchOf(const VGM::Voice& voice, int k, bool fm)
{
    if (is(voice, "SN76489") || is(voice, "AY-3-8910"))
        return fm ? PsgSwitch : k;
    if (is(voice, "YM2612")) // FM 1 to 6, then channel 3's operators
        return k < YmFmChannels ? k : 2;
    if (is(voice, "YM2413")) // FM 1 to 9, then the five drums
        return k < OpllOwnSwitches ? k : k < OpllMelodic ? int(FmSixToNine) : int(DacSwitch);
    if (is(voice, "DAC"))
        return fm ? int(DacSwitch) : -1;
    return -1;
}

} // namespace

VoiceSwitches voiceSwitches(const QStringList& engineNames, const std::vector<VGM::Voice>& voices)
{
    VoiceSwitches s;
    s.labels = engineNames;
    const bool fm = engineNames == FmSwitches;
    const bool psg = engineNames == PsgSwitches;
    bool sn = false, ay = false, opll = false;
    const char* chip = nullptr;
    int k = 0;
    for (const VGM::Voice& voice : voices) {
        k = chip && std::strcmp(chip, voice.chip) == 0 ? k + 1 : 0;
        chip = voice.chip;
        sn = sn || is(voice, "SN76489");
        ay = ay || is(voice, "AY-3-8910");
        opll = opll || is(voice, "YM2413");
        s.ofVoice << (fm || psg ? switchOf(voice, k, fm) : -1);
    }
    if (fm && opll) {
        s.labels[FmSixToNine] = tr("FM 6\u20139");
        s.labels[DacSwitch] = tr("Rhythm + PCM");
    } else if (psg && ay) {
        static const char* const channels[3] = { "A", "B", "C" };
        for (int i = 0; i < 3; ++i)
            s.labels[i] = sn ? tr("%1 + AY %2").arg(engineNames[i], QLatin1String(channels[i]))
                             : tr("AY %1").arg(QLatin1String(channels[i]));
    }
    return s;
}
