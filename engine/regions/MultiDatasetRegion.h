#pragma once
// One region of the regions file: its connection to the data server or its
// local datasets, texts in the current language, start camera, collision
// ellipsoid and overview-map marker. Read from the group of the region's
// name in the regions file, which must outlive the record: a language
// switch reads it again.

#include "engine/foundation/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

class INIFile;

class MultiDatasetRegion {
public:
  // Throws std::runtime_error when CAMERA_POS or ELLIPSOID_CENTER is missing
  // or a value read through a setting object does not convert.
  MultiDatasetRegion(const std::string& section, const INIFile& configuration);

  // Reads the five texts of the language; a text the language lacks keeps
  // its previous value. True only when all five were there.
  bool switchToLanguage(const std::string& languageId);

  // The group names of a regions file in region-index order (ascending
  // bytes): the text before the first "/" of every key that has one.
  static std::vector<std::string> regionSections(const INIFile& configuration);

  const std::string& getSection() const { return m_section; }
  const std::string& getName() const { return m_name; }
  const std::string& getServerName() const { return m_serverName; }
  std::int32_t getServerPort() const { return m_serverPort; }
  bool usesHttpProtocol() const { return m_httpProtocol; }
  bool usesStatelessProtocol() const { return m_statelessProtocol; }
  const std::string& getCollectionId() const { return m_collectionId; }
  const std::string& getCollectionPrefix() const { return m_collectionPrefix; }
  const std::string& getLanguageId() const { return m_languageId; }
  const std::string& getBoundingBoxName() const { return m_boundingBoxName; }
  const std::string& getDiskCachePath() const { return m_diskCachePath; }
  const std::string& getAssetPath() const { return m_assetPath; }
  const std::vector<std::string>& getIgnoredPersistentFiles() const { return m_ignoredPersistentFiles; }
  const std::vector<std::string>& getTerrainStyles() const { return m_terrainStyles; }
  const std::vector<std::string>& getLocalDatasets() const { return m_localDatasets; }
  const std::vector<bool>& getLocalDatasetEncryption() const { return m_localDatasetEncryption; }
  const std::vector<std::string>& getCountries() const { return m_countries; }
  std::uint32_t getRegionState() const { return m_regionState; }
  const std::string& getImageName() const { return m_imageName; }
  const std::string& getDetailImageName() const { return m_detailImageName; }
  // Latitude and longitude in degrees, height in metres.
  const Vector3<double>& getCameraPosition() const { return m_cameraPosition; }
  // Radians.
  float getCameraHeading() const { return m_cameraHeading; }
  float getCameraPitch() const { return m_cameraPitch; }
  std::int32_t getEllipsoidUtmZone() const { return m_ellipsoidUtmZone; }
  // UTM easting, northing and height in metres.
  const Vector3<double>& getEllipsoidCenter() const { return m_ellipsoidCenter; }
  const Vector3<double>& getEllipsoidLengths() const { return m_ellipsoidLengths; }
  // Radians about the local vertical.
  double getEllipsoidRotation() const { return m_ellipsoidRotation; }
  const std::string& getTitle() const { return m_title; }
  const std::string& getDisplayName() const { return m_displayName; }
  const std::string& getFeatureList() const { return m_featureList; }
  const std::string& getDescription() const { return m_description; }
  const std::string& getCategory() const { return m_category; }
  const std::string& getWeatherUrl() const { return m_weatherUrl; }
  const std::string& getRegionName() const { return m_regionName; }
  const std::string& getSurroundingName() const { return m_surroundingName; }
  const std::string& getMapStrokeColor() const { return m_mapStrokeColor; }
  const std::string& getMapShadowColor() const { return m_mapShadowColor; }
  // Latitude, longitude; (91, 181) when the file places no marker.
  const Vector2<double>& getMapMarkerPosition() const { return m_mapMarkerPosition; }
  std::int32_t getSortIndex() const { return m_sortIndex; }

private:
  std::string key(const std::string& name) const { return m_section + "/" + name; }

  const INIFile* m_configuration;
  std::string m_section;
  std::string m_name;
  std::string m_serverName;
  std::int32_t m_serverPort = 80;
  bool m_httpProtocol = true;
  bool m_statelessProtocol = false;
  std::string m_collectionId;
  std::string m_collectionPrefix;
  std::string m_languageId;
  std::string m_boundingBoxName;
  std::string m_diskCachePath;
  std::string m_assetPath;
  std::vector<std::string> m_ignoredPersistentFiles;
  std::vector<std::string> m_terrainStyles;
  std::vector<std::string> m_localDatasets;
  std::vector<bool> m_localDatasetEncryption;
  std::vector<std::string> m_countries;
  std::uint32_t m_regionState = 0;
  std::string m_imageName;
  std::string m_detailImageName;
  Vector3<double> m_cameraPosition;
  float m_cameraHeading = 0;
  float m_cameraPitch = 0;
  std::int32_t m_ellipsoidUtmZone = 0;
  Vector3<double> m_ellipsoidCenter;
  Vector3<double> m_ellipsoidLengths;
  double m_ellipsoidRotation = 0;
  std::string m_title;
  std::string m_displayName;
  std::string m_featureList;
  std::string m_description;
  std::string m_category;
  std::string m_weatherUrl;
  std::string m_regionName;
  std::string m_surroundingName;
  std::string m_mapStrokeColor;
  std::string m_mapShadowColor;
  Vector2<double> m_mapMarkerPosition;
  std::int32_t m_sortIndex = 0;
};
