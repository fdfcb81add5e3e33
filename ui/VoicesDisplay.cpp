/*
 * Draws a row per voice with its name, level bar, note, tag and a small keyboard, and a heading
 * above each run of voices of one chip. setVoices() builds the rows and must come before
 * showStates(), which boils each state down to a Shown and repaints just the rows whose Shown
 * changed. layOut() works out the measures, prepared texts and keyboard picture that painting, hit
 * tests and size hints share, so it runs again when rows, width or font change. A click on a name
 * is only signalled; the look follows when setSilenced() brings the new mask.
 */
#include "VoicesDisplay.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The keyboard strip: C1 to B8, eight octaves (a YM2612 bass reaches below C1 only rarely, and
// nothing a PSG plays as a tune lies above B8).
constexpr int FirstKey = 24, LastKey = 119;
// (119 + 1 - 24) / 12 = 8 octaves, which makes 56 white keys. The division is exact only while the
// strip runs from a C to a B.
constexpr int Octaves = (LastKey + 1 - FirstKey) / 12;
constexpr int WhiteKeys = 7 * Octaves;
constexpr int PreferredWhiteKey = 7, SmallestWhiteKey = 3;
// Where a key stands among the white keys of its octave (-1: a black key), and the white key a
// black key stands after.
constexpr int WhiteIndex[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
// F sharp, at 6, stands after white key 3, which is F.
constexpr int BlackAfter[12] = { -1, 0, -1, 1, -1, -1, 3, -1, 4, -1, 5, -1 };

// The level bar spans 48 dB: what lies further down is all but inaudible beside a full voice, and
// the chips' own steps (2, 3 and 0.75 dB) all show on that scale.
constexpr double LevelRangeDb = 48;
// One step is 48 / 64 = 0.75 dB; a change in level that stays within a step causes no repaint.
constexpr int BarSteps = 64;
// Before a track, the dock asks for room for a usual set of chips (one FM chip, a PSG, the DAC).
constexpr int UsualRows = 16;

// Fixed rather than taken from the palette, so the keyboard looks the same in dark themes.
const QColor WhiteKey(250, 250, 250), BlackKey(40, 40, 40), KeyEdge(150, 150, 150);

bool isBlack(int key)
{
    return WhiteIndex[key % 12] < 0;
}

} // namespace

// Compares what the row is drawn from. The exact frequency and level are not part of it, so
// changes too small to see compare equal.
bool VoicesDisplay::Shown::operator==(const Shown& o) const
{
    return kind == o.kind && dim == o.dim && bar == o.bar && marks == o.marks && note.key == o.note.key
        && note.cents == o.note.cents;
}

VoicesDisplay::VoicesDisplay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("voicesDisplay"));
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a name.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent() has to fill all it is asked to paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layOut();
}

// A heading starts wherever the chip differs from the voice before, so the voices of a chip must
// stand together to share one. Two voices of one chip and then one of another give heading, 0, 1,
// heading, 2, and rowOfVoice_ becomes 1, 2, 4.
void VoicesDisplay::setVoices(const std::vector<VGM::Voice>& voices, const VoiceSwitches& switches)
{
    voices_ = voices;
    switches_ = switches;
    rows_.clear();
    rowOfVoice_.assign(voices.size(), -1);
    const char* chip = nullptr;
    for (size_t v = 0; v < voices.size(); ++v) {
        if (!chip || std::strcmp(chip, voices[v].chip) != 0) {
            chip = voices[v].chip;
            rows_.emplace_back();
            rows_.back().name = QString::fromLatin1(chip);
        }
        // The size before the row is added is the index the row will have.
        rowOfVoice_[v] = int(rows_.size());
        rows_.emplace_back();
        rows_.back().voice = int(v);
        rows_.back().name = QString::fromLatin1(voices[v].name);
    }
    // Both lists keep the length of voices_, as the other methods index all three by the same
    // voice number.
    states_.assign(voices.size(), VGM::VoiceState());
    shown_.assign(voices.size(), Shown());
    layOut();
    // The size hints use the rows and keyboardLeft_, so layOut() has to come first.
    updateGeometry();
    update();
}

