// The window's messages of this session, each with the time it was given and the lines it sums up
// (the files an addition left out and why), so that what the status bar showed for a while, or
// could not fit, can be read in full later. Keeps the latest MaxLines lines.
#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QDialog>

class QPlainTextEdit;

class MessageLog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MaxLines = 5000;

    explicit MessageLog(QWidget* parent);

    void append(const QString& text, const QString& details);
    // Everything logged, as shown.
    QString text() const;

private:
    QPlainTextEdit* view_;
};

#endif
