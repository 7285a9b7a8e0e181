/*
 * Turns a named asset into a scaled image by walking the registered loaders under the lock. A
 * loader that lacks the name, or whose bytes do not decode, simply passes the request to the next,
 * so the order of adding decides which one wins.
 */
#include "bridge/core/AssetImageProvider.h"

#include "engine/interfaces/AssetLoaderAPI.h"

#include <QImage>

#include <algorithm>
#include <memory>

namespace qmlbridge {

namespace {

// A QML Image that sets only sourceSize.width asks with height 0: scaling to
// (w, 0) would give a null image, so one given side keeps the aspect ratio.
QImage scaledToRequest(const QImage& image, const QSize& requested) {
  // A 400x200 image asked for as (100, 100) or (100, 0) becomes 100x50 either way; asked for as
  // (0, 100) it becomes 200x100.
  const int width = requested.width();
  const int height = requested.height();
  if (width > 0 && height > 0)
    return image.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (width > 0)
    return image.scaledToWidth(width, Qt::SmoothTransformation);
  if (height > 0)
    return image.scaledToHeight(height, Qt::SmoothTransformation);
  return image;
}

} // namespace

AssetImageProvider::AssetImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

void AssetImageProvider::addAssetLoader(AssetLoaderAPI* loader) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_loaders.push_back(loader);
}

void AssetImageProvider::removeAssetLoader(AssetLoaderAPI* loader) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto found = std::find(m_loaders.begin(), m_loaders.end(), loader);
  if (found != m_loaders.end())
    m_loaders.erase(found);
}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  std::lock_guard<std::mutex> lock(m_lock);
  const std::string name = id.toUtf8().toStdString();
  for (AssetLoaderAPI* loader : m_loaders) {
    char* data = nullptr;
    unsigned length = 0;
    if (!loader->loadAsset(name, data, length))
      continue;
    // The loader hands over an array the caller must free; owning it here releases it also when
    // decoding fails and the loop goes on.
    std::unique_ptr<char[]> bytes(data);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.get()), static_cast<int>(length)))
      continue;
    image = scaledToRequest(image, requestedSize);
    if (size)
      *size = image.size();
    return image;
  }
  if (size)
    *size = QSize(0, 0);
  return QImage();
}

} // namespace qmlbridge
