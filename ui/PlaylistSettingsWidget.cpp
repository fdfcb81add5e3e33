/*
 * Offers the two title languages in a combo box and starts with the stored one selected. The
 * settings are only read here, once, in the constructor; a changed choice is handed out by
 * titleLanguage() and has to be stored by the caller.
 */
#include "PlaylistSettingsWidget.h"

#include "Marlinet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSettings>

PlaylistSettingsWidget::PlaylistSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , titlesComboBox(new QComboBox(this))
{
    titlesComboBox->setObjectName(QStringLiteral("titlesComboBox"));
    // The order counts: the selection below takes index 0 for English and 1 for the original
    // language.
    titlesComboBox->addItem(tr("English"), Marlinet::TitlesEnglish);
    titlesComboBox->addItem(tr("Original language"), Marlinet::TitlesOriginal);
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(tr("Titles:"), titlesComboBox);

    const QString stored
        = QSettings(Marlinet::Organization, Marlinet::Application)
              .value(Marlinet::TitleLanguageKey, QString::fromLatin1(Marlinet::DefaultTitleLanguage))
              .toString();
    // Anything but the one other value reads as the default.
    titlesComboBox->setCurrentIndex(stored == Marlinet::TitlesOriginal ? 1 : 0);
}

QString PlaylistSettingsWidget::titleLanguage() const
{
    // The data of the item, not its label, so the value does not change with the translation.
    return titlesComboBox->currentData().toString();
}
