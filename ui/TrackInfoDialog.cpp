/*
 * Builds an HTML page about one playlist entry and shows it in a read-only text view. The
 * constructor reads the file's details once and passes them to page(), which strings together
 * tables made by the small helpers above it. Which sections appear depends on two things: whether
 * the file is raw PCM and whether it has a problem that keeps it from playing.
 */
#include "TrackInfoDialog.h"

#include "PlaybackSettings.h"
#include "TrackDetails.h"
#include "TrackTiming.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLocale>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// VGM counts time in samples at this rate, whatever rate the sound card runs at.
constexpr quint32 SamplesPerSecond = 44100;

// Escaping comes first; done after the replacement, it would turn the inserted line-break tags
// into visible text.
QString escaped(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

// Rounds down to whole seconds and does not split off hours: 3,000,000 samples are 68 seconds,
// shown as 1:08.
QString clock(quint64 samples)
{
    const quint64 seconds = samples / SamplesPerSecond;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString lengthText(quint64 samples)
{
    return TrackInfoDialog::tr("%1 (%2 samples)").arg(clock(samples), QLocale().toString(samples));
}

// Escapes the name but takes html as it stands, so the caller escapes any text from the file. Both
// values go into one arg() call: a "%2" inside the first is then not taken for a place to fill.
QString row(const QString& name, const QString& html)
{
    return QStringLiteral("<tr><th align=left valign=top>%1</th><td>%2</td></tr>")
        .arg(name.toHtmlEscaped(), html);
}

// Unlike the overload above, this one escapes its values itself; passing escaped text would show
// the entities.
QString row(const QString& name, const QString& english, const QString& original)
{
    return QStringLiteral("<tr><th align=left valign=top>%1</th><td>%2</td><td>%3</td></tr>")
        .arg(name.toHtmlEscaped(), escaped(english), escaped(original));
}

// Six decimals keep every hertz: 3579545 becomes 3.579545 MHz, with the decimal mark of the user's
// locale.
QString megahertz(quint32 hz)
{
    return QLocale().toString(hz / 1e6, 'f', 6) + QStringLiteral(" MHz");
}

} // namespace

// The view, the buttons and the layout have the dialog as parent, so Qt deletes them with it.
TrackInfoDialog::TrackInfoDialog(QWidget* parent, const PlaylistItem& item)
    : QDialog(parent)
    , view_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("trackInfoDialog"));
    // An entry without a title is named by its file name, without the folder.
    const QString name = item.title().isEmpty() ? QFileInfo(item.path()).fileName() : item.title();
    setWindowTitle(tr("Track Information: %1").arg(name));
    resize(520, 480);
    view_->setObjectName(QStringLiteral("trackInfoText"));
    // Nothing a file holds is fetched or followed.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    view_->setHtml(page(TrackDetails::read(item.path())));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(buttons);
}

QString TrackInfoDialog::text() const
{
    return view_->toPlainText();
}

// With a problem set, the page ends after the first table. Raw PCM without a problem gets that
// table and its length, but no tag and no chips.
QString TrackInfoDialog::page(const TrackDetails& d)
{
    QString html = QStringLiteral("<table cellspacing=4>");
    html += row(tr("File"), escaped(d.path));
    // A negative size leaves the row out, while an empty file still shows 0 bytes.
    if (d.fileSize >= 0)
        html += row(tr("Size"), escaped(tr("%1 bytes").arg(QLocale().toString(d.fileSize))));
    if (d.pcm) {
        html += row(tr("Kind"), escaped(tr("Raw 8-bit PCM, 44100 bytes a second")));
    } else if (!d.version.isEmpty()) {
        html += row(tr("Kind"),
            escaped(
                d.compressed ? tr("VGM %1, compressed (.vgz)").arg(d.version) : tr("VGM %1").arg(d.version)));
    }
    if (!d.problem.isEmpty())
        html += row(tr("Cannot play"), escaped(d.problem));
    if (!d.warning.isEmpty())
        html += row(tr("Warning"), escaped(d.warning));
    html += QStringLiteral("</table>");

    if (!d.pcm && d.problem.isEmpty()) {
        const GD3& t = d.tag;
        html += QStringLiteral("<h4>%1</h4><table cellspacing=4>").arg(tr("Tag").toHtmlEscaped());
        html += QStringLiteral("<tr><th></th><th align=left>%1</th><th align=left>%2</th></tr>")
                    .arg(tr("English").toHtmlEscaped(), tr("Original").toHtmlEscaped());
        html += row(tr("Title"), t.title(), t.originalTitle());
        html += row(tr("Game"), t.game(), t.originalGame());
        html += row(tr("System"), t.system(), t.originalSystem());
        html += row(tr("Author"), t.author(), t.originalAuthor());
        html += QStringLiteral("</table><table cellspacing=4>");
        html += row(tr("Released"), escaped(t.date()));
        html += row(tr("VGM by"), escaped(t.creator()));
        html += row(tr("Notes"), escaped(t.notes()));
        html += QStringLiteral("</table>");
    }

    if (d.problem.isEmpty()) {
        html += QStringLiteral("<h4>%1</h4><table cellspacing=4>").arg(tr("Length").toHtmlEscaped());
        html += row(tr("Length"), escaped(lengthText(d.totalSamples)));
        // Without a loop the total says it all, so intro, loop and playing time are left out.
        if (d.loopSamples > 0) {
            const VGM::TrackTiming timing { d.totalSamples, d.loopSamples };
            html += row(tr("Intro"), escaped(lengthText(timing.intro())));
            html += row(tr("Loop"), escaped(lengthText(d.loopSamples)));
            // Read from the store for each page, so the playing time follows the loop count saved
            // at that moment.
            const PlaybackSettings settings = PlaybackSettings::read();
            // A played length of 0 stands for a track that never ends, which gets words instead of
            // a time.
            if (const quint32 played = settings.playedLength(timing))
                html += row(tr("Plays"),
                    escaped(settings.loopCount == 1 ? tr("%1 with 1 loop and the fade").arg(clock(played))
                                                    : tr("%1 with %2 loops and the fade")
                                                          .arg(clock(played))
                                                          .arg(settings.loopCount)));
            else
                html += row(tr("Plays"), escaped(tr("its loop forever")));
        }
        html += QStringLiteral("</table>");
    }

    if (!d.pcm && d.problem.isEmpty()) {
        html += QStringLiteral("<h4>%1</h4><table cellspacing=4>").arg(tr("Chips").toHtmlEscaped());
        for (const VgmHeaderInfo::ChipClock& chip : d.chips)
            html
                += row(chip.dual ? tr("%1 (two)").arg(chip.name) : chip.name, escaped(megahertz(chip.clock)));
        // Keeps the table from standing empty under its heading.
        if (d.chips.isEmpty())
            html += row(tr("None"), QString());
        html += QStringLiteral("</table>");
        html += QStringLiteral("<h4>%1</h4>").arg(tr("On the Korvel").toHtmlEscaped());
        if (d.dropped.isEmpty()) {
            html += QStringLiteral("<p>%1</p>")
                        .arg(tr("Everything plays: nothing is left out.").toHtmlEscaped());
        } else {
            html += QStringLiteral("<p>%1</p><ul>").arg(tr("Left out when it plays:").toHtmlEscaped());
            for (const QString& line : d.dropped)
                html += QStringLiteral("<li>%1</li>").arg(escaped(line));
            html += QStringLiteral("</ul>");
        }
    }
    return html;
}