// The bits stand for switches, not voices, and one switch may cover several voices. The XOR leaves
// the bits that differ: from 5 to 4 only bit 0 is set, so only voices on switch 0 are repainted.
void VoicesDisplay::setSilenced(int mask)
{
    if (mask == silenced_)
        return;
    const int changed = mask ^ silenced_;
    silenced_ = mask;
    for (size_t v = 0; v < voices_.size(); ++v) {
        const int bit = switches_.ofVoice.value(int(v), -1);
        if (bit >= 0 && bit < 31 && (changed >> bit) & 1)
            updateVoice(int(v));
    }
}

void VoicesDisplay::setSwitchable(bool on)
{
    if (on == switchable_)
        return;
    switchable_ = on;
    // Drops a pointing hand left from before; the next mouse move sets it again where it applies.
    unsetCursor();
    update();
}

void VoicesDisplay::showStates(const std::vector<VGM::VoiceState>& states)
{
    // States are matched to voices by index, so a list of another length belongs to other voices
    // and is dropped whole.
    if (states.size() != voices_.size())
        return;
    for (size_t v = 0; v < states.size(); ++v) {
        if (states[v] == states_[v])
            continue;
        // Kept even when the picture stays the same, because the tooltip reads the exact frequency
        // and level from here.
        states_[v] = states[v];
        const Shown s = shownOf(states[v]);
        if (s != shown_[v]) {
            shown_[v] = s;
            updateVoice(int(v));
        }
    }
}

// Puts every voice back to the default state but keeps the rows, so the track's voices stay
// listed.
void VoicesDisplay::showIdle()
{
    for (size_t v = 0; v < voices_.size(); ++v) {
        states_[v] = VGM::VoiceState();
        if (shown_[v] != Shown()) {
            shown_[v] = Shown();
            updateVoice(int(v));
        }
    }
}

VoicesDisplay::Shown VoicesDisplay::shownOf(const VGM::VoiceState& state)
{
    Shown s;
    // Written as !(level > 0) so that NaN ends here as well as zero; the logarithm below needs a
    // positive level.
    if (!state.key || (state.marks & VGM::Silent) || !(state.level > 0))
        return s;
    s.marks = state.marks;
    s.dim = state.marks & (VGM::Muted | VGM::Inaudible);
    s.kind = VGM::noteOf(state.hz, s.note) ? Shown::Pitch : Shown::Unpitched;
    // Level 1 is 0 dB and fills all 64 steps; 0.5 is about -6 dB, a fraction of 0.875, and gives
    // 56. The clamp leaves at least one step, so a voice that sounds below -48 dB still shows a
    // sliver.
    const double fraction = 1 + 20 * std::log10(double(state.level)) / LevelRangeDb;
    s.bar = uint8_t(std::clamp(std::lround(fraction * BarSteps), 1L, long(BarSteps)));
    return s;
}

// Gives -1 for an unknown voice, one without a pitch and a dimmed one. The switches are not asked:
// a voice silenced by its switch still reports its key.
int VoicesDisplay::litKey(int voice) const
{
    if (voice < 0 || size_t(voice) >= shown_.size())
        return -1;
    const Shown& s = shown_[size_t(voice)];
    return s.kind == Shown::Pitch && !s.dim ? s.note.key : -1;
}

// value() gives -1 for a voice outside the list, which then counts as not silenced. The limit of
// 31 keeps the shift within an int.
bool VoicesDisplay::silenced(int voice) const
{
    const int bit = switches_.ofVoice.value(voice, -1);
    return bit >= 0 && bit < 31 && ((silenced_ >> bit) & 1);
}

