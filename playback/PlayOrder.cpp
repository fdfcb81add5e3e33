#include "PlayOrder.h"

#include <algorithm>

namespace {
// The played list is a history for Previous: long enough for any session, bounded for a player
// that runs for months.
constexpr int MaxPlayed = 100000;
} // namespace

PlayOrder::PlayOrder()
    : random_(std::random_device {}())
{
}

void PlayOrder::clear()
{
    played_.clear();
    rest_.clear();
    at_ = -1;
}

void PlayOrder::begin(const QList<quint32>& ids, quint32 current)
{
    clear();
    rest_ = ids;
    rest_.removeAll(0u);
    if (current) {
        rest_.removeAll(current);
        played_.append(current);
        at_ = 0;
    }
    std::shuffle(rest_.begin(), rest_.end(), random_);
}

void PlayOrder::newPass(const QList<quint32>& ids)
{
    const quint32 last = at_ >= 0 && at_ < played_.size() ? played_.at(at_) : 0;
    rest_ = ids;
    rest_.removeAll(0u);
    std::shuffle(rest_.begin(), rest_.end(), random_);
    // A new pass does not start with the entry that has just ended, when it can be helped.
    if (rest_.size() > 1 && rest_.first() == last)
        std::swap(rest_.first(), rest_.last());
    // The walk forward goes on from the newest entry.
    at_ = int(played_.size()) - 1;
}

void PlayOrder::started(quint32 id)
{
    if (!id)
        return;
    rest_.removeAll(id);
    // What was walked back over stays in the history; the new entry follows the newest.
    if (!played_.isEmpty() && played_.last() == id) {
        at_ = int(played_.size()) - 1;
        return;
    }
    played_.append(id);
    if (played_.size() > MaxPlayed)
        played_.erase(played_.begin(), played_.begin() + (played_.size() - MaxPlayed));
    at_ = int(played_.size()) - 1;
}

void PlayOrder::added(const QList<quint32>& ids)
{
    for (quint32 id : ids) {
        if (!id)
            continue;
        std::uniform_int_distribution<qsizetype> place(0, rest_.size());
        rest_.insert(place(random_), id);
    }
}

int PlayOrder::nextAt(const Exists& exists) const
{
    for (int i = at_ + 1; i < played_.size(); ++i)
        if (exists(played_.at(i)))
            return i;
    for (qsizetype i = 0; i < rest_.size(); ++i)
        if (exists(rest_.at(i)))
            return -2 - int(i);
    return -1;
}

quint32 PlayOrder::next(const Exists& exists) const
{
    const int at = nextAt(exists);
    return at >= 0 ? played_.at(at) : at <= -2 ? rest_.at(-2 - at) : 0;
}

quint32 PlayOrder::takeNext(const Exists& exists)
{
    const int at = nextAt(exists);
    if (at >= 0) {
        at_ = at;
        return played_.at(at);
    }
    if (at == -1) {
        rest_.clear(); // what is left names no entry
        return 0;
    }
    const int index = -2 - at;
    const quint32 id = rest_.at(index);
    rest_.erase(rest_.begin(), rest_.begin() + index + 1);
    started(id);
    return id;
}

int PlayOrder::previousAt(const Exists& exists) const
{
    for (int i = std::min(at_, int(played_.size())) - 1; i >= 0; --i)
        if (exists(played_.at(i)))
            return i;
    return -1;
}

quint32 PlayOrder::previous(const Exists& exists) const
{
    const int at = previousAt(exists);
    return at >= 0 ? played_.at(at) : 0;
}

quint32 PlayOrder::takePrevious(const Exists& exists)
{
    const int at = previousAt(exists);
    if (at < 0)
        return 0;
    at_ = at;
    return played_.at(at);
}
