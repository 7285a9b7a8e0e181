#pragma once
// The QML image provider "asset": serves "image://asset/<path>" from the
// asset loaders of the open datasets, asking each in the order they were
// added until one delivers bytes that decode as an image.
//
// Threads: requestImage runs on the QML engine's image-loading thread,
// addAssetLoader and removeAssetLoader on the GUI thread; one lock, held
// for a whole request, serialises all three. A loader must stay alive while
// it is in the list (the viewer removes it before its engine goes).

#include <QQuickImageProvider>

#include <mutex>
#include <vector>

class AssetLoaderAPI;

namespace qmlbridge {

class AssetImageProvider : public QQuickImageProvider {
public:
  AssetImageProvider();

  // No check for duplicates.
  void addAssetLoader(AssetLoaderAPI* loader);
  // Removes the first entry equal to `loader`; nothing if it is absent.
  void removeAssetLoader(AssetLoaderAPI* loader);

  // A null image and size (0, 0) when no loader delivers a decodable image.
  // A requested size with both sides above 0 bounds the image (aspect ratio
  // kept); one side above 0 scales to that side with the aspect ratio kept;
  // otherwise the image keeps its own size.
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
  std::mutex m_lock;
  std::vector<AssetLoaderAPI*> m_loaders;
};

} // namespace qmlbridge