QString VoicesDisplay::noteText(const Shown& s, int voice) const
{
    if (s.kind == Shown::Pitch) {
        const QString name = QString::fromLatin1(s.note.name);
        if (s.note.cents == 0)
            return name;
        // U+2212: a minus sign, as wide as the plus.
        return tr("%1 %2%3\u00A2")
            .arg(name, s.note.cents > 0 ? QStringLiteral("+") : QStringLiteral("\u2212"))
            .arg(std::abs(s.note.cents));
    }
    if (s.kind == Shown::Unpitched)
        return unpitchedTexts_[size_t(unpitched(s, voice))].text();
    return QString();
}

// What a voice plays without a pitch: 0 noise, 1 the DAC's samples, 2 a level alone.
int VoicesDisplay::unpitched(const Shown& s, int voice) const
{
    // The noise mark is tested before the chip. The result indexes unpitchedTexts_, so the order
    // there must match.
    return s.marks & VGM::Noise ? 0 : std::strcmp(voices_[size_t(voice)].chip, "DAC") == 0 ? 1 : 2;
}

// One tag at most, the strongest reason first: muted, then inaudible, then the envelope and noise.
// Noise is tagged only beside a pitch, since without one the note column already says it.
VoicesDisplay::Tag VoicesDisplay::tagOf(const Shown& s)
{
    if (s.kind == Shown::Idle)
        return NoTag;
    if (s.marks & VGM::Muted)
        return MutedTag;
    if (s.marks & VGM::Inaudible)
        return InaudibleTag;
    const bool noise = s.kind == Shown::Pitch && (s.marks & VGM::Noise);
    if (s.marks & VGM::Envelope)
        return noise ? EnvelopeNoiseTag : EnvelopeTag;
    return noise ? NoiseTag : NoTag;
}

// The order matters: the column widths add up to keyboardLeft_, keyboardWidth_ is what remains
// beside it, and drawKeyboard() needs that width and the row height.
void VoicesDisplay::layOut()
{
    const QFontMetrics fm = fontMetrics();
    rowHeight_ = fm.height() + 4;
    pad_ = std::max(4, fm.height() / 3);
    headingFont_ = font();
    headingFont_.setBold(true);
    struckFont_ = font();
    struckFont_.setStrikeOut(true);
    tagFont_ = font();
    tagFont_.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
    const QFontMetrics tags(tagFont_), headings(headingFont_);
    nameWidth_ = fm.horizontalAdvance(QStringLiteral("Snare drum"));
    // A heading is drawn from pad_ / 2 instead of pad_ and so needs less padding. Taking pad_ off
    // here, before 2 * pad_ is added, leaves it half a pad on each side.
    for (const Row& row : rows_)
        nameWidth_ = std::max(nameWidth_,
            row.voice < 0 ? headings.horizontalAdvance(row.name) - pad_ : fm.horizontalAdvance(row.name));
    nameWidth_ += 2 * pad_;
    barWidth_ = 4 * fm.height() + pad_;
    // Measured on a long sample, so the columns to the right stay put while notes change.
    noteWidth_ = fm.horizontalAdvance(QStringLiteral("C#8 \u221250\u00A2")) + 2 * pad_;
    tagWidth_ = 0;
    for (const QString& t : { tr("muted"), tr("inaudible"), tr("env+noise"), tr("+noise") })
        tagWidth_ = std::max(tagWidth_, tags.horizontalAdvance(t));
    tagWidth_ += pad_;
    keyboardLeft_ = nameWidth_ + barWidth_ + noteWidth_ + tagWidth_;
    // With a width of 500, keyboardLeft_ 200 and pad_ 5 the strip gets 295 pixels; it never goes
    // below 56 * 3 = 168.
    keyboardWidth_ = std::max(WhiteKeys * SmallestWhiteKey, width() - keyboardLeft_ - pad_);
    textTop_ = (rowHeight_ - fm.height()) / 2;
    tagTop_ = (rowHeight_ - tags.height()) / 2;
    headingTop_ = rowHeight_ - headings.height() - 1;

    // Texts drawn every frame are laid out once (a layout per text costs more than the rest).
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        row.y = int(i) * rowHeight_;
        row.text = staticText(row.name, row.voice < 0 ? headingFont_ : font());
        row.struck = staticText(row.name, struckFont_);
    }
    // The cached notes were laid out in the former font; they are made again as they show.
    noteTexts_.clear();
    unpitchedTexts_ = { staticText(tr("noise"), font()), staticText(tr("samples"), font()),
        staticText(tr("no pitch"), font()) };
    // Indexed by the value of tagOf(), so the order must be that of Tag, with the empty text for
    // NoTag first.
    tagTexts_ = { QStaticText(), staticText(tr("muted"), tagFont_), staticText(tr("inaudible"), tagFont_),
        staticText(tr("env+noise"), tagFont_), staticText(tr("env"), tagFont_),
        staticText(tr("+noise"), tagFont_) };
    drawKeyboard();
}

