#pragma once

#include "model/KVControl.h"

class BackdropCanvas;
class ControlEditor;
class QWidget;

// The property dialog of each control type, as the editor dispatch
// (Kelvora::ControlMore) opens it: create the dialog over `parent`, hand it
// the record as its element, fill its widgets from the record in the
// dialog's order, show it modally and return once it has closed.
//
// One function per type, each in its own file (Edit<Type>.cpp).
namespace EditorBranches {

void Label(const KVControlRef &control, QWidget *parent);
void DateTime(const KVControlRef &control, QWidget *parent);
void PictureUrl(const KVControlRef &control, QWidget *parent);
void PictureFile(const KVControlRef &control, QWidget *parent);
void Jsondata(const KVControlRef &control, QWidget *parent);
void Weatherforecast(const KVControlRef &control, QWidget *parent);
void WeatherCondition(const KVControlRef &control, QWidget *parent);
void Webcam(const KVControlRef &control, QWidget *parent);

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
