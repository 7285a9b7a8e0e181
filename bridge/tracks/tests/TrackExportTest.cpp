/*
 * Exports tracks to shapefiles and GPX in a folder of the test storage, then opens the files with
 * GDAL and compares them with what the tracks themselves report. The fixture creates tracks in the
 * service and attaches the manager; openVector() and features() turn a written file into plain
 * structs. Further tests look at the messages GDAL raises, the text encoding, tracks without
 * points, and exports that must fail.
 */
#include "bridge/tracks/ShapefileExport.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QUrl>
#include <QVariant>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <boost/filesystem.hpp>

#include <fstream>

using namespace trackbridgetest;
using qmlbridge::Track;

namespace {

// Datasets have to be released through GDALClose(). As a deleter it also runs when a failed ASSERT
// leaves the test early.
struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Drivers must be registered before anything can be opened; repeating the call does no harm. A
// file that cannot be opened gives an empty pointer, which callers assert on first.
Dataset openVector(const std::string& path) {
  GDALAllRegister();
  return Dataset(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// Every point of every feature's line in a layer, as lat/lon/height.
struct Feature {
  std::string name, desc;
  std::vector<std::array<double, 3>> points;
};
// Suits layers of plain lines only, since toLineString() casts and does not convert. A feature
// without geometry stays in the result with no points.
std::vector<Feature> features(OGRLayer* layer) {
  std::vector<Feature> out;
  // The layer keeps a read cursor, so reading starts from the first feature only after a reset.
  layer->ResetReading();
  while (OGRFeature* feature = layer->GetNextFeature()) {
    Feature f;
    // The index is negative when the layer has no such field.
    if (feature->GetFieldIndex("name") >= 0) {
      f.name = feature->GetFieldAsString("name");
      f.desc = feature->GetFieldAsString("desc");
    }
    if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
      const OGRLineString* line = geometry->toLineString();
      // X is the longitude and Y the latitude; they are swapped here to match the tracks'
      // latitude, longitude, height order.
      for (int i = 0; i < line->getNumPoints(); ++i)
        f.points.push_back({line->getY(i), line->getX(i), line->getZ(i)});
    }
    out.push_back(f);
    // GetNextFeature() hands ownership to the caller.
    OGRFeature::DestroyFeature(feature);
  }
  return out;
}

class TrackExportTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    TrackBridgeTest::SetUp();
    folder = storage.env().dir().path() / "export";
    boost::filesystem::create_directories(folder);
  }
  // The tracks exist in the service before attach(). They come back in the manager's order, so
  // tests compare with the returned tracks and not with the names below. The umlauts put non-ASCII
  // text into every comparison.
  std::vector<Track*> threeTracks() {
    for (const char* name : {"Nord", "Süd", "Ost"})
      serviceTrack(name, TrackManagerAPI::OriginGPXImport);
    attach();
    std::vector<Track*> tracks = manager->tracksContainer();
    for (Track* track : tracks)
      track->setComment(track->name() + QStringLiteral(" über den Grat"));
    return tracks;
  }
  // Wraps the tracks as a variant list. exportTracks() is also given a bare track in a variant, as
  // the GPX tests do.
  QVariant list(const std::vector<Track*>& tracks) {
    QVariantList values;
    for (Track* track : tracks)
      values.append(QVariant::fromValue(track));
    return values;
  }
  QUrl url(const std::string& file) { return QUrl::fromLocalFile(QString::fromStdString((folder / file).string())); }

  boost::filesystem::path folder;
};

TEST_F(TrackExportTest, ShapefileHoldsOneLineFeaturePerTrackInWgs84) {
  const std::vector<Track*> tracks = threeTracks();
  // The extension is compared in lower case.
  ASSERT_TRUE(manager->exportTracks(url("OUT.SHP"), list(tracks)));
  // The driver names the files with its own lower-case extensions.
  Dataset dataset = openVector((folder / "OUT.shp").string());
  ASSERT_TRUE(dataset);
  ASSERT_EQ(dataset->GetLayerCount(), 1);
  OGRLayer* layer = dataset->GetLayer(0);
  EXPECT_STREQ(layer->GetName(), "OUT");
  // wkbFlatten() strips the height flag so that the base type can be compared; the next check
  // looks at the flag itself.
  EXPECT_EQ(wkbFlatten(layer->GetGeomType()), wkbLineString);
  EXPECT_TRUE(OGR_GT_HasZ(layer->GetGeomType()));
  OGRFeatureDefn* definition = layer->GetLayerDefn();
  ASSERT_EQ(definition->GetFieldCount(), 2);
  EXPECT_STREQ(definition->GetFieldDefn(0)->GetNameRef(), "name");
  EXPECT_EQ(definition->GetFieldDefn(0)->GetType(), OFTString);
  EXPECT_STREQ(definition->GetFieldDefn(1)->GetNameRef(), "desc");
  ASSERT_TRUE(layer->GetSpatialRef());
  EXPECT_TRUE(layer->GetSpatialRef()->IsGeographic());
  EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");

  const std::vector<Feature> read = features(layer);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].name, tracks[i]->name().toStdString());
    EXPECT_EQ(read[i].desc, tracks[i]->comment().toStdString());
    std::vector<std::array<float, 3>> samples;
    tracks[i]->appendLineEntries(samples);
    ASSERT_EQ(read[i].points.size(), samples.size());
    for (std::size_t p = 0; p < samples.size(); ++p) {
      // The samples are floats, which between 32 and 64 degrees step by about 0.000004, so a
      // tolerance of 0.00001 absorbs their rounding.
      EXPECT_NEAR(read[i].points[p][0], samples[p][0], 1e-5);
      EXPECT_NEAR(read[i].points[p][1], samples[p][1], 1e-5);
      EXPECT_NEAR(read[i].points[p][2], samples[p][2], 1e-3);
    }
  }
}