// The font given here must be the one set on the painter later, or the text is laid out again when
// drawn. Plain text keeps a name from being read as markup.
QStaticText VoicesDisplay::staticText(const QString& text, const QFont& font) const
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.prepare(QTransform(), font);
    return t;
}

const QStaticText& VoicesDisplay::noteStaticText(const Shown& s, int voice) const
{
    if (s.kind == Shown::Unpitched)
        return unpitchedTexts_[size_t(unpitched(s, voice))];
    // A track plays a few dozen notes: each is laid out the first time it shows.
    const int id = (s.note.key + 2048) * 128 + s.note.cents + 64;
    auto found = noteTexts_.find(id);
    if (found == noteTexts_.end())
        found = noteTexts_.insert(id, staticText(noteText(s, voice), font()));
    return *found;
}

// Stores each key's rectangle relative to the strip and paints the unlit strip once; a row then
// copies the picture and adds only its lit key.
void VoicesDisplay::drawKeyboard()
{
    const int w = keyboardWidth_, h = rowHeight_ - 4;
    // Multiplying before dividing spreads the left-over pixels: at 295 wide the edges fall at 0,
    // 5, 10, 15, 21, and the last one exactly at 295.
    const auto whiteX = [w](int i) { return i * w / WhiteKeys; };
    const int blackWidth = std::max(2, w * 3 / (WhiteKeys * 5));
    for (int key = FirstKey; key <= LastKey; ++key) {
        const int octave = (key - FirstKey) / 12, pc = key % 12;
        if (WhiteIndex[pc] >= 0) {
            const int i = octave * 7 + WhiteIndex[pc];
            keys_[size_t(key)] = QRect(whiteX(i), 0, whiteX(i + 1) - whiteX(i), h);
        } else {
            // A black key is centred on the edge between its two white neighbours: C sharp of the
            // first octave on edge 1.
            const int centre = whiteX(octave * 7 + BlackAfter[pc] + 1);
            keys_[size_t(key)] = QRect(centre - blackWidth / 2, 0, blackWidth, h * 3 / 5);
        }
    }
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and marked with the ratio, so the strip stays sharp on scaled
    // screens.
    keyboard_ = QPixmap(QSize(w, h) * ratio);
    keyboard_.setDevicePixelRatio(ratio);
    keyboard_.fill(WhiteKey);
    QPainter p(&keyboard_);
    p.setPen(KeyEdge);
    for (int i = 1; i < WhiteKeys; ++i)
        p.drawLine(whiteX(i), 0, whiteX(i), h);
    // Drawn after the dividing lines, which would otherwise run through the black keys.
    for (int key = FirstKey; key <= LastKey; ++key)
        if (isBlack(key))
            p.fillRect(keys_[size_t(key)], BlackKey);
    p.drawRect(0, 0, w - 1, h - 1);
}

// The 2 matches the offset at which paintRow() places the strip. The key must lie between FirstKey
// and LastKey, as only those have a rectangle.
QRect VoicesDisplay::keyRect(int key, int y) const
{
    return keys_[size_t(key)].translated(keyboardLeft_, y + 2);
}

