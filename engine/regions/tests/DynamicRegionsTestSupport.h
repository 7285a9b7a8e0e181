/*
 * Lets a test script the answers a service gets from its neighbours and afterwards compare what
 * the service did to them. The recording doubles hold a reference to one Journal, so calls on
 * different objects end up in a single ordered list of strings, and the Journal must outlive them.
 * A test sets the public fields first, runs the code under test, then drains the journal with
 * take() and compares the lines. The region sink also owns the collections it accepts, and guards
 * them with a mutex of its own, separate from the journal's.
 */
#pragma once
// Recording stand-ins for what the dynamic regions service reaches: a
// renderer whose region sink answers as scripted, a collision service,
// a coverage list and assets held in memory. Everything is written into one
// journal, in call order.

#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/regions/OfflineCoverageAPI.h"
#include "engine/regions/RegionConnectionSink.h"
#include "engine/stages/tests/FakeRenderer.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace regionstest {

class Journal {
public:
  // The lock covers one whole line, so lines from several threads stay intact and their order is
  // the order in which the threads got the lock.
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
  }
  // Swapping under the lock returns the lines and empties the journal in one step. A second call
  // gives only what was noted since the first, which lets a test check its phases separately.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    lines.swap(m_lines);
    return lines;
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

class MemoryAssets : public AssetLoaderAPI {
public:
  std::map<std::string, std::string> files;
  // On success the caller owns the buffer and must release it with delete[]. On a miss the
  // function returns before touching data and size, so they keep whatever the caller had put
  // there.
  bool loadAsset(const std::string& name, char*& data, unsigned& size) const override {
    auto found = files.find(name);
    if (found == files.end())
      return false;
    size = static_cast<unsigned>(found->second.size());
    // The allocation is one byte longer than the reported size, and only size bytes are filled.
    // The end of the content is therefore told by size alone.
    data = new char[size + 1];
    std::memcpy(data, found->second.data(), size);
    return true;
  }
};

// Flat ground at one height everywhere.
class FlatGround : public IsoFieldAPI {
public:
  explicit FlatGround(float height) : m_height(height) {}
  bool isInMap(const GeodCoordT<float>&) const override { return true; }
  // Position, interpolation mode and flag are ignored, so a height expected in a test is simply
  // the constructor's value.
  float getHeightAt(const GeodCoordT<float>&, float, isoInterpolationMode, bool) const override { return m_height; }

private:
  float m_height;
};

// Only the three calls that change something are noted. The queries answer silently, so a service
// may ask them as often as it likes without disturbing the expected journal.
class RecordingCollision : public LegacyCollisionAPI {
public:
  explicit RecordingCollision(Journal& journal) : m_journal(journal) {}
  // The answer given for any position and radius; a test flips it to place the viewer outside the
  // ellipsoid.
  bool inside = true;
  bool delayedInit() override { return true; }
  bool isCompletelyInitialized() const override { return true; }
  const CollisionInfo* getCollisionInfo() const override { return nullptr; }
  const CollisionInfo* getInnerCollisionInfo() const override { return nullptr; }
  const IsoField* getIsoField() const override { return nullptr; }
  bool removeIsoFields(int regionId) override {
    m_journal.note("removeIsoFields " + std::to_string(regionId));
    return true;
  }
  bool addIsoFields(const std::string& prefix, int regionId) override {
    m_journal.note("addIsoFields " + prefix + " " + std::to_string(regionId));
    return true;
  }
  void reinitEllipsoid(int zone, const Vector3<double>&, const Vector3<double>&, double) override {
    m_journal.note("reinitEllipsoid " + std::to_string(zone));
  }
  bool isInsideCollisionEllipsoid(GeodCoordT<float>, float) const override { return inside; }
  // Hands out the test's own pointer, which is null until ground is set. The field is not owned
  // here and must live as long as somebody may ask it for heights.
  const IsoFieldAPI* getHeightField() const override { return ground; }
  // The ground under every place, when set.
  const IsoFieldAPI* ground = nullptr;

private:
  Journal& m_journal;
};

