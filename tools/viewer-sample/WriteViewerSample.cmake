# cmake -DSAMPLE_DIR=... -DIMAGE_DIR=... -DSOURCE_DIR=... -DRESOURCE_DIR=... -P WriteViewerSample.cmake
# The sample's configuration: our keys first, then the region's own
# configuration as the dataset builder wrote it (its iso ground and flash
# buttons), with the regions file replaced by the viewer's two regions.
file(READ ${SAMPLE_DIR}/blanca.ini region)
string(REGEX REPLACE "DYNAMIC_REGIONS_CONFIG_FILE *=[^\n]*\n" "" region "${region}")
# The sample names its package, pictures and terrain itself.
string(REGEX REPLACE "(PACKAGENAME|DISPLAY_NAME|TERRAIN_NAME_0|IMAGE_DIR) *=[^\n]*\n" "" region "${region}")
configure_file(${SOURCE_DIR}/korvane-sample.ini.in ${SAMPLE_DIR}/korvane-sample.ini @ONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${SAMPLE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${RESOURCE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample.ui ${SAMPLE_DIR}/korvane-sample.ui COPYONLY)
