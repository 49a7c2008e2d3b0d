#pragma once

#include <QImage>

// The system caution icon, drawn where a control's picture is missing: the
// style's warning icon at message-box size, or a plain caution triangle when
// the style has none. Made once per process.
class CautionIcon
{
public:
    static const QImage &Picture();
};
