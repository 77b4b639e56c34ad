/*
 * Paints an SVG as a single-colour silhouette: setSource reloads the renderer, each setter
 * schedules a repaint only on a real change, and paint renders the shape into an offscreen image
 * at device pixel size before tinting it.
 */
#include "common/SymbolIcon.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

namespace {

// "qrc:/a/b.svg" and ":/a/b.svg" name the same resource; other URLs are local files.
QString filePath(const QUrl &url)
{
    // A qrc URL's path is prefixed with a colon, which is the resource form that
    // QSvgRenderer::load takes.
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void SymbolIcon::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_renderer.load(filePath(source));
    Q_EMIT sourceChanged();
    update();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SymbolIcon::paint(QPainter *painter)
{
    if (!m_renderer.isValid() || width() <= 0 || height() <= 0)
        return;
    // The image is sized in device pixels: a 16×16 item on a window with ratio 2 gives a 32×32
    // image, drawn back into the 16×16 rectangle so it stays sharp.
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image((QSizeF(width(), height()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter shape(&image);
        m_renderer.render(&shape, QRectF(QPointF(), image.size()));
        // SourceIn keeps each pixel's alpha from the rendered SVG and replaces its colour with
        // m_color.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(image.rect(), m_color);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}
