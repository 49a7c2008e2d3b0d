/*
 * Builds the forecast dialog on the shared weather frame: a picture canvas carrying the message
 * label, the key and location rows, two tab pages, and bindings that copy the whole location field
 * into param. Each refresh with key and location filled draws a fresh three-day forecast into a
 * transparent picture the size of the canvas and hands it to the canvas. Nothing is cached, so
 * every refresh asks the weather service again.
 */
#include "editors/weather/W_Weatherforecast.h"

#include "editors/BackdropCanvas.h"
#include "editors/TabPanel.h"
#include "editors/WaitCursor.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Tab page indices, in the order of the AddTabPanel titles.
enum Page { PagePosition = 0, PageCondition = 1 };

} // namespace

W_Weatherforecast::W_Weatherforecast(QWidget *parent)
    : WeatherEditor("W_Weatherforecast", QStringLiteral("Weather Forecast"), 640, parent)
{
    c_control_picture =
        FixedLayout::Place(new BackdropCanvas(this), "c_control_picture", QRect(20, 20, 410, 173));
    // The message label is placed on the canvas, in canvas coordinates, so it covers the top of
    // the picture.
    AddMessage(c_control_picture, QRect(8, 12, 394, 41));
    AddKeyAndCityRows(205);

    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Day time condition")}, {20, 302}, 222);
    AddPositionPage(PagePosition, {{40, 351}, {138, 350}, {40, 383}, {138, 383}, {40, 415}, {138, 415}, {40, 447},
                                   {138, 447}});
    AddConditionPage(PageCondition, {{40, 351}, "l_name8", {40, 383}, {40, 415}, "l_name9", {40, 447}, "l_name10",
                                     {181, 447}, {40, 479}, {181, 479}});
    AddVisibleSaveCancel({20, 536}, {20, 568}, {20, 600});
    FocusChain({tf_control_apikey, tf_control_city, PushButton1, TabPanel1, cb_control_visible, pb_save, pb_cancel});

    // Fill: visible, key, location (whole), position and size, condition.
    // Save: key, location, visible, position and size, condition, and the
    // cached forecast picture dropped so that the canvas draws the new one.
    bindings.Add(VisibleFillStep());
    bindings.Add(KeyStep());
    // Unlike the condition dialog, param holds the location alone, with no separator or quantity.
    bindings.Add(FieldBindings::Text(&KVControl::param, tf_control_city, "param"));
    bindings.Add(VisibleSaveStep());
    bindings.Add(PositionStep());
    bindings.Add(ConditionStep());
    bindings.Add({QStringLiteral("image, image_check"), nullptr, [](KVControl &c) {
                      c.image = QImage();
                      c.image_check = false;
                  }});
}

void W_Weatherforecast::Preview(bool)
{
    // Each call builds a new picture; askAgain is ignored because nothing is kept between calls.
    QImage picture(c_control_picture->size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        // A canvas without area has nothing to show.
        c_control_picture->SetBackdrop(QImage());
        return;
    }
    // A transparent background means only the drawn text and icons cover the canvas.
    picture.fill(Qt::transparent);
    {
        const WaitCursor waiting;
        // Scale 100 draws at design size, since each coordinate is multiplied by 100 and divided
        // by 100.
        KVApi().GetForecast(picture, tf_control_apikey->text(), tf_control_city->text(), 100);
    }
    c_control_picture->SetBackdrop(picture);
}
