#pragma once

#include "core/RemoteApi.h"
#include "model/KVControl.h"

#include <QString>
#include <QStringList>

class Kelvora;

// Writes a designer model's whole project back to the remote service: the
// project's settings ("SetProject"), each control in list order with its
// stored picture ("SetPicture", "SetControl", then "DeletePicture" of the
// picture it replaced), the closing "DeleteAllControl" and every screen
// ("SetScreen"). Pictures of controls deleted in the designer are removed
// after a complete save only.
//
// Every reply is judged. A failed "SetProject" stops the save before
// anything else is sent; a failed "SetControl" keeps "DeleteAllControl"
// from being sent, so no stored control is dropped; a failed upload keeps
// the control's stored picture. Problems() then says what was not stored.
class ProjectSave
{
public:
    explicit ProjectSave(Kelvora &model);

    // Saves under the name (not sent when empty). True when everything was
    // stored.
    bool Run(const QString &name);

    // What was not stored, one sentence each, in the order found.
    QStringList Problems() const { return mProblems; }

    // The 30 fields with which "SetControl" stores a control.
    static RemoteApi::Fields ControlFields(const KVControl &control, qint64 project);

    // A picture as the service stores it: JPEG at quality 80, hexadecimal.
    static QString PictureData(const QImage &image);

private:
    bool SaveProject(const QString &name);
    bool SaveControls();
    void SaveScreens();
    void DeleteDroppedPictures();
    void DeletePicture(const QString &id);
    void Problem(const QString &what, const JSONApi &reply);

    Kelvora &mModel;
    QStringList mProblems;
};
