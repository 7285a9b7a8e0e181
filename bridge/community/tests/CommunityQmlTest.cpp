// What pages may do with the community types: make a live-tracking model,
// but never an account, a group or a member of their own.

#include "bridge/community/MultiLiveTracking.h"
#include "bridge/community/tests/CommunityTestSupport.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>

namespace communitytest {
namespace {

TEST(CommunityQml, OnlyTheLiveTrackingModelIsCreatable) {
  registerTypesOnce();
  QQmlEngine engine;
  bridgetest::QmlObject model =
      bridgetest::createQml(engine, "MultiLiveTracking { userNameFilter: 'an'; active: false }");
  ASSERT_NE(nullptr, model.object) << model.errors.toStdString();
  auto* tracking = qobject_cast<qmlbridge::MultiLiveTracking*>(model.object.get());
  ASSERT_NE(nullptr, tracking);
  EXPECT_EQ(QStringLiteral("an"), tracking->userNameFilter());
  // Without a viewer nothing starts.
  tracking->setActive(true);
  EXPECT_EQ(nullptr, tracking->liveTracking());
  EXPECT_FALSE(tracking->available());

  for (const char* type : {"Community", "MultiLiveTrackingGroup", "MultiLiveTrackingUser"}) {
    SCOPED_TRACE(type);
    bridgetest::QmlObject refused = bridgetest::createQml(engine, QByteArray(type) + " {}");
    EXPECT_EQ(nullptr, refused.object);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("type not available for QML instantiation")))
        << refused.errors.toStdString();
  }
}

} // namespace
} // namespace communitytest
