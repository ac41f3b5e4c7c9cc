/*
 * Turns an image id into a rendered picture: the part before "?" picks an embedded SVG, the
 * "color" query recolours its text, and QSvgRenderer draws it. An unknown name or an SVG that does
 * not parse gives a null image and leaves `size` unwritten.
 */
#include "shell/asset_image_provider.hpp"

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

#include "shell/assets.hpp"

namespace veilcaster {

QImage AssetImageProvider::requestImage(const QString& id, QSize* size, const QSize& requested_size) {
  const auto query_start = id.indexOf('?');
  const QString name = query_start < 0 ? id : id.left(query_start);
  const QUrlQuery query(query_start < 0 ? QString() : id.mid(query_start + 1));

  const auto bytes = Assets::load(name.toStdString());
  if (!bytes) return {};
  QByteArray svg(bytes->data(), static_cast<qsizetype>(bytes->size()));
  const QColor colour(query.queryItemValue("color", QUrl::FullyDecoded));
  if (colour.isValid()) svg.replace("currentColor", colour.name(QColor::HexRgb).toUtf8());

  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  const QSize natural = renderer.defaultSize().isEmpty() ? QSize(24, 24) : renderer.defaultSize();
  QSize target = requested_size.isValid() && !requested_size.isEmpty() ? requested_size : natural;
  // With one side given, the other follows from the aspect ratio, as 1 << 20 is too large to limit
  // it: a 24x24 drawing asked for width 48 becomes 48x48.
  if (requested_size.width() > 0 && requested_size.height() <= 0)
    target = natural.scaled(requested_size.width(), 1 << 20, Qt::KeepAspectRatio);
  if (requested_size.height() > 0 && requested_size.width() <= 0)
    target = natural.scaled(1 << 20, requested_size.height(), Qt::KeepAspectRatio);

  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves gaps.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace veilcaster
