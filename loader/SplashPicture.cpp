/*
 * Paints the splash picture into a pixmap of the given size: a dark radial glow, two overlapping
 * speech bubbles with three dots, and the program name in a gradient. Only the glow scales with
 * the size; the bubbles, dots and text sit at fixed pixel positions.
 */
#include "SplashPicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace lumo {

QPixmap DrawSplashPicture(int width, int height)
{
    QPixmap picture(width, height);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    // The glow is centred at 30% of the width and 32% of the height, with a radius of three
    // quarters of the width; the black fill shows where it ends.
    QRadialGradient glow(QPointF(width * 0.30, height * 0.32), width * 0.75);
    glow.setColorAt(0.0, QColor(40, 70, 140));
    glow.setColorAt(0.6, QColor(12, 20, 48));
    glow.setColorAt(1.0, Qt::black);
    p.fillRect(picture.rect(), glow);

    // Two overlapping speech bubbles: the chat.
    auto bubble = [&](QRectF box, QPointF tail, QColor fill) {
        QPainterPath path;
        path.addRoundedRect(box, 14, 14);
        QPainterPath point;
        // The tail triangle's base runs from 25% to 45% of the box width, 2 pixels above the box
        // bottom, so it overlaps the rounded rectangle and united() merges both into one outline.
        // For the first bubble that is x 50 to about 71.
        point.moveTo(box.left() + box.width() * 0.25, box.bottom() - 2);
        point.lineTo(tail);
        point.lineTo(box.left() + box.width() * 0.45, box.bottom() - 2);
        point.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path.united(point));
    };
    bubble(QRectF(24, 26, 104, 62), QPointF(36, 104), QColor(255, 190, 60));
    // An alpha of 230 lets the first bubble show faintly through the second where they overlap.
    bubble(QRectF(86, 54, 92, 54), QPointF(150, 122), QColor(90, 200, 255, 230));
    p.setBrush(QColor(20, 30, 60));
    // The dots land at x 110, 132 and 154 on y 81, all inside the second bubble (x 86 to 178, y 54
    // to 108).
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(110 + i * 22, 81), 5, 5);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    // The vertical gradient spans y 120 to 160, matching the text box from 116 to 160; the text is
    // right-aligned 18 pixels from the right edge.
    QLinearGradient ink(0, 120, 0, 160);
    ink.setColorAt(0, QColor(255, 255, 255));
    ink.setColorAt(1, QColor(150, 190, 255));
    p.setPen(QPen(QBrush(ink), 1));
    p.drawText(QRectF(0, 116, width - 18, 44), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("LumoChat"));
    p.end();
    return picture;
}

} // namespace lumo