QRect VoicesDisplay::nameRect(int voice) const
{
    if (voice < 0 || size_t(voice) >= rowOfVoice_.size())
        return QRect();
    return QRect(0, rows_[size_t(rowOfVoice_[size_t(voice)])].y, nameWidth_, rowHeight_);
}

void VoicesDisplay::updateVoice(int voice)
{
    const int row = rowOfVoice_[size_t(voice)];
    update(QRect(0, rows_[size_t(row)].y, width(), rowHeight_));
}

QSize VoicesDisplay::sizeHint() const
{
    const int rows = rows_.empty() ? UsualRows : int(rows_.size());
    return QSize(keyboardLeft_ + WhiteKeys * PreferredWhiteKey + rowHeight_ / 3, rows * rowHeight_);
}

QSize VoicesDisplay::minimumSizeHint() const
{
    // As tall as its rows: the scroll area round it scrolls rather than squeeze them.
    return QSize(
        keyboardLeft_ + WhiteKeys * SmallestWhiteKey, std::max<int>(1, int(rows_.size())) * rowHeight_);
}

void VoicesDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip takes the width that is left, so it is drawn anew. The size hints do not depend on
    // the width and need no update.
    layOut();
}

void VoicesDisplay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font or style can change the measures; a new palette only needs the repaint below.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        layOut();
        updateGeometry();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        update();
}

void VoicesDisplay::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // A live display: it keeps its colours where the dock is disabled (the hardware, which has
    // no switches, still plays what it shows).
    p.fillRect(event->rect(), palette().color(QPalette::Active, QPalette::Base));
    const int first = std::max(0, event->rect().top() / rowHeight_);
    const int last = std::min(int(rows_.size()) - 1, event->rect().bottom() / rowHeight_);
    // The event's rectangle spans all its parts: with rows 2 and 9 due, it covers those between as
    // well, and the region test skips them.
    for (int i = first; i <= last; ++i)
        if (event->region().intersects(QRect(0, rows_[size_t(i)].y, width(), rowHeight_)))
            paintRow(p, rows_[size_t(i)]);
}

void VoicesDisplay::paintRow(QPainter& p, const Row& row) const
{
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Active, QPalette::Text);
    const QColor faint = pal.color(QPalette::Active, QPalette::PlaceholderText);
    const QColor accent = pal.color(QPalette::Active, QPalette::Highlight);
    const int y = row.y;
    if (row.voice < 0) {
        p.setFont(headingFont_);
        p.setPen(faint);
        p.drawStaticText(pad_ / 2, y + headingTop_, row.text);
        return;
    }
    const int v = row.voice;
    const Shown& s = shown_[size_t(v)];
    const bool off = silenced(v);

    p.setFont(off ? struckFont_ : font());
    p.setPen(off ? faint : text);
    p.drawStaticText(pad_, y + textTop_, off ? row.struck : row.text);

    // A voice is greyed for either of two reasons: its switch is off, or its own state marks it
    // muted or inaudible.
    const QColor lit = off || s.dim ? faint : accent;
    const QRect bar(nameWidth_, y + rowHeight_ / 2 - 3, barWidth_ - pad_, 6);
    p.fillRect(bar, pal.color(QPalette::Active, QPalette::AlternateBase));
    if (s.bar)
        p.fillRect(QRect(bar.left(), bar.top(), bar.width() * s.bar / BarSteps, bar.height()), lit);

    if (s.kind != Shown::Idle) {
        p.setFont(font());
        p.setPen(off || s.dim ? faint : text);
        p.drawStaticText(nameWidth_ + barWidth_, y + textTop_, noteStaticText(s, v));
    }
    if (const Tag tag = tagOf(s)) {
        p.setFont(tagFont_);
        p.setPen(faint);
        p.drawStaticText(nameWidth_ + barWidth_ + noteWidth_, y + tagTop_, tagTexts_[size_t(tag)]);
    }

    p.drawPixmap(keyboardLeft_, y + 2, keyboard_);
    // A dimmed voice lights no key, while one silenced by its switch still shows its key in grey
    // below.
    if (s.kind != Shown::Pitch || s.dim)
        return;
    const int key = s.note.key;
    const QColor keyColour = off ? pal.color(QPalette::Active, QPalette::Mid) : accent;
    if (key < FirstKey || key > LastKey) {
        // Beyond the strip: its end lights.
        const int x = key < FirstKey ? keyboardLeft_ : keyboardLeft_ + keyboardWidth_ - 3;
        p.fillRect(QRect(x, y + 2, 3, rowHeight_ - 4), keyColour);
        return;
    }
    const QRect r = keyRect(key, y);
    // A white key leaves its first pixel column free, so the dividing line stays visible.
    p.fillRect(isBlack(key) ? r : r.adjusted(1, 0, 0, 0), keyColour);
    if (!isBlack(key)) // the black keys beside it stand over it
        for (int k : { key - 1, key + 1 })
            if (k >= FirstKey && k <= LastKey && isBlack(k))
                p.fillRect(keyRect(k, y), BlackKey);
}

