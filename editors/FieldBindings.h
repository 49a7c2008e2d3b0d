#pragma once

#include "model/KVControl.h"

#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QLineEdit;

// One step between a control record and a property dialog's widgets: `fill`
// puts the record into the widgets (the editor dispatch runs it before the
// dialog shows), `save` writes the widgets into the record (the dialog's
// Save runs it). A step may have only one side.
struct FieldBinding
{
    // The record fields the step stands for, for readers of the list.
    QString fields;
    std::function<void(const KVControl &record)> fill;
    std::function<void(KVControl &record)> save;
};

// A dialog's steps in its order: the dispatch fills by walking them, Save
// writes by walking them again. Where fill and Save orders of a dialog
// differ, the dialog lists the steps separately.
class FieldBindings
{
public:
    void Add(FieldBinding binding) { mSteps.append(std::move(binding)); }

    // Runs every fill, in order.
    void Fill(const KVControl &record) const;
    // Runs every save, in order.
    void Save(KVControl &record) const;

    const QList<FieldBinding> &Steps() const { return mSteps; }

    // A text field standing for a text field of the record, taken and
    // stored as typed.
    static FieldBinding Text(QString KVControl::*field, QLineEdit *widget, const char *name);
    // A check box standing for a Boolean field.
    static FieldBinding Check(bool KVControl::*field, QAbstractButton *box, const char *name);

    // One side of a step, for a dialog whose fill and Save orders differ.
    static FieldBinding FillOnly(FieldBinding step)
    {
        step.save = nullptr;
        return step;
    }
    static FieldBinding SaveOnly(FieldBinding step)
    {
        step.fill = nullptr;
        return step;
    }

private:
    QList<FieldBinding> mSteps;
};
