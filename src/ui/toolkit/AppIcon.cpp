/*
 * Draws the application's icon from one set of geometry constants given as fractions of its size.
 * The image painter and the SVG writer both scale the same inset, corner radius, stroke width and
 * three stroke points, so changing a constant changes every output alike. ApplicationIcon collects
 * the painted images at several sizes into one QIcon.
 */
#include "AppIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>

#include <array>

namespace {

// The drawing in fractions of the icon's size, read by both the painter and the SVG writer:
// a rounded blue tile with a white "V" of two round-capped strokes.
constexpr qreal kInset = 1.0 / 16.0;
constexpr qreal kCornerRadius = 1.0 / 5.0;
constexpr qreal kStrokeWidth = 1.0 / 8.0;
constexpr std::array<QPointF, 3> kStroke{QPointF(0.28, 0.28), QPointF(0.5, 0.74),
                                         QPointF(0.72, 0.28)};
const QColor kTileColour(30, 96, 180);
const QColor kStrokeColour(Qt::white);

// The SVG's coordinate space: fractions times this many units.
constexpr int kSvgUnits = 256;

// Scales a fraction into the 256-unit SVG space: 0.28 becomes 71.68, and 1/16 becomes 16.
QString Number(qreal fraction)
{
    return QString::number(fraction * kSvgUnits, 'g', 6);
}

} // namespace

QImage ApplicationIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // At size 32 the inset is 2, so the tile is a 28 by 28 square at (2, 2) with corner radius
    // 6.4.
    const qreal inset = size * kInset;
    tile.addRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset),
                        size * kCornerRadius, size * kCornerRadius);
    painter.fillPath(tile, kTileColour);
    painter.setPen(
        QPen(kStrokeColour, size * kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF stroke;
    // At size 32 the three points become (8.96, 8.96), (16, 23.68) and (23.04, 8.96).
    for (const QPointF &point : kStroke)
        stroke << point * size;
    painter.drawPolyline(stroke);
    painter.end();
    return image;
}

QByteArray ApplicationIconSvg()
{
    QString points;
    for (const QPointF &point : kStroke)
        points += (points.isEmpty() ? QString() : QStringLiteral(" ")) + Number(point.x()) + u','
                  + Number(point.y());
    const QString svg
        = QStringLiteral(
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
              "viewBox=\"0 0 %1 %1\">\n"
              "  <rect x=\"%2\" y=\"%2\" width=\"%3\" height=\"%3\" rx=\"%4\" ry=\"%4\" "
              "fill=\"%5\"/>\n"
              "  <polyline points=\"%6\" fill=\"none\" stroke=\"%7\" stroke-width=\"%8\" "
              "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
              "</svg>\n")
              .arg(QString::number(kSvgUnits), Number(kInset), Number(1 - 2 * kInset),
                   Number(kCornerRadius), kTileColour.name(), points, kStrokeColour.name(),
                   Number(kStrokeWidth));
    return svg.toUtf8();
}

QIcon ApplicationIcon()
{
    // The static local is initialised once, on the first call, and later calls return the same
    // icon.
    static const QIcon icon = [] {
        QIcon drawn;
        for (int size : {16, 24, 32, 48, 64})
            drawn.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
        return drawn;
    }();
    return icon;
}
