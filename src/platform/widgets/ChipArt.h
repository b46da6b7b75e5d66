// The program's own pictures, drawn at run time: a DIL-40 microcontroller.
#pragma once

#include <QIcon>
#include <QImage>

namespace zelvanor::platform {

// The About box picture: 130 x 106 pixels, 24-bit colour.
QImage ChipPicture();

// The program's icon (window and tray), in a few sizes.
QIcon ProgramIcon();

}  // namespace zelvanor::platform
