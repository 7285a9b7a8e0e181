// korvane-splash-images: draws the pictures the program carries in its
// resources: the splash screen's background "ax3d_background.jpg" (a dusk sky
// over layered ridges), its foreground "splashscreen_generic.jpg" (the
// program's mark and name on a card) and the window icon "korvane.png",
// rendered from the program's SVG icon. Every pixel is computed here.
//
//   korvane-splash-images <icon.svg> <folder>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

namespace {

// A ridge line across the picture: a few summed sines, deterministic.
QPainterPath ridge(int width, int height, double base, double amplitude, double phase) {
  QPainterPath path(QPointF(0, height));
  for (int x = 0; x <= width; x += 4) {
    const double t = double(x) / width;
    const double y = base - amplitude * (0.55 * std::sin(t * 7.1 + phase) + 0.3 * std::sin(t * 17.3 + 2 * phase) +
                                         0.15 * std::sin(t * 41.0 + 3 * phase));
    path.lineTo(x, y);
  }
  path.lineTo(width, height);
  path.closeSubpath();
  return path;
}

QImage background() {
  const int width = 1600, height = 1000;
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0.0, QColor("#16293a"));
  sky.setColorAt(0.55, QColor("#3d6484"));
  sky.setColorAt(0.8, QColor("#c9a98a"));
  painter.fillRect(image.rect(), sky);
  // Far ridges are pale with haze, near ones dark.
  const QColor ridges[] = {QColor("#6f8499"), QColor("#4c6276"), QColor("#2f4153"), QColor("#1b2734")};
  for (int i = 0; i < 4; ++i)
    painter.fillPath(ridge(width, height, height * (0.58 + 0.1 * i), height * (0.12 - 0.02 * i), 1.3 * i + 0.4),
                     ridges[i]);
  return image;
}

QImage splash(QSvgRenderer& icon) {
  const int width = 480, height = 200;
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient card(0, 0, 0, height);
  card.setColorAt(0.0, QColor("#f4f6f8"));
  card.setColorAt(1.0, QColor("#d9e2ea"));
  painter.fillRect(image.rect(), card);
  icon.render(&painter, QRectF(36, 36, 128, 128));
  QFont title(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
  painter.setFont(title);
  painter.setPen(QColor("#1f3b4d"));
  painter.drawText(QRectF(184, 44, 280, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvane"));
  QFont subtitle(QStringLiteral("DejaVu Sans"), 14);
  painter.setFont(subtitle);
  painter.setPen(QColor("#4c6276"));
  painter.drawText(QRectF(186, 112, 280, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("3D terrain"));
  return image;
}

QImage windowIcon(QSvgRenderer& icon) {
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  icon.render(&painter, QRectF(0, 0, 256, 256));
  return image;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvane-splash-images <icon.svg> <folder>\n");
    return 2;
  }
  QSvgRenderer icon(QString::fromLocal8Bit(argv[1]));
  if (!icon.isValid()) {
    std::fprintf(stderr, "korvane-splash-images: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const bool written = background().save(folder + "/ax3d_background.jpg", "JPG", 88) &&
                       splash(icon).save(folder + "/splashscreen_generic.jpg", "JPG", 92) &&
                       windowIcon(icon).save(folder + "/korvane.png", "PNG");
  if (!written) {
    std::fprintf(stderr, "korvane-splash-images: cannot write into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
