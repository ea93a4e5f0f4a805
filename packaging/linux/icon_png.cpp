// Draws the application icon's PNG sizes from its SVG at build time, for the desktop's icon theme.
// Usage: tavrin-icon-png ICON.svg OUT_DIR SIZE... (writes OUT_DIR/SIZExSIZE/apps/tavrin.png).
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

// Renders the SVG to one square transparent PNG per size argument, in order, stopping at the first
// bad size or failed write, so files written before that remain.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tavrin-icon-png ICON.svg OUT_DIR SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "tavrin-icon-png: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    // atoi gives 0 for text that is not a number, which the range check then rejects.
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "tavrin-icon-png: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      svg.render(&painter);
    }
    // One arg fills both markers: 48 gives /48x48/apps.
    const QString dir = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/tavrin.png"), "PNG")) {
      std::fprintf(stderr, "tavrin-icon-png: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