// Coverages by associated region, with a status each.
class RecordingCoverage : public OfflineCoverageAPI {
public:
  // An entry's place in the vector is the coverage index used by the calls that take a number, so
  // reordering or erasing entries changes which coverage an index means.
  struct Entry {
    std::string region;
    std::string name;
    CoverageStatus status;
  };
  explicit RecordingCoverage(Journal& journal) : m_journal(journal) {}
  std::vector<Entry> entries;
  // Silences only the enable and disable lines; downloads and removals are noted regardless.
  // Useful where repeated switching would bury the lines a test is about.
  bool journalEnables = true;

  void loadLocalIndex(std::string) override {}
  void requestIndex() override {}
  CoverageStatus getIndexStatus() const override { return CoverageUpToDate; }
  unsigned getCoverageCount() const override { return static_cast<unsigned>(entries.size()); }
  // The ID is made from the position: index 2 gives "c2", whether or not such an entry exists.
  std::string getCoverageID(unsigned i) const override { return "c" + std::to_string(i); }
  // Lookups by string find nothing, whatever the entries hold. Only the overloads taking an index
  // reflect the scripted list.
  unsigned getCoverageIndex(std::string) const override { return InvalidOfflineCoverageIndex; }
  std::vector<unsigned> getCoverageIndicesForAssociatedRegion(std::string) const override { return {}; }
  std::string getCoverageName(std::string) const override { return {}; }
  std::string getCoverageName(unsigned i) const override { return i < entries.size() ? entries[i].name : ""; }
  CoverageStatus getCoverageStatus(std::string) const override { return CoverageNotInstalled; }
  // An index past the end reads as not installed, so the entries can be shorter than what the
  // caller asks about.
  CoverageStatus getCoverageStatus(unsigned i) const override {
    return i < entries.size() ? entries[i].status : CoverageNotInstalled;
  }
  int getCoverageError(std::string) const override { return 0; }
  int getCoverageError(unsigned) const override { return 0; }
  bool isCoverageAvailable(std::string) const override { return false; }
  bool isCoverageAvailable(unsigned) const override { return false; }
  std::string getAssociatedRegion(std::string) const override { return {}; }
  std::string getAssociatedRegion(unsigned i) const override { return i < entries.size() ? entries[i].region : ""; }
  std::uint64_t getCoverageSize(std::string) const override { return 0; }
  std::uint64_t getCoverageSize(unsigned) const override { return 0; }
  std::uint64_t getCoverageBytesDownloaded(std::string) const override { return 0; }
  std::uint64_t getCoverageBytesDownloaded(unsigned) const override { return 0; }
  void downloadCoverage(std::string) override {}
  // Only noted: the entry's status stays as it was, and a test that wants the download to progress
  // has to change the entry itself.
  void downloadCoverage(unsigned i) override { m_journal.note("download " + std::to_string(i)); }
  void stopCoverageDownload(std::string) override {}
  void stopCoverageDownload(unsigned) override {}
  void enableCoverage(std::string) override {}
  void enableCoverage(unsigned i) override {
    if (journalEnables)
      m_journal.note("enableCoverage " + std::to_string(i));
  }
  void disableCoverage(std::string) override {}
  void disableCoverage(unsigned i) override {
    if (journalEnables)
      m_journal.note("disableCoverage " + std::to_string(i));
  }
  void removeCoverage(std::string) override {}
  // The entry stays in the list, so the indices of the coverages after it do not shift.
  void removeCoverage(unsigned i) override { m_journal.note("remove " + std::to_string(i)); }
  bool isDownloadRunning() const override { return false; }
  void setCoverageDownloadPaths(const std::vector<boost::filesystem::path>&) override {}
  std::vector<std::string> getCoverageFiles(unsigned) override { return {}; }

private:
  Journal& m_journal;
};

