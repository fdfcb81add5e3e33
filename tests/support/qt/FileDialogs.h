// Answering the program's modal file dialogs from a test, as a user would.
#ifndef TEST_FILE_DIALOGS_H
#define TEST_FILE_DIALOGS_H

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

namespace qttest {

// How the answered dialog looked.
struct SeenFileDialog {
    QString title;
    QStringList filters;
    bool nonNative = false;
    bool dirsOnly = false;
};

// Calls `answer` on the next modal file dialog once it opens (the call that opens it blocks, so
// this looks from the event loop) and records in `seen`, which must outlive the dialog, how it looked.
void answerNextFileDialog(SeenFileDialog& seen, std::function<void(QFileDialog*)> answer);
void answerNextFileDialog(std::function<void(QFileDialog*)> answer);

// Goes to `directory`, types `typed` into the file name field and accepts.
void typeAndAccept(QFileDialog* dialog, const QString& directory, const QString& typed);

} // namespace qttest

#endif
