#include "app/captionband.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

void PaintCaptionBand(QPainter &painter, const QRect &picture, const QString &text)
{
    if (text.isEmpty())
        return;
    QFont font = painter.font();
    // About a fifteenth of the picture's height: large enough for low vision
    // at the window's size, in proportion on a full screen.
    font.setPixelSize(std::max(14, picture.height() / 15));
    font.setBold(true);
    painter.save();
    painter.setFont(font);
    const int margin = font.pixelSize() / 2;
    const QRect textArea = picture.adjusted(margin, 0, -margin, -margin);
    const QRect needed = QFontMetrics(font).boundingRect(textArea, Qt::AlignHCenter | Qt::AlignBottom
                                                                     | Qt::TextWordWrap, text);
    QRect band(picture.left(), needed.top() - margin / 2, picture.width(), picture.bottom() - needed.top() + margin / 2 + 1);
    painter.fillRect(band.intersected(picture), QColor(0, 0, 0, 220));
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, text);
    painter.restore();
}