// A track without points is left out: as a feature without geometry it
// dragged the file's extent to 0/0. Only such tracks: nothing is written.
TEST_F(TrackExportTest, FlatShapefileSkipsTracksWithoutPoints) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  // This track gets a name but no points.
  service->setName(service->createTrack("", false), "empty");
  attach();
  const std::string path = (folder / "flat.shp").string();
  ASSERT_TRUE(qmlbridge::writeToShapefile(path, manager->tracksContainer(), false));
  Dataset dataset = openVector(path);
  ASSERT_TRUE(dataset);
  // Compared without wkbFlatten(), so a layer with heights would fail: passing false must give a
  // flat line type.
  EXPECT_EQ(dataset->GetLayer(0)->GetGeomType(), wkbLineString);
  const std::vector<Feature> read = features(dataset->GetLayer(0));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "walk");
  EXPECT_EQ(read[0].points.size(), 5u);
  OGREnvelope extent;
  ASSERT_EQ(dataset->GetLayer(0)->GetExtent(&extent), OGRERR_NONE);
  Track* walk = manager->findNamedTrack("walk");
  Track* empty = manager->findNamedTrack("empty");
  ASSERT_TRUE(walk && empty);
  std::vector<std::array<float, 3>> samples;
  walk->appendLineEntries(samples);
  // The bounds start inverted so that the first sample replaces them: a latitude of 47 gives
  // min(90, 47) = 47 and max(-90, 47) = 47. A stray point at 0/0 would pull the file's extent away
  // from them.
  double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
  for (const auto& sample : samples) {
    minLat = std::min<double>(minLat, sample[0]), maxLat = std::max<double>(maxLat, sample[0]);
    minLon = std::min<double>(minLon, sample[1]), maxLon = std::max<double>(maxLon, sample[1]);
  }
  EXPECT_NEAR(extent.MinY, minLat, 1e-5);
  EXPECT_NEAR(extent.MaxY, maxLat, 1e-5);
  EXPECT_NEAR(extent.MinX, minLon, 1e-5);
  EXPECT_NEAR(extent.MaxX, maxLon, 1e-5);

  EXPECT_FALSE(manager->exportTracks(url("empty.shp"), QVariant::fromValue(empty)));
  EXPECT_FALSE(manager->exportTracks(url("empty.gpx"), QVariant::fromValue(empty)));
  EXPECT_FALSE(boost::filesystem::exists(folder / "empty.gpx"));
  EXPECT_FALSE(boost::filesystem::exists(folder / "empty.shp"));
  // Its statistics read as none, not as the extremes of no heights.
  for (const QString& text : empty->statisticsStrings())
    EXPECT_FALSE(text.contains("inf")) << text.toStdString();
  // Looks for an entry that is exactly the dash, unlike the substring search above.
  EXPECT_TRUE(empty->statisticsStrings().contains(QStringLiteral("\u2013")));
}

// Every message GDAL raises while the object lives.
class GdalMessages {
public:
  // GDAL keeps a stack of handlers per thread, so objects of this class must end in reverse order
  // of creation, on the thread that made them. The address of this object is registered, so it
  // must stay in place.
  GdalMessages() { CPLPushErrorHandlerEx(&GdalMessages::collect, this); }
  ~GdalMessages() { CPLPopErrorHandler(); }
  std::vector<std::string> messages;

private:
  // Static because GDAL takes a plain function pointer; the object comes back through the
  // handler's user data.
  static void CPL_STDCALL collect(CPLErr, CPLErrorNum, const char* message) {
    static_cast<GdalMessages*>(CPLGetErrorHandlerUserData())->messages.emplace_back(message ? message : "");
  }
};

TEST_F(TrackExportTest, ShapefileExportRaisesNoDriverWarnings) {
  const std::vector<Track*> tracks = threeTracks();
  std::vector<std::string> messages;
  {
    // The scope ends the collecting before the file is read back, so only messages from the export
    // count. They are copied out before the object dies.
    GdalMessages gdal;
    ASSERT_TRUE(manager->exportTracks(url("quiet.shp"), list(tracks)));
    messages = gdal.messages;
  }
  for (const std::string& message : messages)
    ADD_FAILURE() << "GDAL said: " << message;
  Dataset dataset = openVector((folder / "quiet.shp").string());
  ASSERT_TRUE(dataset);
  EXPECT_EQ(features(dataset->GetLayer(0)).size(), 3u);
}

