#pragma once

#include <QRect>
#include <QString>

class QPainter;

// The description as text over the bottom of the picture: large, white on
// black, scaled with the area it is drawn in. Draws nothing for no text.
void PaintCaptionBand(QPainter &painter, const QRect &picture, const QString &text);
