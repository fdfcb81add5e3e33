/*
 * Shows the stored device kind as a combo box row and reports later changes of the row.
 */
#include "OutputDeviceSettingsWidget.h"

#include "Machine.h"
#include "Marlinet.h"
#include "ui_OutputDeviceSettingsWidget.h"

#include <QComboBox>

OutputDeviceSettingsWidget::OutputDeviceSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_OutputDeviceSettingsWidget)
{
    form->setupUi(this);
    if (Machine::isRaspberryPi())
        form->outputDeviceComboBox->addItem(QStringLiteral("Korvel Direct"));

    // Where row 1 was not added, selecting it leaves the box without a selection and
    // outputDeviceIndex() gives -1. Connecting afterwards keeps this selection from emitting
    // changed().
    form->outputDeviceComboBox->setCurrentIndex(
        Marlinet::readOutputDevice() == Marlinet::KorvelDirect ? 1 : 0);

    connect(form->outputDeviceComboBox, &QComboBox::currentIndexChanged, this,
        &OutputDeviceSettingsWidget::changed);
}

OutputDeviceSettingsWidget::~OutputDeviceSettingsWidget()
{
    delete form;
}

int OutputDeviceSettingsWidget::outputDeviceIndex() const
{
    return form->outputDeviceComboBox->currentIndex();
}
