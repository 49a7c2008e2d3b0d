/*
 * Runs a dialog's steps over one control record. Fill and Save walk the list in the order Add
 * built it, and each skips a step whose side for that direction is empty. Text and Check make
 * two-sided steps that reach one record field through a pointer to member.
 */
#include "editors/FieldBindings.h"

#include <QAbstractButton>
#include <QLineEdit>

void FieldBindings::Fill(const KVControl &record) const
{
    for (const FieldBinding &step : mSteps)
        if (step.fill)
            step.fill(record);
}

void FieldBindings::Save(KVControl &record) const
{
    for (const FieldBinding &step : mSteps)
        if (step.save)
            step.save(record);
}

FieldBinding FieldBindings::Text(QString KVControl::*field, QLineEdit *widget, const char *name)
{
    // Both lambdas copy the member pointer and the widget pointer, so the widget must outlive the
    // step that uses it.
    return {QString::fromLatin1(name), [=](const KVControl &c) { widget->setText(c.*field); },
            [=](KVControl &c) { c.*field = widget->text(); }};
}

FieldBinding FieldBindings::Check(bool KVControl::*field, QAbstractButton *box, const char *name)
{
    return {QString::fromLatin1(name), [=](const KVControl &c) { box->setChecked(c.*field); },
            [=](KVControl &c) { c.*field = box->isChecked(); }};
}
