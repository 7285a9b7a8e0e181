// The asset image provider over in-memory asset loaders: loader order,
// undecodable bytes, scaling to the requested size and the removal of one
// entry of a loader added twice.

#include "bridge/core/AssetImageProvider.h"

#include "engine/interfaces/AssetLoaderAPI.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using qmlbridge::AssetImageProvider;

namespace {

// Serves fixed bytes by name and counts what it was asked.
class MemoryAssetLoader : public AssetLoaderAPI {
public:
  void put(const std::string& name, const std::string& bytes) { m_files[name] = bytes; }
  bool loadAsset(const std::string& name, char*& data, unsigned& size) const override {
    // Guards m_asked, which this const method appends to; hence both members are mutable.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asked.push_back(name);
    const auto found = m_files.find(name);
    if (found == m_files.end()) {
      data = nullptr;
      size = 0;
      return false;
    }
    // The caller gets its own copy through data; the loader keeps no pointer to it.
    data = new char[found->second.size()];
    std::memcpy(data, found->second.data(), found->second.size());
    size = static_cast<unsigned>(found->second.size());
    return true;
  }
  std::vector<std::string> asked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked;
  }

private:
  std::map<std::string, std::string> m_files;
  mutable std::mutex m_mutex;
  mutable std::vector<std::string> m_asked;
};

// PNG is lossless, so the tests can compare decoded pixels with the exact fill colour.
std::string png(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

} // namespace

TEST(AssetImageProvider, WithoutLoadersEveryRequestIsNullAndSizeZero) {
  AssetImageProvider provider;
  // Starts non-zero so that the check below proves the provider wrote the size.
  QSize size(7, 7);
  const QImage image = provider.requestImage("images/a.png", &size, QSize(-1, -1));
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(size, QSize(0, 0));
  // A null size pointer is allowed.
  EXPECT_TRUE(provider.requestImage("images/a.png", nullptr, QSize(10, 10)).isNull());
}

TEST(AssetImageProvider, AsksTheLoadersInOrderAndSkipsUndecodableBytes) {
  MemoryAssetLoader first, second;
  // Loading succeeds here and only decoding fails, so the provider must go on to the second
  // loader.
  first.put("images/icon.png", "this is not an image");
  second.put("images/icon.png", png(4, 3, Qt::red));
  AssetImageProvider provider;
  provider.addAssetLoader(&first);
  provider.addAssetLoader(&second);

  QSize size;
  const QImage image = provider.requestImage("images/icon.png", &size, QSize(-1, -1));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(size, QSize(4, 3));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(first.asked(), std::vector<std::string>{"images/icon.png"});
  EXPECT_EQ(second.asked(), std::vector<std::string>{"images/icon.png"});

  // The first loader that delivers wins; the second is not asked.
  first.put("images/icon.png", png(2, 2, Qt::blue));
  const QImage fromFirst = provider.requestImage("images/icon.png", &size, QSize(-1, -1));
  EXPECT_EQ(fromFirst.pixelColor(0, 0), QColor(Qt::blue));
  // Still 1 from the first request: the loader at the front now delivers a decodable image.
  EXPECT_EQ(second.asked().size(), 1u);

  // Nothing found anywhere.
  EXPECT_TRUE(provider.requestImage("images/missing.png", &size, QSize()).isNull());
  // size was passed to the previous, successful request as well, so a failure must reset it.
  EXPECT_EQ(size, QSize(0, 0));
}

// The 200x100 source makes the limiting side visible: the smaller of the two ratios sets the
// scale. For 50x50 they are 0.25 and 0.5, giving 50x25; for 400x400 they are 2 and 4, giving
// 400x200, so images are enlarged too.
TEST(AssetImageProvider, ScalesToTheRequestedSizeKeepingTheAspectRatio) {
  MemoryAssetLoader loader;
  loader.put("wide.png", png(200, 100, Qt::green));
  AssetImageProvider provider;
  provider.addAssetLoader(&loader);
  struct Case {
    QSize requested;
    QSize expected;
  };
  const Case cases[] = {
      {QSize(-1, -1), QSize(200, 100)}, // no source size in QML
      {QSize(50, 50), QSize(50, 25)},
      {QSize(400, 400), QSize(400, 200)},
      // Only one side given (the other 0 or unset): the aspect ratio follows it.
      {QSize(50, 0), QSize(50, 25)},
      {QSize(0, 20), QSize(40, 20)},
      {QSize(80, -1), QSize(80, 40)},
      {QSize(0, 0), QSize(200, 100)},
  };
  for (const Case& c : cases) {
    QSize size;
    const QImage image = provider.requestImage("wide.png", &size, c.requested);
    // The requested size is printed on failure, as the loop does not otherwise name the case.
    EXPECT_FALSE(image.isNull()) << c.requested.width() << "x" << c.requested.height();
    EXPECT_EQ(image.size(), c.expected) << c.requested.width() << "x" << c.requested.height();
    // The size output must be that of the scaled image, not the 200x100 of the source.
    EXPECT_EQ(size, c.expected) << c.requested.width() << "x" << c.requested.height();
  }
}

// The one-pixel colours tell which loader answered: a is red, b is blue.
TEST(AssetImageProvider, RemovingALoaderAddedTwiceRemovesOnlyItsFirstEntry) {
  MemoryAssetLoader a, b;
  a.put("x.png", png(1, 1, Qt::red));
  b.put("x.png", png(1, 1, Qt::blue));
  AssetImageProvider provider;
  provider.addAssetLoader(&a);
  provider.addAssetLoader(&b);
  provider.addAssetLoader(&a);

  provider.removeAssetLoader(&a); // list: b, a
  // Blue proves the front entry of a went; removing the last one instead would leave a, b and give
  // red.
  EXPECT_EQ(provider.requestImage("x.png", nullptr, QSize()).pixelColor(0, 0), QColor(Qt::blue));
  provider.removeAssetLoader(&b); // list: a
  // Red shows that the second entry of a survived the first removal.
  EXPECT_EQ(provider.requestImage("x.png", nullptr, QSize()).pixelColor(0, 0), QColor(Qt::red));
  provider.removeAssetLoader(&b); // absent: nothing
  provider.removeAssetLoader(&a);
  // Both entries of a are gone after two removals, one per addition.
  EXPECT_TRUE(provider.requestImage("x.png", nullptr, QSize()).isNull());
}