// The renderer's region sink. An accepted collection is kept with its
// settings (as the renderer's protocol would keep them) until it is
// disabled; a refused one is gone when the answer is given.
class RecordingSlots : public RegionConnectionSink {
public:
  RecordingSlots(Journal& journal, DisplayInformationAPI& display) : m_journal(journal), m_display(display) {}

  // The steps have a fixed order: note the call, count it, run the test's hook, then refuse or
  // keep. The count thus includes refused collections, and during the hook the new collection is
  // not yet among those held.
  bool enableConnection(std::unique_ptr<korvaneNet::NetworkCollectionManager> collection,
                        std::unique_ptr<korvaneNet::ClientConnectionData> data) override {
    const std::string region = data->m_regionName;
    m_journal.note("enable " + region + " parent=" + data->m_parentRegionName +
                   " allowed=" + (m_display.connectionsAllowed() ? "1" : "0"));
    {
      // The lock ends with this block, before the hook runs. The mutex is not recursive, so a hook
      // calling held(), enabled() or disableConnection() would otherwise deadlock.
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_enabled;
    }
    if (beforeAnswer)
      beforeAnswer(region);
    // The presence of the key decides, not its value: refuse["a"] = false refuses "a" as well.
    // Returning here destroys the collection and its settings, since both were passed in by value.
    if (refuse.count(region))
      return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.push_back(Kept{std::move(collection), std::move(data)});
    return true;
  }
  void disableConnection(korvaneNet::NetworkCollectionManager* collection, const std::string& parent) override {
    m_journal.note("disable parent=" + parent);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The raw pointer serves only for comparing addresses. After the erase below, the collection
    // it pointed to is destroyed and the caller must not use it again.
    auto at = std::find_if(m_kept.begin(), m_kept.end(),
                           [&](const Kept& kept) { return kept.collection.get() == collection; });
    if (at == m_kept.end())
      m_journal.note("disable of a collection not held");
    else
      m_kept.erase(at);
  }
  bool changeSkyStyle(const std::string& style) override {
    m_journal.note("sky " + style);
    return true;
  }
  bool selectTextureChannel(const std::string&, const std::string&) override { return true; }

  // The collections held now, and how many were handed over in all.
  std::vector<const korvaneNet::NetworkCollectionManager*> held() const {
    // The returned list is a copy of raw pointers taken under the lock. Each pointer is good only
    // until its collection is disabled.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<const korvaneNet::NetworkCollectionManager*> out;
    for (const Kept& kept : m_kept)
      out.push_back(kept.collection.get());
    return out;
  }
  unsigned enabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
  }

  std::map<std::string, bool> refuse;
  std::function<void(const std::string& region)> beforeAnswer;

private:
  // Members are destroyed in reverse order, so the settings go before the collection.
  struct Kept {
    std::unique_ptr<korvaneNet::NetworkCollectionManager> collection;
    std::unique_ptr<korvaneNet::ClientConnectionData> data;
  };
  Journal& m_journal;
  DisplayInformationAPI& m_display;
  // Mutable because the const queries lock it too.
  mutable std::mutex m_mutex;
  std::vector<Kept> m_kept;
  unsigned m_enabled = 0;
};

// A renderer that is the region service's sink as well, as the real one is.
class InterruptingRenderer : public stagetest::RecordingRenderer, public RecordingSlots {
public:
  InterruptingRenderer(Journal& journal, DisplayInformationAPI& display)
      : RecordingSlots(journal, display), m_journal(journal) {}
  // Interrupting is only noted. Collections held by the sink stay there until disableConnection()
  // is called for them.
  void interruptConnections() override { m_journal.note("interruptConnections"); }

private:
  // A second reference to the same journal, needed because the one in RecordingSlots is private.
  Journal& m_journal;
};

} // namespace regionstest
