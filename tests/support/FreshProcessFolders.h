#pragma once
// Gives every case of a test program the folder registries and temporary
// folder of a new process, as a run of one case alone has them: the path
// configuration keeps them for the process and only ever adds to them. A
// program turns it on once, at namespace scope of one of its sources:
//
//   const bool freshFolders = testsupport::freshProcessFoldersPerCase();

#include "engine/foundation/config/PathConfig.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class FreshProcessFolders : public ::testing::EmptyTestEventListener {
public:
  // Before the fixture is made and after it is gone.
  void OnTestStart(const ::testing::TestInfo&) override { m_folders = std::make_unique<PathConfig::ProcessFolders>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { m_folders.reset(); }

private:
  std::unique_ptr<PathConfig::ProcessFolders> m_folders;
};

inline bool freshProcessFoldersPerCase() {
  static const bool added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessFolders);
    return true;
  }();
  return added;
}

} // namespace testsupport
