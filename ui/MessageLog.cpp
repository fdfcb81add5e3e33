/*
 * Stamps each message with the current time and appends it to a read-only text view, which drops
 * its oldest lines once it is full.
 */
#include "MessageLog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

MessageLog::MessageLog(QWidget* parent)
    : QDialog(parent)
    , view_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("messageLog"));
    setWindowTitle(tr("Messages"));
    resize(560, 300);
    view_->setObjectName(QStringLiteral("messageLogText"));
    view_->setReadOnly(true);
    // Each line counts as a block, so a message with three detail lines uses four of the MaxLines.
    view_->setMaximumBlockCount(MaxLines);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* clear = buttons->addButton(tr("C&lear"), QDialogButtonBox::ResetRole);
    connect(clear, &QPushButton::clicked, view_, &QPlainTextEdit::clear);
    // Close only hides the dialog, so the logged text stays.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(buttons);
}

void MessageLog::append(const QString& text, const QString& details)
{
    QString entry = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
    if (!details.isEmpty()) {
        // Twelve spaces put the details two columns right of the text, which starts after eight
        // characters of time and two spaces.
        for (const QString& line : details.split(QLatin1Char('\n')))
            entry += QStringLiteral("\n            ") + line;
    }
    view_->appendPlainText(entry);
}

QString MessageLog::text() const
{
    return view_->toPlainText();
}
