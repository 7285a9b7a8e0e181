#pragma once
// The drawing switches and tolerances the renderer fills from the dataset
// configuration once and hands, by const reference, to every render-stage
// update; stages and traversals keep copies. A plain value type.
//
// Threads: the renderer's record is changed from the caller's thread and
// read by the stage updates on the render thread; each stage and traversal
// reads only its own copy.

#include <cstdint>

class INIFile;

class RenderingOptions {
public:
  // The bits of m_flags. Bits 7, 8, 23 and 26..31 carry nothing.
  enum Flag : std::uint32_t {
    FlagReservedPatches = 1u << 0,      // counts like FlagTerrainPatches when patches are asked for
    FlagBoundingBoxes = 1u << 1,        // terrain leaf bounding volumes
    FlagTerrainPatches = 1u << 2,       // terrain surface patches
    FlagReservedCollectValue = 1u << 3, // collect requested nodes above m_reserved
    FlagFog = 1u << 4,
    FlagLabels = 1u << 5,
    FlagNormalMapping = 1u << 6,
    FlagProgressiveRendering = 1u << 9,
    FlagReservedCollectRequested = 1u << 10,
    FlagShapeMapping = 1u << 11,
    FlagStereoRendering = 1u << 12,
    FlagTextureMapping = 1u << 13,
    FlagWireframe = 1u << 14,
    FlagSteepIndicator = 1u << 15,
    FlagReserved16 = 1u << 16,
    FlagRenderLodMeshes = 1u << 17,
    FlagLodMeshBoundingBoxes = 1u << 18,
    FlagLodMeshTextureMapping = 1u << 19,
    FlagLodMeshWireframe = 1u << 20,
    FlagViewDependentLodMeshes = 1u << 21,
    FlagShapeBoundingBoxes = 1u << 22,
    FlagRenderDecorators = 1u << 24,
    FlagShadeDecorators = 1u << 25
  };

  // The renderer's run-time flags, as its interface and the viewer's
  // "renderFlags" property carry them.
  enum RunTimeFlag : unsigned int { RenderDecorators = 256, ShadeDecorators = 512, SteepIndicator = 1024 };

  static constexpr std::uint32_t kConstructorFlags = FlagTerrainPatches | FlagTextureMapping | FlagReserved16 |
                                                     FlagRenderLodMeshes | FlagLodMeshTextureMapping |
                                                     FlagRenderDecorators;

  RenderingOptions();

  // Back to the constructor values, then the settings in a fixed order; the
  // first setting that does not convert raises its error and leaves the rest
  // at their constructor values.
  void setFromINI(const INIFile& configuration);

  // Sets bits 24, 25 and 15 from RenderDecorators, ShadeDecorators and
  // SteepIndicator in `flags`; the other bits stay.
  void setRenderFlags(unsigned int flags);
  // Those three bits as run-time flags, nothing else.
  unsigned int getRenderFlags() const;

  bool hasFlag(Flag flag) const { return (m_flags & flag) != 0; }
  void setFlag(Flag flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~static_cast<std::uint32_t>(flag)); }

  std::uint32_t m_flags;
  float m_eyeSeparation;
  float m_focalLength;
  float m_reserved;           // read only while FlagReservedCollectValue is set
  float m_progressiveTimeout; // seconds
  float m_pixelError;         // pixels, terrain traversal
  float m_lodMeshPixelError;  // pixels, LOD-mesh traversal
  float m_lodMeshRamp;
  float m_minNodeError;       // nodes not above it are not refined; 0 leaves it to the pixel error
  std::int32_t m_maxCellInits;
};