// Names beyond Latin-1 come back as written, and the shapefile says that
// its attributes are UTF-8, so that any reader decodes them alike.
TEST_F(TrackExportTest, ShapefileKeepsEveryLetterAndDeclaresUtf8) {
  const QString name = QStringLiteral("Gipfel \u2013 \u00dcbergang \u65e5\u672c");
  serviceTrack(name.toStdString(), TrackManagerAPI::OriginGPXImport);
  attach();
  std::vector<Track*> tracks = manager->tracksContainer();
  ASSERT_EQ(tracks.size(), 1u);
  tracks[0]->setComment(QStringLiteral("\u2018quoted\u2019 \u2026"));
  ASSERT_TRUE(manager->exportTracks(url("letters.shp"), list(tracks)));
  // The .cpg file beside a shapefile names the encoding of its attribute table.
  std::ifstream cpg((folder / "letters.cpg").string());
  std::string encoding;
  std::getline(cpg, encoding);
  EXPECT_EQ(encoding, "UTF-8");
  Dataset dataset = openVector((folder / "letters.shp").string());
  ASSERT_TRUE(dataset);
  const std::vector<Feature> read = features(dataset->GetLayer(0));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, name.toStdString());
  EXPECT_EQ(read[0].desc, tracks[0]->comment().toStdString());
}

TEST_F(TrackExportTest, GpxExportOfOneTrackReadsBackWithTheSamePoints) {
  const std::vector<Track*> tracks = threeTracks();
  ASSERT_TRUE(manager->exportTracks(url("one.gpx"), QVariant::fromValue(tracks[1])));
  Dataset dataset = openVector((folder / "one.gpx").string());
  ASSERT_TRUE(dataset);
  // GDAL presents a GPX file as several layers; this one has a point feature for each track point.
  OGRLayer* points = dataset->GetLayerByName("track_points");
  ASSERT_TRUE(points);
  std::vector<std::array<float, 3>> samples;
  tracks[1]->appendLineEntries(samples);
  // Equal counts let the loop below pair each sample with the next feature.
  ASSERT_EQ(points->GetFeatureCount(), static_cast<GIntBig>(samples.size()));
  points->ResetReading();
  for (const std::array<float, 3>& sample : samples) {
    OGRFeature* feature = points->GetNextFeature();
    ASSERT_TRUE(feature);
    const OGRPoint* point = feature->GetGeometryRef()->toPoint();
    EXPECT_NEAR(point->getY(), sample[0], 1e-5);
    EXPECT_NEAR(point->getX(), sample[1], 1e-5);
    // The height is read from the "ele" field, not from the point geometry.
    EXPECT_NEAR(feature->GetFieldAsDouble("ele"), sample[2], 1e-2);
    OGRFeature::DestroyFeature(feature);
  }
}

TEST_F(TrackExportTest, RefusedExportsWriteNothingAndAreReported) {
  const std::vector<Track*> tracks = threeTracks();
  QSignalSpy failed(manager, &qmlbridge::TrackManager::exportFailed);
  // Several tracks as GPX, a remote address, no tracks at all.
  EXPECT_FALSE(manager->exportTracks(url("two.gpx"), list({tracks[0], tracks[1]})));
  EXPECT_FALSE(manager->exportTracks(QUrl(QStringLiteral("http://127.0.0.1/out.shp")), list(tracks)));
  EXPECT_FALSE(manager->exportTracks(url("none.shp"), QVariant()));
  // One signal for each refusal above; the two failures below bring the count to 5.
  EXPECT_EQ(failed.count(), 3);
  EXPECT_TRUE(boost::filesystem::is_empty(folder));

  // A folder that does not exist: the writer fails, and says so.
  bool shapefile = true, gpx = true;
  std::string errText;
  std::size_t logged = 0;
  {
    testsupport::LogCapture log;
    shapefile = manager->exportTracks(url("missing/out.shp"), list(tracks));
    gpx = manager->exportTracks(url("missing/out.gpx"), QVariant::fromValue(tracks[0]));
    // The driver makes its files with the layer.
    logged = log.count("[e] Layer creation failed.");
    errText = log.err();
  }
  EXPECT_FALSE(shapefile);
  EXPECT_FALSE(gpx);
  // Exactly one: the shapefile attempt logs this line, and the failed GPX export must not add
  // another.
  EXPECT_EQ(logged, 1u) << errText;
  EXPECT_EQ(failed.count(), 5);
  // The signal carries the target address as its first argument.
  EXPECT_EQ(failed.last().at(0).toUrl(), url("missing/out.gpx"));
}

} // namespace
