# cmake -DSAMPLE_DIR=... -DIMAGE_DIR=... -DSOURCE_DIR=... -DRESOURCE_DIR=... -P WriteViewerSample.cmake
# The sample's configuration: our keys first, then the region's own
# configuration as the dataset builder wrote it (its iso ground and flash
# buttons), with the regions file replaced by the viewer's two regions.
file(READ ${SAMPLE_DIR}/blanca.ini region)
string(REGEX REPLACE "DYNAMIC_REGIONS_CONFIG_FILE *=[^\n]*\n" "" region "${region}")
# The sample names its package, pictures, sky and terrain itself.
string(REGEX REPLACE "(PACKAGENAME|DISPLAY_NAME|TERRAIN_NAME_0|IMAGE_DIR|SKYBOX_IMAGE_[0-9]+) *=[^\n]*\n" "" region "${region}")
# The builder names the region's place by the region's key in every
# language; that place flies to the region's middle, the summit, and looks
# down at it: the sample names it so in each language.
string(REGEX REPLACE "\nNAME_DE_0 *=[^\n]*" "\nNAME_DE_0 = Gipfel des Blanca Peak" region "${region}")
string(REGEX REPLACE "\nNAME_EN_0 *=[^\n]*" "\nNAME_EN_0 = Blanca Peak summit" region "${region}")
string(REGEX REPLACE "\nNAME_IT_0 *=[^\n]*" "\nNAME_IT_0 = Vetta del Blanca Peak" region "${region}")
# The sample's places: first its overview, the view a person sees at start,
# then the places the builder wrote, one index later. The overview is the
# ground point the massif region's start camera looks at (9 degrees below
# the horizon, north-east, from south-west of the range), below the summit,
# with the heading and pitch of that line of sight as seen from the point
# and the camera's distance along it: a jump there (the start) backs off to
# the start camera itself, and a flight ends that far from the point,
# looking at it and the massif around it.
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
FLYTO_POSITION_0 = (37.575954, -105.491484, 4068.6)
FLYTO_ROTATION_0 = (0, 81.1216, 45.0661)
FLYTO_DISTANCE_0 = 13717
" shifted "${shifted}")
  string(REPLACE "${buttons}" "${shifted}" region "${region}")
endif()
configure_file(${SOURCE_DIR}/korvane-sample.ini.in ${SAMPLE_DIR}/korvane-sample.ini @ONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${SAMPLE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample-regions.ini ${RESOURCE_DIR}/korvane-sample-regions.ini COPYONLY)
configure_file(${SOURCE_DIR}/korvane-sample.ui ${SAMPLE_DIR}/korvane-sample.ui COPYONLY)
