// The track information of one playlist entry: the file (its path, size and kind), every string of
// its GD3 tag in English and in the original language, the header's version, chips and clocks,
// the track's lengths (and what it plays under the loop count set), what the conversion into the
// Korvel's dialect leaves out, and why it cannot play or what is wrong with it. Read from the file
// when opened; the texts from the file are shown as text, never as markup.
#ifndef TRACKINFODIALOG_H
#define TRACKINFODIALOG_H

#include "PlaylistItem.h"

#include <QDialog>

class QTextBrowser;
struct TrackDetails;

class TrackInfoDialog : public QDialog {
    Q_OBJECT

public:
    TrackInfoDialog(QWidget* parent, const PlaylistItem& item);

    // What the dialog shows, as plain text.
    QString text() const;
    // The page for the details (HTML; every text of the file escaped).
    static QString page(const TrackDetails& details);

private:
    QTextBrowser* view_;
};

#endif
