/*
 * Answers a modal file dialog from the event loop: a 5 ms timer waits for one to become active,
 * notes how it looks, then hands it to the test's callback. Arm it before the call that opens the
 * dialog.
 */
#include "FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace qttest {

namespace {

    void answerNext(SeenFileDialog* seen, std::function<void(QFileDialog*)> answer)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // No modal widget yet, or one of another kind, leaves the timer running for the next
            // try.
            if (!dialog)
                return;
            // Stopped before the answer runs, so an event loop inside the answer cannot trigger it
            // twice.
            poll->stop();
            poll->deleteLater();
            if (seen) {
                seen->title = dialog->windowTitle();
                seen->filters = dialog->nameFilters();
                seen->nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
                seen->dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            }
            answer(dialog);
        });
        poll->start(5);
    }

} // namespace

void answerNextFileDialog(SeenFileDialog& seen, std::function<void(QFileDialog*)> answer)
{
    answerNext(&seen, std::move(answer));
}

void answerNextFileDialog(std::function<void(QFileDialog*)> answer)
{
    answerNext(nullptr, std::move(answer));
}

void typeAndAccept(QFileDialog* dialog, const QString& directory, const QString& typed)
{
    dialog->setDirectory(directory);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
    // The call is virtual, so QFileDialog's own accept still runs.
    static_cast<QDialog*>(dialog)->accept(); // public in QDialog
}

} // namespace qttest
