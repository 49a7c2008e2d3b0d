/*
 * Builds the control palette and turns each type button into a new control record for the model in
 * source. Each button passes a fixed type text. NewControl looks that text up in kDefaults to fill
 * a record, and Add appends the record to the model's list, refreshes the list, selects the new
 * last entry, accepts the dialog and then asks the model for the control's property dialog. The
 * slideshow button is disabled and has no handler. Cancel rejects the dialog.
 */
#include "windows/W_Control.h"

#include "designer/Kelvora.h"

#include <QPushButton>

namespace {

// What a type button sets on a new record; every other field keeps the
// record's initial value.
struct ControlDefaults
{
    // The key matched against the text a button passes; each row needs its own text, because the
    // lookup uses the first match only.
    const char *type;
    const char *name;
    const char *value;
    qint64 width;
    qint64 height;
    // Picture, webcam and forecast rows have an empty font name and size 0, which the record takes
    // as they are.
    const char *fontname;
    qint64 fontsize;
};

// The order of rows does not matter to the lookup; it only needs every button's type text to
// appear once.
constexpr ControlDefaults kDefaults[] = {
    {"label", "Label", "", 100, 40, "Arial", 16},
    {"datetime", "DateTime", "short-short", 100, 40, "Arial", 16},
    {"jsondata", "Json", "", 100, 40, "Arial", 16},
    {"picturefile", "Picture from file", "0", 200, 200, "", 0},
    {"pictureurl", "picture from url", "", 200, 200, "", 0},
    {"webcam", "webcam", "", 200, 200, "", 0},
    {"weatherforecast", "Weather forecast", "", 200, 200, "", 0},
    {"weathercondition", "Weather current", "", 200, 200, "Arial", 16},
};

} // namespace

W_Control::W_Control(QWidget *parent)
    : DesignerDialog(QStringLiteral("Control"), 532, 278, parent)
{
    setObjectName(QStringLiteral("W_Control"));
    bb_addlabel = AddButton("bb_addlabel", QStringLiteral("Label"), 20, 20, 156, 60);
    bb_adddatetime = AddButton("bb_adddatetime", QStringLiteral("Date && time"), 188, 20, 156, 60);
    bb_addjason = AddButton("bb_addjason", QStringLiteral("Json data"), 356, 20, 156, 60);
    bb_addpicture = AddButton("bb_addpicture", QStringLiteral("Picture"), 20, 92, 156, 60);
    bb_addpictureurl = AddButton("bb_addpictureurl", QStringLiteral("Image URL"), 188, 92, 156, 60);
    bb_addwebcam = AddButton("bb_addwebcam", QStringLiteral("Webcam"), 356, 92, 156, 60);
    bb_addweatherforcast =
        AddButton("bb_addweatherforcast", QStringLiteral("Weather 3 days forecast"), 20, 164, 156, 60);
    bb_addweathercondition =
        AddButton("bb_addweathercondition", QStringLiteral("Current Weather"), 188, 166, 156, 60);
    // Disabled, and bound to no handler below, so it can never add a control.
    bb_addwebcam1 = AddButton("bb_addwebcam1", QStringLiteral("Slideshow (soon)"), 356, 164, 156, 60);
    bb_addwebcam1->setEnabled(false);
    // One wide Cancel button spans all three columns under the grid of type buttons.
    pb_close = AddButton("pb_close", QStringLiteral("Cancel"), 20, 238, 492, 22);
    SetCancelButton(pb_close);

    // Keyboard order: down the columns, with Cancel after the first one.
    QWidget *order[] = {bb_addlabel, bb_addpicture, bb_addweatherforcast, pb_close, bb_adddatetime,
                        bb_addpictureurl, bb_addweathercondition, bb_addjason, bb_addwebcam, bb_addwebcam1};
    // Each pass links one widget to the next, so the ten widgets give nine links, from bb_addlabel
    // to bb_addwebcam1.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    OnPress(bb_addlabel, this, &W_Control::bb_addlabel_Action);
    OnPress(bb_adddatetime, this, &W_Control::bb_adddatetime_Action);
    OnPress(bb_addjason, this, &W_Control::bb_addjason_Action);
    OnPress(bb_addpicture, this, &W_Control::bb_addpicture_Action);
    OnPress(bb_addpictureurl, this, &W_Control::bb_addpictureurl_Action);
    OnPress(bb_addwebcam, this, &W_Control::bb_addwebcam_Action);
    OnPress(bb_addweatherforcast, this, &W_Control::bb_addweatherforcast_Action);
    OnPress(bb_addweathercondition, this, &W_Control::bb_addweathercondition_Action);
    OnPress(pb_close, this, &W_Control::pb_close_Action);
}

KVControlRef W_Control::NewControl(const QString &type)
{
    for (const ControlDefaults &d : kDefaults) {
        // The match is exact and case-sensitive: "Label" would find no row.
        if (type != QLatin1String(d.type))
            continue;
        auto control = std::make_shared<KVControl>();
        control->name = QString::fromLatin1(d.name);
        control->value = QString::fromLatin1(d.value);
        control->type = QString::fromLatin1(d.type);
        // Every new control starts at top 20 and left 20 with no bold, italic or underline,
        // alignment 0 and the colour text "&h00ffffff"; only name, value, type, size and font come
        // from the row.
        control->top = 20;
        control->left = 20;
        control->width = d.width;
        control->height = d.height;
        control->fontname = QString::fromLatin1(d.fontname);
        control->fontsize = d.fontsize;
        control->fontbold = false;
        control->fontitalic = false;
        control->fontunderline = false;
        control->fontalign = 0;
        control->fontcolor = QStringLiteral("&h00ffffff");
        return control;
    }
    // An unknown type gives nullptr, which Add takes as nothing to add.
    return nullptr;
}

void W_Control::Add(const QString &type)
{
    KVControlRef control = NewControl(type);
    // With an unknown type or no model set, nothing changes and the palette stays open.
    if (!control || !source)
        return;
    source->liste.append(control);
    source->UpdateListControl();
    // The new control is the last entry, so its index is size minus 1; with two controls already
    // present, the new one is clicked at index 2.
    source->Click(qint64(source->liste.size()) - 1);
    // The palette is accepted before ControlMore, so the property dialog opens after the palette
    // has been closed.
    accept();
    source->ControlMore();
}

void W_Control::bb_addlabel_Action() { Add(QStringLiteral("label")); }
void W_Control::bb_adddatetime_Action() { Add(QStringLiteral("datetime")); }
void W_Control::bb_addjason_Action() { Add(QStringLiteral("jsondata")); }
void W_Control::bb_addpicture_Action() { Add(QStringLiteral("picturefile")); }
void W_Control::bb_addpictureurl_Action() { Add(QStringLiteral("pictureurl")); }
void W_Control::bb_addwebcam_Action() { Add(QStringLiteral("webcam")); }
void W_Control::bb_addweatherforcast_Action() { Add(QStringLiteral("weatherforecast")); }
void W_Control::bb_addweathercondition_Action() { Add(QStringLiteral("weathercondition")); }

void W_Control::pb_close_Action()
{
    reject();
}
