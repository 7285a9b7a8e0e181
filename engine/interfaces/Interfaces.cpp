// The library's one translation unit: every interface compiled once.
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/OfflineSubTreeAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/interfaces/VMOpenStateUpdatesAPI.h"
