#pragma once
// The splash picture, drawn rather than shipped, so the loader needs no image files.
#include <QPixmap>

namespace lumo {

QPixmap DrawSplashPicture(int width, int height);

} // namespace lumo
