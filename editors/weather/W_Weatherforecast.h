#pragma once

#include "editors/weather/WeatherEditor.h"

class BackdropCanvas;

// The property dialog of a "weatherforecast" control: the weather-service
// key (value), the location (param), the visibility, position and size and
// the day-and-time condition, with the three-day forecast drawn on "Test".
class W_Weatherforecast : public WeatherEditor
{
    Q_OBJECT

public:
    explicit W_Weatherforecast(QWidget *parent = nullptr);

    // The preview; l_message lies on it.
    BackdropCanvas *c_control_picture = nullptr;

protected:
    // The forecast drawn at scale 100 into a new picture the size of the
    // canvas, which then shows it. The picture is not kept in the record.
    void Preview(bool askAgain) override;
};
