# cmake -DSAMPLE_DIR=... -DIMAGE_DIR=... -DSOURCE_DIR=... -DRESOURCE_DIR=... -P WriteViewerSample.cmake
# The sample's configuration: our keys first, then the region's own
# configuration as the dataset builder wrote it (its iso ground and flash
# buttons), with the regions file replaced by the viewer's two regions.
file(READ ${SAMPLE_DIR}/blanca.ini region)
string(REGEX REPLACE "DYNAMIC_REGIONS_CONFIG_FILE *=[^\n]*\n" "" region "${region}")
# The sample names its package, pictures, sky and terrain itself.
string(REGEX REPLACE "(PACKAGENAME|DISPLAY_NAME|TERRAIN_NAME_0|IMAGE_DIR|SKYBOX_IMAGE_[0-9]+) *=[^\n]*\n" "" region "${region}")
# The builder names the region's place by the region's key in every
# language; the sample gives the massif's name in each.
string(REGEX REPLACE "\nNAME_DE_0 *=[^\n]*" "\nNAME_DE_0 = Blanca-Peak-Massiv" region "${region}")
string(REGEX REPLACE "\nNAME_EN_0 *=[^\n]*" "\nNAME_EN_0 = Blanca Peak massif" region "${region}")
string(REGEX REPLACE "\nNAME_IT_0 *=[^\n]*" "\nNAME_IT_0 = Massiccio del Blanca Peak" region "${region}")
# The sample's places: first its overview, the view a person should see at
# start (the massif region's own start camera: the jump stands there, no
# distance back), then the places the builder wrote, one index later.
string(REGEX MATCH "\\[FLASH_BUTTONS\\]\n[^[]*" buttons "${region}")
if(buttons)
  string(REGEX REPLACE "\n([A-Z_]+)_([0-9]+) *=" "\n\\1_@\\2@ =" shifted "${buttons}")
  foreach(index RANGE 0 9)
    math(EXPR next "${index} + 1")
    string(REPLACE "_@${index}@ =" "_${next} =" shifted "${shifted}")
  endforeach()
  string(REPLACE "[FLASH_BUTTONS]\n" "[FLASH_BUTTONS]
NAME_DE_0 = Übersicht
NAME_EN_0 = Overview
NAME_IT_0 = Panoramica
INTERNAL_NAME_0 = overview
FLYTO_POSITION_0 = (37.49, -105.6, 6200)
FLYTO_ROTATION_0 = (0, 81, 45)
FLYTO_DISTANCE_0 = 0
" shifted "${shifted}")
  string(REPLACE "${buttons}" "${shifted}" region "${region}")
endif()
configure_file(${SOURCE_DIR}/korvane-sample.ini.in ${SAMPLE_DIR}/korvane-sample.ini @ONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${SAMPLE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${RESOURCE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample.ui ${SAMPLE_DIR}/korvane-sample.ui COPYONLY)
