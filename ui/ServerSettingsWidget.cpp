/*
 * Fills a settings page from the store in its constructor and puts the values back when write() is
 * called. Between the two, edits live in the form's widgets alone, so dropping the page drops
 * them. Three signals rerun updateHint(), which weighs the typed addresses against the password
 * that would hold after saving. For that, passwordSet_ remembers whether a password was stored
 * when the page was built.
 */
#include "ServerSettingsWidget.h"

#include "Marlinet.h"
#include "ServerPassword.h"
#include "ui_ServerSettingsWidget.h"

#include <QFileDialog>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

ServerSettingsWidget::ServerSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_ServerSettingsWidget)
{
    form->setupUi(this);
    form->inWindowCheckBox->setChecked(Marlinet::readServerEnabled(false));
    form->headlessCheckBox->setChecked(Marlinet::readServerEnabled(true));
    form->addressesLineEdit->setText(Marlinet::readServerAddresses().join(QStringLiteral(", ")));
    form->portSpinBox->setValue(Marlinet::readServerPort());
    // Only whether a password exists is kept; the stored value itself is not put into the form.
    passwordSet_ = !Marlinet::readServerPassword().isEmpty();
    form->passwordLineEdit->setPlaceholderText(passwordSet_ ? tr("unchanged") : tr("none"));
    form->clearPasswordCheckBox->setEnabled(passwordSet_);
    form->musicFolderLineEdit->setText(Marlinet::readMusicFolder());
    form->playlistsFolderLineEdit->setText(Marlinet::readPlaylistsFolder());
    connect(form->musicFolderButton, &QToolButton::clicked, this,
        [this] { chooseFolder(form->musicFolderLineEdit); });
    connect(form->playlistsFolderButton, &QToolButton::clicked, this,
        [this] { chooseFolder(form->playlistsFolderLineEdit); });
    connect(form->addressesLineEdit, &QLineEdit::textChanged, this, &ServerSettingsWidget::updateHint);
    connect(form->passwordLineEdit, &QLineEdit::textChanged, this, &ServerSettingsWidget::updateHint);
    connect(form->clearPasswordCheckBox, &QCheckBox::toggled, this, &ServerSettingsWidget::updateHint);
    // The fields were filled before the signals were connected, so the first state of the hint is
    // worked out here.
    updateHint();
}

ServerSettingsWidget::~ServerSettingsWidget()
{
    delete form;
}

QStringList ServerSettingsWidget::addresses() const
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return form->addressesLineEdit->text().split(separators, Qt::SkipEmptyParts);
}

void ServerSettingsWidget::chooseFolder(QLineEdit* edit)
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a folder"), edit->text());
    // A cancelled dialog returns an empty string, which must not wipe the folder already entered.
    if (!folder.isEmpty())
        edit->setText(folder);
}

void ServerSettingsWidget::updateHint()
{
    // Said before it is saved: the server will not listen there without a password.
    const bool password = !form->passwordLineEdit->text().isEmpty()
        || (passwordSet_ && !form->clearPasswordCheckBox->isChecked());
    bool remote = false;
    for (const QString& text : addresses()) {
        QHostAddress address;
        remote |= text == QLatin1String("any") || (address.setAddress(text) && !address.isLoopback());
    }
    form->hintLabel->setVisible(remote && !password);
}

void ServerSettingsWidget::write() const
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    settings.setValue(Marlinet::ServerInWindowKey, form->inWindowCheckBox->isChecked());
    settings.setValue(Marlinet::ServerHeadlessKey, form->headlessCheckBox->isChecked());
    settings.setValue(Marlinet::ServerAddressesKey, addresses());
    settings.setValue(Marlinet::ServerPortKey, form->portSpinBox->value());
    // A typed password wins over a ticked clear box, as in updateHint(). With neither, the key is
    // not touched.
    if (!form->passwordLineEdit->text().isEmpty())
        settings.setValue(
            Marlinet::ServerPasswordKey, ServerPassword::derive(form->passwordLineEdit->text()));
    else if (form->clearPasswordCheckBox->isChecked())
        settings.setValue(Marlinet::ServerPasswordKey, QString());
    settings.setValue(Marlinet::MusicFolderKey, form->musicFolderLineEdit->text().trimmed());
    settings.setValue(Marlinet::PlaylistsFolderKey, form->playlistsFolderLineEdit->text().trimmed());
}
