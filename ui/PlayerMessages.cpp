// The window's messages: the status bar shows what the last action said, each message apart, for
// a while; its tooltip gives them in full with the lines they sum up; the message log keeps all of
// them; general messages and refusals go to standard error too.
#include "MessageLog.h"
#include "Player.h"
#include "ui_Player.h"

#include <QFileInfo>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int MessageTimeoutMs = 15000;
constexpr int RefusalTimeoutMs = 10000;
const QString MessageSeparator = QStringLiteral("  |  ");

void printToStandardError(const QString& text, const QString& details)
{
    std::fprintf(stderr, "marlinet: %s\n", text.toLocal8Bit().constData());
    if (!details.isEmpty()) {
        for (const QString& line : details.split(QLatin1Char('\n')))
            std::fprintf(stderr, "marlinet:   %s\n", line.toLocal8Bit().constData());
    }
}

} // namespace

void Player::showMessage(const QString& text, const QString& details)
{
    printToStandardError(text, details);
    postMessage(MessageKind::General, text, details, false, MessageTimeoutMs);
}

void Player::addToMessage(const QString& text, const QString& details)
{
    printToStandardError(text, details);
    postMessage(MessageKind::General, text, details, true, MessageTimeoutMs);
}

void Player::entryRefused(const QString& path, const QString& reason)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
    // Kept a while, also when the player moves on to the next entry.
    postMessage(MessageKind::Refusal, tr("Cannot play %1: %2").arg(QFileInfo(path).fileName(), reason),
        QString(), true, RefusalTimeoutMs);
}

void Player::showTrackNote(const QString& note)
{
    // A note of an earlier track goes; a refusal of the entry before this one stays its while.
    postMessage(MessageKind::Note, note, QString(), true, 0);
}

void Player::postMessage(
    MessageKind kind, const QString& text, const QString& details, bool add, int timeoutMs)
{
    if (!add) {
        shownMessages.clear();
    } else if (kind != MessageKind::General) {
        shownMessages.erase(std::remove_if(shownMessages.begin(), shownMessages.end(),
                                [kind](const ShownMessage& m) { return m.kind == kind; }),
            shownMessages.end());
    }
    if (!text.isEmpty()) {
        shownMessages.append({ kind, text, details,
            timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever) });
        QString logged = text;
        if (kind == MessageKind::Note && core_->currentEntry() >= 0)
            logged = QFileInfo(core_->entries().at(core_->currentEntry()).path()).fileName()
                + QStringLiteral(": ") + text;
        messageLog_->append(logged, details);
    }
    showMessages();
}

void Player::clearMessages()
{
    shownMessages.clear();
    showMessages();
}

void Player::showMessages()
{
    shownMessages.erase(std::remove_if(shownMessages.begin(), shownMessages.end(),
                            [](const ShownMessage& m) { return m.until.hasExpired(); }),
        shownMessages.end());
    QStringList texts;
    QStringList full;
    qint64 nextExpiry = -1;
    for (const ShownMessage& m : shownMessages) {
        texts.append(m.text);
        full.append(m.details.isEmpty() ? m.text : m.text + QLatin1Char('\n') + m.details);
        if (!m.until.isForever()) {
            const qint64 left = m.until.remainingTime();
            nextExpiry = nextExpiry < 0 ? left : std::min(nextExpiry, left);
        }
    }
    if (texts.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(texts.join(MessageSeparator));
    statusBar()->setToolTip(full.join(QLatin1Char('\n')));
    if (nextExpiry >= 0)
        messageTimer->start(int(std::min<qint64>(nextExpiry, INT_MAX - 1)) + 1);
    else
        messageTimer->stop();
}

bool Player::event(QEvent* event)
{
    // The main window shows a menu entry's status tip in the status bar; entries without one
    // would wipe the messages each time the pointer crosses a menu.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
        showMessages();
        return true;
    }
    return QMainWindow::event(event);
}
