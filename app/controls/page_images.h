#pragma once

// The pictures the page controls draw, as the image provider "bw":
//   image://bw/svg/<RRGGBB>,<RRGGBB>,<RRGGBB>,<RRGGBB>/<bundled asset path>
//       the asset recoloured with the secondary-container, primary, surface
//       and outline-variant colours, drawn with QtSvg (200 by 200 unless a
//       size is asked for);
//   image://bw/data/<standard Base64>
//       a picture decoded from the text.
// Anything that cannot be drawn gives no image, which the Image shows as an
// error.

class QQmlEngine;

namespace bw {

void installPageImages(QQmlEngine *engine);

} // namespace bw
