// Whoever owns the current device, as its users see it: the device to use now, a request to build
// it anew from the settings, and a signal once that has happened. The window depends on this, not
// on the application object that implements it. GUI thread only.
#ifndef KORVELPROVIDER_H
#define KORVELPROVIDER_H

#include <QObject>

class Korvel;

class KorvelProvider : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KorvelProvider() override = default;

    // The current device, not owned by the caller. Ask each time: a rebuild replaces it, and
    // connections made directly to the old one go with it.
    virtual Korvel* korvel() const = 0;

public slots:
    // Replaces the current device by one built from the settings; korvelRebuilt follows at once.
    virtual void rebuildKorvel() = 0;

signals:
    // A new device replaced the old one (the settings may have chosen another kind).
    void korvelRebuilt();
};

#endif
