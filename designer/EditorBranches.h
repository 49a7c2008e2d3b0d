#pragma once

#include "model/KVControl.h"

class BackdropCanvas;
class ControlEditor;
class QWidget;

// The property dialog of each control type, as the editor dispatch
// (Kelvora::ControlMore) opens it: create the dialog over `parent`, hand it
// the record as its element, fill its widgets from the record in the
// dialog's order, show it modally and return true once it has closed. A
// type whose dialog does not exist yet returns false without showing
// anything; the dispatch then leaves the designer as it was.
//
// One function per type, each in its own file (Edit<Type>.cpp).
namespace EditorBranches {

bool Label(const KVControlRef &control, QWidget *parent);
bool DateTime(const KVControlRef &control, QWidget *parent);
bool PictureUrl(const KVControlRef &control, QWidget *parent);
bool PictureFile(const KVControlRef &control, QWidget *parent);
bool Jsondata(const KVControlRef &control, QWidget *parent);
bool Weatherforecast(const KVControlRef &control, QWidget *parent);
bool WeatherCondition(const KVControlRef &control, QWidget *parent);
bool Webcam(const KVControlRef &control, QWidget *parent);

// What every branch does with a dialog built on the editor frame: element,
// the dialog's fills in its order (its binding list), then the modal show.
// Returns once the dialog has closed.
void Show(ControlEditor &editor, const KVControlRef &control);

// Show for the picture dialogs: once element is set and before the fills,
// the canvas gets the editor preview picture of the record's picture (the
// caution icon when it has none) as its backdrop, made at the canvas's
// current size. Nothing is fetched.
void ShowWithPicture(ControlEditor &editor, BackdropCanvas &canvas, const KVControlRef &control);

} // namespace EditorBranches
