#include "ChipArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zelvanor::platform {

namespace {

// A DIL package seen from above, pins at the top and the bottom edge, the
// notch at the left, `pinsPerSide` pins a side.
void DrawChip(QPainter& painter, const QRectF& area, int pinsPerSide, const QString& label) {
    const qreal pinLength = area.height() * 0.16;
    const QRectF body = area.adjusted(0, pinLength, 0, -pinLength);
    const qreal pitch = body.width() / pinsPerSide;
    const qreal pinWidth = std::max<qreal>(1.0, pitch * 0.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(196, 196, 204));
    for (int pin = 0; pin < pinsPerSide; ++pin) {
        const qreal x = body.left() + pitch * pin + (pitch - pinWidth) / 2;
        painter.drawRect(QRectF(x, area.top(), pinWidth, pinLength + 1));
        painter.drawRect(QRectF(x, body.bottom() - 1, pinWidth, pinLength + 1));
    }

    QLinearGradient shade(body.topLeft(), body.bottomLeft());
    shade.setColorAt(0, QColor(70, 70, 78));
    shade.setColorAt(1, QColor(28, 28, 34));
    painter.setBrush(shade);
    painter.drawRoundedRect(body, body.height() * 0.06, body.height() * 0.06);

    // The notch that marks pin 1's end, and the pin-1 dot.
    const qreal notch = body.height() * 0.18;
    painter.setBrush(QColor(20, 20, 24));
    painter.drawPie(QRectF(body.left() - notch, body.center().y() - notch, 2 * notch, 2 * notch),
                    -90 * 16, 180 * 16);
    painter.setBrush(QColor(90, 90, 98));
    const qreal dot = body.height() * 0.09;
    painter.drawEllipse(QRectF(body.left() + dot, body.bottom() - 2.5 * dot, dot * 1.4, dot * 1.4));

    if (!label.isEmpty()) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(std::max(6, static_cast<int>(body.height() * 0.26)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(230, 230, 236));
        painter.drawText(body, Qt::AlignCenter, label);
    }
}

}  // namespace

QImage ChipPicture() {
    QImage image(130, 106, QImage::Format_RGB888);
    image.fill(QColor(236, 240, 232));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // A strip of circuit board with a few traces under the chip.
    painter.setPen(QPen(QColor(184, 150, 60), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const int y = 14 + i * 26;
        painter.drawLine(0, y, 130, y);
    }
    DrawChip(painter, QRectF(9, 22, 112, 62), 20, QStringLiteral("AT89S8252"));
    painter.end();
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int sizePx : {16, 24, 32, 48, 64}) {
        QImage image(sizePx, sizePx, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal margin = sizePx / 16.0;
        DrawChip(painter, QRectF(margin, sizePx * 0.2, sizePx - 2 * margin, sizePx * 0.6),
                 sizePx >= 32 ? 8 : 4, {});
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace zelvanor::platform
