// The order in which shuffle plays the playlist. Each pass is a fresh random order in which every
// entry plays once; what has been played is kept, so Previous walks back the order played and Next
// then forward along it again before new entries are drawn. Entries are named by their model ids
// and looked up when they are needed, so entries removed meanwhile are passed over and entries
// added meanwhile join the rest of the pass at random places.
#ifndef PLAYORDER_H
#define PLAYORDER_H

#include <QList>

#include <algorithm>
#include <functional>
#include <random>

class PlayOrder {
public:
    // Whether an id still names an entry.
    using Exists = std::function<bool(quint32)>;

    PlayOrder();

    // Starts a pass over `ids` with `current` (0: none) as the entry playing now.
    void begin(const QList<quint32>& ids, quint32 current);
    // Forgets everything (the playlist was emptied, or shuffle turned off).
    void clear();
    bool isEmpty() const { return played_.isEmpty() && rest_.isEmpty(); }

    // The user started `id` by hand: it becomes the newest entry played.
    void started(quint32 id);
    // New entries join the rest of the pass.
    void added(const QList<quint32>& ids);

    // The entry after the current one: one walked back over, or the next of the pass (0 when the
    // pass is over). take...() moves there; the others only ask.
    quint32 next(const Exists& exists) const;
    quint32 takeNext(const Exists& exists);
    // The entry played before the current one (0 when there is none).
    quint32 previous(const Exists& exists) const;
    quint32 takePrevious(const Exists& exists);
    // A new pass over `ids` after the last one ended (repeating the playlist).
    void newPass(const QList<quint32>& ids);

    // Puts [first, last) in a random order drawn from the same source (the playlist's shuffle).
    template <typename It> void shuffleRows(It first, It last) { std::shuffle(first, last, random_); }

    // For tests: a fixed sequence of orders.
    void seed(unsigned value) { random_.seed(value); }

private:
    // Where next() and previous() find their entry: an index into played_ (>= 0), or into rest_
    // (encoded as -2 - index); -1 when there is none.
    int nextAt(const Exists& exists) const;
    int previousAt(const Exists& exists) const;

    std::mt19937 random_;
    QList<quint32> played_; // in the order played
    int at_ = -1; // the current entry in played_
    QList<quint32> rest_; // still to come in this pass, in order
};

#endif
