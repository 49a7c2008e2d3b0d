#pragma once

#include "core/RemoteApi.h"
#include "model/KVControl.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class Kelvora;

// Writes a designer model's whole project back to the remote service: the
// project's settings ("SetProject"), each control in list order with its
// stored picture ("SetPicture", then "SetControl"), the closing
// "DeleteAllControl" and every screen ("SetScreen"). Pictures that no
// stored control can name any more (replaced by a new upload, or of a
// control deleted in the designer) are removed after a complete save only.
//
// Every reply is judged. A failed "SetProject" stops the save before
// anything else is sent; a failed "SetControl" keeps "DeleteAllControl"
// from being sent, so no stored control is dropped; a failed upload keeps
// the control's stored picture. Problems() then says what was not stored and
// StoredParts() what the service holds all the same.
//
// Each id the service returns (a new project's, a new control's, a new
// picture's) goes onto its record at once, so a save that is tried again
// after a failure updates what the failed one stored instead of adding it
// a second time.
//
// A request that creates the project and gets no reply after it went out
// (the connection dropped, or the time-out ended the wait) leaves it unknown
// whether the service stored the project. The model remembers that, and the
// next save first lists the user's projects: exactly one of that name that
// was not listed when the designer opened is the one stored, and the save
// takes its id instead of creating another.
class ProjectSave
{
public:
    explicit ProjectSave(Kelvora &model);

    // Saves under the name (not sent when empty). True when everything was
    // stored.
    bool Run(const QString &name);

    // What was not stored, one sentence each, in the order found.
    QStringList Problems() const { return mProblems; }
    // True once the service holds something of this save (the project's
    // settings were stored): a failure after that leaves the stored project
    // partly updated.
    bool StoredAnything() const { return mProjectStored; }
    // True when the save failed not knowing whether the service created the
    // new project.
    bool OutcomeUnknown() const { return mOutcomeUnknown; }
    // What this save stored, one line each, for telling the user after a
    // failure; empty when nothing was stored.
    QStringList StoredParts() const;

    // The 30 fields with which "SetControl" stores a control.
    static RemoteApi::Fields ControlFields(const KVControl &control, qint64 project);

    // A picture as the service stores it: JPEG at quality 80, hexadecimal.
    static QString PictureData(const QImage &image);

    // The user's projects as "ListProject" lists them, id to name; none
    // when the request failed (reply then says why).
    static std::optional<QHash<qint64, QString>> UserProjects(quint64 userid, JSONApi *reply = nullptr);

private:
    // Before creating the project again after a creation of unknown outcome:
    // takes the id of the project that creation stored, if the service holds
    // exactly one. False when the service could not be asked.
    bool FindUnknownCreation();
    void TakeProjectId(qint64 id);
    bool SaveProject(const QString &name);
    bool SaveControls();
    void SaveScreens();
    void DeleteDroppedPictures();
    void DeletePicture(const QString &id);
    void Problem(const QString &what, const JSONApi &reply);

    Kelvora &mModel;
    QStringList mProblems;
    bool mProjectStored = false;
    bool mOutcomeUnknown = false;
    int mControlsStored = 0;
    int mPicturesStored = 0;
    int mScreensStored = 0;
    bool mDeletedControlsRemoved = false;
};