// Rows are equally high, so a division finds the index. A negative y is refused first, as -3 / 20
// would round to row 0. Headings give -1, like the space below the rows.
int VoicesDisplay::voiceAt(const QPoint& at, bool nameOnly) const
{
    if (at.y() < 0 || (nameOnly && at.x() >= nameWidth_))
        return -1;
    const size_t row = size_t(at.y() / rowHeight_);
    return row < rows_.size() ? rows_[row].voice : -1;
}

void VoicesDisplay::mousePressEvent(QMouseEvent* event)
{
    const int v = event->button() == Qt::LeftButton ? voiceAt(event->position().toPoint(), true) : -1;
    // An index of -1 is outside the list, so value() returns -1 and the press goes on to the base
    // class.
    const int bit = switches_.ofVoice.value(v, -1);
    if (switchable_ && bit >= 0) {
        emit switchClicked(bit);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VoicesDisplay::mouseMoveEvent(QMouseEvent* event)
{
    const int v = voiceAt(event->position().toPoint(), true);
    // The hand shows exactly where a left click would switch something.
    if (switchable_ && switches_.ofVoice.value(v, -1) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

bool VoicesDisplay::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // Moving onto a spot without a text takes away the tooltip still showing from the last
        // one.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

// Over the name it tells what a click does, naming all the switch covers; elsewhere in the row it
// tells what the voice plays.
QString VoicesDisplay::toolTipAt(const QPoint& at) const
{
    const int v = voiceAt(at, false);
    if (v < 0)
        return QString();
    const int bit = switches_.ofVoice.value(v, -1);
    if (at.x() < nameWidth_) {
        if (!switchable_ || bit < 0)
            return QString();
        const QString what = switches_.labels.value(bit);
        return silenced(v) ? tr("Click to hear %1 again").arg(what) : tr("Click to silence %1").arg(what);
    }
    const VGM::VoiceState& state = states_[size_t(v)];
    const Shown& s = shown_[size_t(v)];
    const QString voice = QStringLiteral("%1 %2").arg(
        QLatin1String(voices_[size_t(v)].chip), QLatin1String(voices_[size_t(v)].name));
    // Past this point the level is above zero, since shownOf() makes every other state idle, so
    // the logarithm below is finite for a finite level.
    if (s.kind == Shown::Idle)
        return tr("%1: silent").arg(voice);
    QString tip = tr("%1: %2").arg(voice, noteText(s, v));
    if (state.hz > 0)
        tip += tr(", %1 Hz").arg(double(state.hz), 0, 'f', 1);
    tip += tr(", level %1 dB").arg(20 * std::log10(double(state.level)), 0, 'f', 1);
    if (const Tag tag = tagOf(s))
        tip += QStringLiteral(" (%1)").arg(tagTexts_[size_t(tag)].text());
    return tip;
}
