#pragma once

#include "model/KVScreen.h"
#include "model/KelvoraPaint.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class W_IDE;
class W_Save;

// The designer model of one open project: the renderer used in design mode,
// with what editing needs. It turns mouse actions on the designer window's
// canvas into selection, moving (positions snap to multiples of 5 design
// units) and resizing, keeps the window's project fields, inspector and lists
// in step with the project, opens the designer's dialogs and writes the
// project back when the window closes.
//
// The model works on the widgets of its window `ecran` by name. It does not
// own the window: the window owns the model and outlives it.
class Kelvora : public KelvoraPaint
{
public:
    // Loads the project (id 0: a new project) with its controls, pictures and
    // linked screens, writing its progress into the window's loading sheet,
    // and fills the window's project fields and lists. When a stored project
    // cannot be loaded (LoadFailed()), the screens are not asked for and the
    // window is left untouched: the window then discards the model.
    Kelvora(qint64 id_project, W_IDE *window);
    ~Kelvora() override;

    // The window whose fields, lists, size and cursor the model writes.
    W_IDE *ecran = nullptr;
    // The project has changes that are not saved; never reset.
    bool modified = false;
    // The display screens known for the project; unlinked ones (project 0)
    // stay in the list and are saved so.
    QList<KVScreenRef> screen;
    // The mouse button is held on the canvas (from Click(x, y) to Drop).
    bool drag = false;
    // A second renderer reference; nothing assigns it.
    std::shared_ptr<KelvoraPaint> kvp;
    // The user who opened the project: a save writes a new project under
    // this user, whatever signs in or out meanwhile.
    quint64 userid = 0;

    // Draws the project, then the grid when "Grid view" is ticked.
    void Paint(QPainter &g) override;

    // --- Canvas interaction -------------------------------------------------
    // Makes the control at `index` the only active one and shows it in the
    // inspector. An index outside liste changes nothing.
    virtual void Click(qint64 index);
    // Press on the canvas (canvas pixels): starts a drag, empties the
    // inspector and activates the topmost control under the pointer.
    void Click(qint64 x, qint64 y);
    // Hover: marks the controls under the pointer and sets the cursor.
    void Selection(qint64 x, qint64 y);
    // One drag step: moves and/or resizes the grabbed controls.
    void Move(qint64 x, qint64 y);
    // Release: ends the drag.
    void Drop();

    // --- Fields and lists -----------------------------------------------------
    // Inspector fields into the active control.
    void UpdateActiveControl();
    // Project position and size fields into the design area (752 x 422 at
    // least; left and top only when greater than 0).
    void UpdateScreen();
    void UpdateListControl();
    void UpdateListScreen();
    // Sizes the window to the zoomed design.
    void UpdateResolution();

    // The control editor dispatch: for each active control of a known type
    // (letter case ignored), opens its property dialog filled from the
    // record, modally; afterwards copies name, position and size into the
    // inspector, rebuilds the control list and marks the project modified,
    // also after Cancel. Errors go to the caller (the designer's guarded
    // handlers).
    void ControlMore();

    // Tests: a handler that runs in place of the dispatch (nullptr: the
    // dispatch). Shared by every designer window.
    using ControlMoreHandler = std::function<void(Kelvora &model)>;
    static void SetControlMoreHandler(ControlMoreHandler handler);

    // --- Dialogs, deletions and saving ---------------------------------------
    void AddControl();
    void AddScreen();
    void More();
    void ScreenMore(const QString &uniquekey);
    // index -1: the active control.
    void DeleteControl(qint64 index);
    void DeleteScreen(const QString &uniquekey);
    // Shows the save prompt when the project is modified and saves on
    // "Yes". False when a save was asked for and failed (the user was told):
    // the designer then stays open with its edits.
    bool Close();
    // Runs as the save prompt closes: saves the project under the prompt's
    // name when the user answered "Yes". False when that save failed.
    bool Save(W_Save *w);

    // The message box of a failed save: nothing was stored...
    static inline const QString NotSavedMessage = QStringLiteral("The project was not saved.");
    static inline const QString NotSavedAdvice =
        QStringLiteral("Your changes are still in the designer. Close the window again to retry, "
                       "or answer \"No\" to close without saving.");
    // ...or the service holds part of it.
    static inline const QString PartlySavedMessage = QStringLiteral("The project was only partly saved.");
    static inline const QString PartlySavedStored = QStringLiteral("Already stored on the service:");
    static inline const QString PartlySavedAdvice =
        QStringLiteral("Your changes are still in the designer. Close the window again to retry, "
                       "or answer \"No\" to close: the service then keeps what it holds now, "
                       "the parts stored above included.");

    // ...or it is not known whether the service created the new project.
    static inline const QString OutcomeUnknownMessage =
        QStringLiteral("It is not known whether the project was saved.");
    static inline const QString OutcomeUnknownAdvice =
        QStringLiteral("No reply came from the service, which may have stored the new project all the same. "
                       "Your changes are still in the designer. Close the window again to retry: the designer "
                       "first looks for the project on the service, so that it is not stored twice. "
                       "Or answer \"No\" to close: the service then keeps the project if it stored it.");

    // Screens linked while the project had no id yet: the save links them
    // to the id the service gives the project.
    QList<KVScreenRef> screens_to_link;
    // A new project: the ids of the user's projects when its designer
    // opened (none when they could not be listed). A project found later
    // under its name and not among them was stored by this designer.
    std::optional<QSet<qint64>> projects_before;
    // This designer's save stored the project under id: the other open
    // designers of new projects add it to their projects_before, so that
    // none takes it for the project its own lost reply may have stored.
    void ClaimProject(qint64 id);
    // The request that creates the project got no reply after it went out:
    // the service may hold the project under creation_name.
    bool creation_unknown = false;
    QString creation_name;
    // Stored pictures that no control of the project will name once a save
    // is complete: those of deleted picture-file controls and those replaced
    // by a new upload. A failed save may leave a stored control naming one,
    // so they are removed from the service after the next complete save.
    QStringList dropped_pictures;

    // Smallest design size the project fields accept.
    static constexpr qint64 MinimumWidth = 752;
    static constexpr qint64 MinimumHeight = 422;

    // A field's number: the numeric text as a 64-bit integer (a fraction
    // truncated toward zero, clamped to the 64-bit range); 0 for text that
    // is not numeric.
    static qint64 IntegerOf(const QString &text);
    // Snaps a position to a multiple of 5: remainders 0..3 (with the value's
    // sign) go toward zero, 4 goes up to the next multiple.
    static qint64 Snap(qint64 value);

private:
    // The dispatch itself (ControlMore without a test handler).
    void OpenControlEditors();
    // Name, left, top, width and height into the inspector fields.
    void CopyToInspector(const KVControl &c);

    // The name typed in the prompt of a save that failed: the next prompt
    // offers it again.
    std::optional<QString> mTypedName;

    // A canvas coordinate in design units, in double precision.
    double Design(qint64 pixel) const;
    // "ListScreen": the linked screens into `screen`.
    void LoadScreens();

    qint64 LastX = 0;
    qint64 LastY = 0;
    qint64 LastWidth = 0;
    qint64 LastHeight = 0;
};
